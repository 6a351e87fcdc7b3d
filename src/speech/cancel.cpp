/*
 * Runs and waits look up their request id in a shared registry, so a cancel issued elsewhere
 * reaches them without a direct link. RunCancelRegistration enters the id and holds the pair that
 * the checks and sleeps take. The registry must outlive the registration, which keeps a reference
 * to it.
 */
#include "speech/cancel.h"

#include "core/text.h"
#include "speech/timeline.h"

#include <algorithm>
#include <thread>

namespace velto::speech {

std::expected<bool, std::string> project_cancel_transcribe(TranscribeCancelState& state, std::string_view request_id) {
  const std::string_view id = text::trim(request_id);
  if (id.empty()) return std::unexpected(std::string(kMissingRequestIdText));
  return state.cancel(std::string(id));
}

std::expected<void, std::string> check_transcribe_cancelled(const std::optional<CancelPair>& pair) {
  if (!pair || pair->state == nullptr) return {};
  // A fired token counts too: a later run under the same id replaced this one.
  if ((pair->token && pair->token->cancelled()) || !pair->state->contains(pair->request_id)) {
    return std::unexpected(std::string(kCancelledText));
  }
  return {};
}

std::expected<void, std::string> cancellable_sleep(std::chrono::milliseconds d, const std::optional<CancelPair>& pair) {
  using Clock = std::chrono::steady_clock;
  if (!pair) {
    std::this_thread::sleep_for(d);
    return {};
  }
  const auto deadline = Clock::now() + d;
  while (true) {
    // Checking before the deadline test reports a cancel made during the last slice too: 600 ms
    // becomes waits of about 250, 250 and 100 ms with four checks.
    if (auto c = check_transcribe_cancelled(pair); !c) return c;
    const auto now = Clock::now();
    if (now >= deadline) return {};
    // Rounding up keeps a remainder under 1 ms from becoming a zero wait that would spin.
    const auto slice =
        std::min<std::chrono::milliseconds>(kCancelCheckSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    if (pair->token) {
      (void)pair->token->sleep_for(slice);
    } else {
      std::this_thread::sleep_for(slice);
    }
  }
}

RunCancelRegistration::RunCancelRegistration(TranscribeCancelState& state, const std::optional<std::string>& request_id)
    : state_(state) {
  if (!request_id) return;
  const std::string_view id = text::trim(*request_id);
  if (id.empty()) return;
  CancelPair p;
  p.state = &state;
  p.request_id = std::string(id);
  p.token = state.register_id(p.request_id);
  pair_ = std::move(p);
}

RunCancelRegistration::~RunCancelRegistration() {
  if (pair_) state_.remove_if_same(pair_->request_id, pair_->token);
}

}  // namespace velto::speech
