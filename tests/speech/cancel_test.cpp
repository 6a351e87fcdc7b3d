#include "speech/cancel.h"

#include <gtest/gtest.h>

#include <thread>

namespace velto::speech {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(TranscribeCancel, CommandTrimsRemovesAndFires) {
  TranscribeCancelState state;
  auto blank = project_cancel_transcribe(state, " \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "缺少转写请求 id。");

  auto token = state.register_id("abc");
  EXPECT_EQ(project_cancel_transcribe(state, "  abc  "), true);
  EXPECT_TRUE(token->cancelled());
  EXPECT_EQ(project_cancel_transcribe(state, "abc"), false);
  EXPECT_EQ(project_cancel_transcribe(state, "never"), false);
}

TEST(TranscribeCancel, RegistrationFiresAnEarlierRunAndRemovesOnlyItsOwnEntry) {
  TranscribeCancelState state;
  EXPECT_FALSE(RunCancelRegistration(state, "   ").pair());
  EXPECT_FALSE(RunCancelRegistration(state, std::nullopt).pair());
  {
    RunCancelRegistration first(state, " online-stt-1 ");
    ASSERT_TRUE(first.pair());
    EXPECT_EQ(first.pair()->request_id, "online-stt-1");
    EXPECT_TRUE(check_transcribe_cancelled(first.pair()));
    {
      RunCancelRegistration second(state, "online-stt-1");
      EXPECT_TRUE(first.fired());
      EXPECT_EQ(check_transcribe_cancelled(first.pair()).error(), "转写已取消");
      EXPECT_TRUE(check_transcribe_cancelled(second.pair()));
    }
    // The second run's end removed its entry; the first one's end must not
    // remove anything else.
    EXPECT_FALSE(state.contains("online-stt-1"));
  }
  RunCancelRegistration run(state, "r");
  { RunCancelRegistration(state, "other"); }
  EXPECT_TRUE(state.contains("r"));
}

TEST(TranscribeCancel, SleepChecksInSlices) {
  TranscribeCancelState state;
  EXPECT_TRUE(check_transcribe_cancelled(std::nullopt));
  EXPECT_TRUE(cancellable_sleep(milliseconds(0), std::nullopt));

  RunCancelRegistration run(state, "r");
  EXPECT_TRUE(cancellable_sleep(milliseconds(0), run.pair()));
  auto t0 = Clock::now();
  EXPECT_TRUE(cancellable_sleep(milliseconds(600), run.pair()));
  EXPECT_GE(Clock::now() - t0, milliseconds(600));

  CancelPair gone{&state, "not-registered", nullptr};
  EXPECT_EQ(cancellable_sleep(milliseconds(0), gone).error(), "转写已取消");

  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(300));
    (void)project_cancel_transcribe(state, "r");
  });
  // A ten-minute sleep ended by the cancel (the bound sits at half the sleep).
  t0 = Clock::now();
  auto r = cancellable_sleep(std::chrono::minutes(10), run.pair());
  const auto took = Clock::now() - t0;
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "转写已取消");
  EXPECT_LT(took, std::chrono::minutes(5));
}

}  // namespace
}  // namespace velto::speech
