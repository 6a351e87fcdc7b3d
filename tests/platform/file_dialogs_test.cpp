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
  // One line is one answer, and tabs separate the paths within it. The third line ends in a tab
  // and a carriage return, neither of which may yield a path, while the blank inside "y y.mp3"
  // must survive.
  test::write_file(script, "/a/one.wav\ncancel\n/b/x.wav\t/b/y y.mp3\t\r\n\n");
  struct Step {
    std::vector<fs::path> paths;
    // Tells a cancelled dialog from a script that has run out, since both return no paths.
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
  // A script that does not exist is reported with a reason, unlike a plain cancel.
  const auto missing = take_scripted_answer(t / "nope");
  EXPECT_TRUE(missing.paths.empty());
  ASSERT_TRUE(missing.unavailable);
  EXPECT_NE(missing.unavailable->find("cannot be opened"), std::string::npos);
}

// Reading the first line and removing it must act as one step. Otherwise two takers could return
// the same path, or one could write back a line already taken.
TEST(DialogScript, ConcurrentTakersEachGetOneAnswer) {
  test::TempDir t;
  const fs::path script = t / "answers";
  std::string body;
  for (int i = 0; i < 32; ++i) body += "/p/" + std::to_string(i) + "\n";
  test::write_file(script, body);
  std::vector<std::future<DialogResult>> takers;
  // The async policy forces real threads; deferred calls would run one after another inside get().
  // The captured script outlives the tasks even on an early return, because takers is destroyed
  // first and its futures wait.
  for (int i = 0; i < 32; ++i) takers.push_back(std::async(std::launch::async, [&] { return take_scripted_answer(script); }));
  std::set<std::string> seen;
  for (auto& f : takers) {
    auto r = f.get();
    ASSERT_EQ(r.paths.size(), 1u);
    seen.insert(r.paths.front().string());
  }
  // The set drops duplicates, so 32 entries from 32 takers means no answer was handed out twice.
  EXPECT_EQ(seen.size(), 32u);
  EXPECT_EQ(test::read_file(script), "");
}

// A provider that answers from a list and records what it hears.
class ListProvider final : public DialogProvider {
 public:
  DialogResult run(const DialogRequest& request) override {
    seen_kind = request.kind;
    // Recorded while the dialog runs, to be compared later with the id the test reads inside the
    // scope.
    seen_command = current_dialog_command();
    return {{"/picked/a.wav"}, std::nullopt};
  }
  void command_started(std::uint64_t id, std::string_view command,
                       const std::function<std::string()>& args) override {
    log.push_back("start " + std::string(command) + " " + args() + " #" + std::to_string(id));
  }
  void command_finished(std::uint64_t id, std::string_view reply) override {
    log.push_back("end " + std::string(reply) + " #" + std::to_string(id));
  }
  DialogKind seen_kind = DialogKind::kOpenFile;
  std::uint64_t seen_command = 0;
  std::vector<std::string> log;
};

TEST(DialogProvider, AnswersWithoutADisplayAndHearsTheCommandAroundTheDialog) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  test::TempDir t;
  // The test keeps its own reference so it can read the records after the calls.
  auto provider = std::make_shared<ListProvider>();
  set_dialog_provider(provider);
  std::uint64_t id = 0;
  {
    DialogCommandScope scope("pick_audio_path", [] { return std::string("{}"); });
    id = current_dialog_command();
    EXPECT_NE(id, 0u);
    const auto r = run_file_dialog({DialogKind::kOpenFiles, "", std::nullopt});
    EXPECT_EQ(r.paths, std::vector<fs::path>{"/picked/a.wav"});
    EXPECT_FALSE(r.unavailable);
    scope.finish(R"("/picked/a.wav")");
  }
  EXPECT_EQ(current_dialog_command(), 0u);
  EXPECT_EQ(provider->seen_kind, DialogKind::kOpenFiles);
  EXPECT_EQ(provider->seen_command, id);
  const std::string n = " #" + std::to_string(id);
  // Comparing the whole log also shows that closing the scope after finish() adds no second end
  // entry.
  EXPECT_EQ(provider->log, (std::vector<std::string>{"start pick_audio_path {}" + n, R"(end "/picked/a.wav")" + n}));

  // The dialog script still answers first.
  const fs::path script = t / "answers";
  // The provider is still installed, so getting /scripted.wav rather than /picked/a.wav proves the
  // precedence.
  test::write_file(script, "/scripted.wav\n");
  ::setenv(kDialogScriptEnv, script.c_str(), 1);
  EXPECT_EQ(run_file_dialog({DialogKind::kOpenFile, "", std::nullopt}).paths, std::vector<fs::path>{"/scripted.wav"});
  ::unsetenv(kDialogScriptEnv);

  // Without a provider the dialog is unavailable, answered as cancelled.
  set_dialog_provider(nullptr);
  const auto none = run_file_dialog({DialogKind::kOpenFile, "", std::nullopt});
  EXPECT_TRUE(none.paths.empty());
  EXPECT_TRUE(none.unavailable);
}

// Runs last in this program: once a window has handed over its loop, a
// dialog never starts a GTK thread of its own.
TEST(DialogInvoker, ADialogStillOpenWhenTheLoopEndsIsAnsweredAsCancelled) {
  ::unsetenv(kDialogScriptEnv);
  // Fulfilled when the dialog is handed to the invoker, so the test goes on only once the call is
  // really pending. A second hand-over would throw, as a promise can be set once.
  std::promise<void> shown;
  set_ui_invoker([&shown](std::function<void()>) { shown.set_value(); });  // the loop never runs it
  // The call blocks until it is answered, so it needs a thread of its own.
  auto waiting = std::async(std::launch::async, [] { return run_file_dialog({DialogKind::kOpenFile, "", std::nullopt}); });
  shown.get_future().wait();
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // An empty invoker marks the end of the loop and must release the pending call, or get() below
  // would never return.
  set_ui_invoker({});
  const auto r = waiting.get();
  EXPECT_TRUE(r.paths.empty());
  // A dialog already pending counts as cancelled, without a reason; one requested after the loop
  // has ended, as below, carries a reason.
  EXPECT_FALSE(r.unavailable);

  const auto after = run_file_dialog({DialogKind::kOpenFile, "", std::nullopt});
  EXPECT_TRUE(after.paths.empty());
  ASSERT_TRUE(after.unavailable);
  EXPECT_EQ(*after.unavailable, "the window's UI loop has ended");
}

}  // namespace
}  // namespace velto::platform
