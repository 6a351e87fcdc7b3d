/*
 * Keeps two process-wide atomics, the count of open requests and the time of the last activity,
 * which threads update without a lock. A start or an end changes the count before it stamps the
 * time, so a reader may briefly see one without the other.
 */
#include "asr/activity.h"

#include "core/time.h"

#include <algorithm>
#include <atomic>

namespace velto::asr {

namespace {

std::atomic<std::uint32_t> g_inflight{0};
std::atomic<std::int64_t> g_last_activity_ms{0};

std::int64_t mark_now() {
  const std::int64_t now = std::max<std::int64_t>(0, velto::now_ms());
  g_last_activity_ms.store(now, std::memory_order_relaxed);
  return now;
}

}  // namespace

void record_sidecar_request_start() {
  g_inflight.fetch_add(1, std::memory_order_acq_rel);
  mark_now();
}

std::int64_t record_sidecar_request_end() {
  // Saturating: an end without a start never wraps the count around.
  std::uint32_t cur = g_inflight.load(std::memory_order_acquire);
  // A failed exchange reloads cur, so the test for 0 is repeated on the fresh count: two ends
  // racing on a count of 1 leave 0.
  while (cur > 0 && !g_inflight.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel)) {
  }
  return mark_now();
}

void record_sidecar_activity_now() { mark_now(); }

std::uint32_t sidecar_inflight_requests() { return g_inflight.load(std::memory_order_acquire); }

std::int64_t sidecar_last_activity_ms() { return g_last_activity_ms.load(std::memory_order_relaxed); }

}  // namespace velto::asr
