#include "asr/activity.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velto::asr {
namespace {

// One test owns the process-wide count: gtest runs each test in its own process here.
TEST(SidecarActivity, CountsUnderContentionAndNeverGoesBelowZero) {
  EXPECT_EQ(sidecar_last_activity_ms(), 0);
  const std::uint32_t before = sidecar_inflight_requests();
  ASSERT_EQ(before, 0u);
  record_sidecar_request_end();  // an end without a start
  EXPECT_EQ(sidecar_inflight_requests(), 0u);
  EXPECT_GT(sidecar_last_activity_ms(), 0);

  // Starts and ends interleaved on 8 threads: every start is kept.
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([] {
      for (int r = 0; r < kRounds; ++r) {
        record_sidecar_request_start();
        record_sidecar_request_start();
        record_sidecar_request_end();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(sidecar_inflight_requests(), static_cast<std::uint32_t>(kThreads * kRounds));

  for (int i = 0; i < kThreads * kRounds + 5; ++i) record_sidecar_request_end();
  EXPECT_EQ(sidecar_inflight_requests(), 0u);
  {
    SidecarRequestScope scope;
    EXPECT_EQ(sidecar_inflight_requests(), 1u);
  }
  EXPECT_EQ(sidecar_inflight_requests(), 0u);
}

}  // namespace
}  // namespace velto::asr
