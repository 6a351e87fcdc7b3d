/*
 * Tests the decision to close the window and the stream that carries messages to the page. A
 * CloseGate asks the page once, waits while the question is open, and lets the window go on an
 * allow, a timeout or a page that cannot be reached. An EventStream numbers its messages from 1
 * and keeps a limited number of them, so a client that reconnects can resume after the last one it
 * saw.
 */
#include "shell/close_gate.h"
#include "shell/event_stream.h"

#include <gtest/gtest.h>

#include <thread>

namespace velto::shell {
namespace {

using D = CloseGate::Decision;

// A refusal ends the question, so the next click asks again. After an allow the gate stays open
// and a further request closes at once.
TEST(CloseGate, PageKeepsTheWindowOrLetsItGo) {
  CloseGate g;
  EXPECT_EQ(g.on_close_request(), D::kAskPage);
  EXPECT_EQ(g.on_close_request(), D::kWait);  // second click while asking
  EXPECT_FALSE(g.on_page_answer(false));
  EXPECT_FALSE(g.on_timeout()) << "an answered question has no timeout";
  EXPECT_EQ(g.on_close_request(), D::kAskPage);
  EXPECT_TRUE(g.on_page_answer(true));
  EXPECT_EQ(g.on_close_request(), D::kClose);
}

TEST(CloseGate, ALaterAllowClosesWithoutAPendingQuestion) {
  CloseGate g;
  EXPECT_EQ(g.on_close_request(), D::kAskPage);
  EXPECT_FALSE(g.on_page_answer(false));  // page shows its own dialog
  EXPECT_TRUE(g.on_page_answer(true));    // the user confirmed there
}

TEST(CloseGate, SilentOrDeadPageCannotKeepTheWindow) {
  CloseGate silent;
  EXPECT_EQ(silent.on_close_request(), D::kAskPage);
  EXPECT_TRUE(silent.on_timeout());

  CloseGate unreachable;
  EXPECT_EQ(unreachable.on_close_request(), D::kAskPage);
  EXPECT_TRUE(unreachable.on_ask_failed());

  // The page was gone before the first request, so there is nobody to ask and no question to time
  // out.
  CloseGate dead;
  dead.on_page_gone();
  EXPECT_EQ(dead.on_close_request(), D::kClose);
}

TEST(EventStream, DeliversInOrderAndResumes) {
  EventStream s(3);
  std::uint64_t cursor = s.start_cursor(std::nullopt);
  s.push("a");
  s.push("b");
  auto got = s.next(cursor, std::chrono::milliseconds(10));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].json, "a");
  EXPECT_EQ(EventStream::frame(got[1]), "id: 2\ndata: b\n\n");

  s.push("c");
  s.push("d");
  // A client that saw id 2 resumes after it; one too far behind starts fresh.
  std::uint64_t resumed = s.start_cursor(2);
  auto rest = s.next(resumed, std::chrono::milliseconds(10));
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].json, "c");
  s.push("e");
  s.push("f");
  // After six messages the stream holds 4 to 6. A client at 1 has missed 2 and 3, so it starts at
  // the newest id, 6.
  EXPECT_EQ(s.start_cursor(1), 6u);

  std::thread closer([&] {
    // Gives the main thread time to be inside its wait, so that close has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.close();
  });
  std::uint64_t c2 = s.start_cursor(std::nullopt);
  // A ten-minute wait ended by the close (the bound sits at half the wait).
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(s.next(c2, std::chrono::minutes(10)).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::minutes(5));
  closer.join();
}

TEST(PushMessages, Shapes) {
  EXPECT_EQ(event_message("velto://close-requested", "null"),
            R"({"type":"event","event":"velto://close-requested","payload":null})");
  EXPECT_EQ(event_message("log", "\"行\""), R"({"type":"event","event":"log","payload":"行"})");
  // A payload that does not parse becomes null, which keeps the message valid JSON for the page.
  EXPECT_EQ(event_message("x", "not json"), R"({"type":"event","event":"x","payload":null})");
  EXPECT_EQ(channel_message("7", "[1,2]"), R"({"type":"channel","id":"7","message":[1,2]})");
  // The sender's key order survives (a playback event names itself first).
  EXPECT_EQ(channel_message("1", R"({"event":"timeUpdate","data":{"sec":1.5}})"),
            R"({"type":"channel","id":"1","message":{"event":"timeUpdate","data":{"sec":1.5}}})");
}

}  // namespace
}  // namespace velto::shell
