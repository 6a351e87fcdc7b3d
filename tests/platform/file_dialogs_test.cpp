// The dialog layer without a desktop: the queued-answer script shared by
// processes, and the hand-over of dialogs to the window's UI loop.
#include "platform/file_dialogs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <set>
#include <thread>

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

TEST(DialogScript, AnswersAreTakenInOrderAndTheQueueShrinks) {
  test::TempDir t;
  const fs::path script = t / "answers";
  test::write_file(script, "/a/one.wav\ncancel\n/b/x.wav\t/b/y y.mp3\t\r\n\n");
  struct Step {
    std::vector<fs::path> paths;
    bool unavailable;
  } steps[] = {
      {{"/a/one.wav"}, false},
      {{}, false},
      {{"/b/x.wav", "/b/y y.mp3"}, false},
      {{}, false},  // an empty line cancels too
      {{}, true},   // nothing left
  };
  for (const auto& s : steps) {
    const auto r = take_scripted_answer(script);
    EXPECT_EQ(r.paths, s.paths);
    EXPECT_EQ(r.unavailable.has_value(), s.unavailable);
  }
  EXPECT_EQ(test::read_file(script), "");
  const auto missing = take_scripted_answer(t / "nope");
  EXPECT_TRUE(missing.paths.empty());
  ASSERT_TRUE(missing.unavailable);
  EXPECT_NE(missing.unavailable->find("cannot be opened"), std::string::npos);
}

TEST(DialogScript, ConcurrentTakersEachGetOneAnswer) {
  test::TempDir t;
  const fs::path script = t / "answers";
  std::string body;
  for (int i = 0; i < 32; ++i) body += "/p/" + std::to_string(i) + "\n";
  test::write_file(script, body);
  std::vector<std::future<DialogResult>> takers;
  for (int i = 0; i < 32; ++i) takers.push_back(std::async(std::launch::async, [&] { return take_scripted_answer(script); }));
  std::set<std::string> seen;
  for (auto& f : takers) {
    auto r = f.get();
    ASSERT_EQ(r.paths.size(), 1u);
    seen.insert(r.paths.front().string());
  }
  EXPECT_EQ(seen.size(), 32u);
  EXPECT_EQ(test::read_file(script), "");
}

// Runs last in this program: once a window has handed over its loop, a
// dialog never starts a GTK thread of its own.
TEST(DialogInvoker, ADialogStillOpenWhenTheLoopEndsIsAnsweredAsCancelled) {
  ::unsetenv(kDialogScriptEnv);
  std::promise<void> shown;
  set_ui_invoker([&shown](std::function<void()>) { shown.set_value(); });  // the loop never runs it
  auto waiting = std::async(std::launch::async, [] { return run_file_dialog({DialogKind::kOpenFile, "", std::nullopt}); });
  shown.get_future().wait();
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  set_ui_invoker({});
  const auto r = waiting.get();
  EXPECT_TRUE(r.paths.empty());
  EXPECT_FALSE(r.unavailable);

  const auto after = run_file_dialog({DialogKind::kOpenFile, "", std::nullopt});
  EXPECT_TRUE(after.paths.empty());
  ASSERT_TRUE(after.unavailable);
  EXPECT_EQ(*after.unavailable, "the window's UI loop has ended");
}

}  // namespace
}  // namespace velto::platform
