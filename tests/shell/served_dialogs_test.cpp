// The served mode's page dialogs: what the page is asked, where uploads
// land, and when what a dialog handed out is removed.
#include "shell/served_dialogs.h"

#include "core/json.h"
#include "core/sha256.h"
#include "core/staged_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace velto::shell {
namespace {

namespace fs = std::filesystem;
using platform::DialogKind;
using platform::DialogRequest;

// Stands in for the connection to the page. Commands push from their own threads while the test
// thread reads, so the mutex guards the list and each push wakes the waiting readers.
class RecordingSink final : public PushSink {
 public:
  void push(std::string json) override {
    std::lock_guard lock(mu_);
    messages_.push_back(std::move(json));
    cv_.notify_all();
  }
  // The n-th message (0-based), waiting up to 5 s for it.
  Json message(std::size_t n) {
    std::unique_lock lock(mu_);
    // On a timeout the caller gets a null Json, so a missing message fails the test's checks
    // instead of blocking it for good.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return messages_.size() > n; });
    return messages_.size() > n ? Json::parse(messages_[n]) : Json();
  }
  // The n-th dialog request (0-based) among the messages.
  Json dialog(std::size_t n) {
    std::unique_lock lock(mu_);
    Json found;
    // The predicate parses the whole list again on each wake-up. Messages of other types do not
    // advance seen, so n counts dialogs only: with a download followed by two dialogs, dialog(1)
    // is the third message.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] {
      std::size_t seen = 0;
      for (const auto& m : messages_) {
        Json j = Json::parse(m);
        if (j["type"] == "dialog" && seen++ == n) {
          found = j["dialog"];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Does not wait, so the count is only meaningful once the command that might push has ended.
  std::size_t count() {
    std::lock_guard lock(mu_);
    return messages_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> messages_;
};

std::string json_list(const std::vector<fs::path>& paths) {
  Json a = Json::array();
  for (const auto& p : paths) a.push_back(p.string());
  return a.dump();
}

std::string src_args(const fs::path& p) { return Json{{"srcPath", p.string()}}.dump(); }

std::string sha256_of(std::string_view bytes) {
  core::Sha256 sha;
  sha.update(bytes);
  return sha.hex();
}

// A clock that moves only when a test moves it.
struct FakeClock {
  // Atomic because the test thread moves it while the dialogs' threads read it. Moving it wakes
  // nobody: a waiting dialog has to look at the clock again by itself.
  std::atomic<std::int64_t> ms{0};
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load()));
  }
  // The returned function keeps a pointer to this clock, so the clock must outlive whatever holds
  // the function.
  std::function<std::chrono::steady_clock::time_point()> fn() {
    return [this] { return now(); };
  }
};

// Runs the dialogs against a temporary folder, a recording sink and a fake clock. A test starts a
// command on another thread, reads the dialog's id from the sink, answers or cancels it through
// dialogs, and then collects the command's paths from the future.
class ServedDialogsTest : public ::testing::Test {
 protected:
  // The provider and the environment belong to the whole process, not to one test. The destructor
  // takes back the provider, but the variables stay unset.
  ServedDialogsTest() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv(platform::kDialogScriptEnv);
    platform::set_dialog_provider(dialogs);
  }
  // The provider is withdrawn first so that no new dialog can reach it while shutdown ends those
  // still waiting.
  ~ServedDialogsTest() override {
    platform::set_dialog_provider(nullptr);
    dialogs->shutdown();
  }

  // One command as the dispatcher runs it: its dialog, then its answer
  // (made from the dialog's paths).
  std::future<std::vector<fs::path>> command(std::string name, DialogRequest request,
                                             std::function<std::string(const std::vector<fs::path>&)> reply,
                                             std::string page = {}) {
    // run_file_dialog blocks until the dialog is answered, hence the separate thread;
    // launch::async makes it start now and not at get(). The future's destructor waits for the
    // thread too, so a test has to end each dialog before its future goes out of scope. Once get()
    // returns, the scope has finished and its cleanup can be checked.
    return std::async(std::launch::async, [name, request, reply, page] {
      platform::DialogCommandScope scope(name, [] { return std::string("{}"); }, page);
      auto r = platform::run_file_dialog(request);
      scope.finish(reply(r.paths));
      return r.paths;
    });
  }
  // A command that only names `args` and answers `reply`.
  void run_plain(const std::string& name, const std::string& args, const std::string& reply) {
    platform::DialogCommandScope scope(name, [args] { return args; });
    scope.finish(reply);
  }
  // Sends all files in one batch, in the order given. The ASSERT macros leave only this helper, so
  // the calling test goes on after a failure here.
  void upload(const std::string& id, const std::vector<std::pair<std::string, std::string>>& files) {
    auto batch = dialogs->begin_upload(id);
    ASSERT_TRUE(batch) << batch.error().message;
    for (const auto& [name, body] : files) {
      ASSERT_TRUE((*batch)->begin_file(name));
      ASSERT_TRUE((*batch)->write(body.data(), body.size()));
    }
    ASSERT_TRUE((*batch)->commit());
  }
  // Counts the direct children of tmp, so a dialog's folder counts once however many files it
  // holds. A tmp that does not exist counts as 0.
  std::size_t tmp_entries() {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(dir.path() / "tmp", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }

  // The order of these members matters: dialogs is built from the three above it and, being last,
  // is destroyed before the clock its function points to.
  test::TempDir dir;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  FakeClock clock;
  std::shared_ptr<ServedDialogs> dialogs =
      std::make_shared<ServedDialogs>(dir.path(), sink, ServedDialogOptions{.max_file_bytes = 1024, .clock = clock.fn()});
};

TEST_F(ServedDialogsTest, PickedFilesLiveUntilALaterCommandTakesThem) {
  const DialogRequest request{DialogKind::kOpenFiles, "", platform::FileFilter{"音视频", {"wav", "mp3"}}, ""};
  auto picked = command("pick_audio_paths", request, json_list);
  const Json asked = sink->dialog(0);
  EXPECT_EQ(asked["kind"], "open");
  EXPECT_EQ(asked["multiple"], true);
  EXPECT_EQ(asked["filters"], Json::parse(R"([{"name":"音视频","extensions":["wav","mp3"]}])"));
  const std::string id = asked["id"];
  EXPECT_NE(dialogs->pending_json().find(id), std::string::npos);

  upload(id, {{"../../x.wav", "abc"}, {"C:\\Users\\me\\b.wav", "de"}, {"x.wav", "f"}});
  const auto paths = picked.get();
  ASSERT_EQ(paths.size(), 3u);
  const fs::path folder = paths[0].parent_path();
  EXPECT_EQ(folder.parent_path(), dir.path() / "tmp");
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(p.filename().string());
  // The first and third names both reduce to x.wav, so the later one gets a number before its
  // extension. The paths keep the order of the upload.
  EXPECT_EQ(names, (std::vector<std::string>{"x.wav", "b.wav", "x (2).wav"}));
  EXPECT_EQ(test::read_file(paths[0]), "abc");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // Only the owner may enter the folder, since it holds files the user uploaded.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An answered dialog is no longer pending, even though its files are still on disk.
  EXPECT_EQ(dialogs->pending_json(), R"({"dialogs":[],"downloads":[]})");

  // Looking at a file keeps it; taking it removes it; the folder goes with the last.
  run_plain("check_project_import_duplicate", src_args(paths[0]), "{}");
  EXPECT_TRUE(fs::exists(paths[0]));
  run_plain("import_audio_to_project", src_args(paths[0]), "{}");
  EXPECT_FALSE(fs::exists(paths[0]));
  EXPECT_TRUE(fs::exists(paths[1]));
  // need_target means the import has not happened yet and the page will call again with the same
  // path, so the file has to survive this reply. The attached reply ends its use.
  run_plain("import_transcript_to_project", src_args(paths[1]), R"({"outcome":"need_target","candidates":[]})");
  EXPECT_TRUE(fs::exists(paths[1]));
  run_plain("import_transcript_to_project", src_args(paths[1]), R"({"outcome":"attached"})");
  run_plain("project_list", "{}", "[]");
  // project_list names no path, so it must not touch the file that is left.
  EXPECT_TRUE(fs::exists(paths[2]));
  // The reply is a bare string saying that the import failed; the file goes all the same, and as
  // the last one it takes the folder with it.
  run_plain("import_audio_to_project", src_args(paths[2]), R"("失败")");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(tmp_entries(), 0u);
}

TEST_F(ServedDialogsTest, ACommandReadingItsOwnChoiceLeavesNothingAndACancelChangesNothing) {
  const DialogRequest one{DialogKind::kOpenFile, "导入", platform::FileFilter{"JSON", {"json"}}, ""};
  // The reply does not hand the path to the page, so nothing can ask for the file later and it is
  // gone when the command ends.
  auto read = command("import_settings_profile", one, [](const auto&) { return std::string(R"({"v":1})"); });
  const std::string id = sink->dialog(0)["id"];
  EXPECT_EQ(sink->dialog(0)["multiple"], false);
  upload(id, {{"p.json", "{}"}});
  EXPECT_EQ(read.get().size(), 1u);
  EXPECT_EQ(tmp_entries(), 0u);

  auto cancelled = command("import_settings_profile", one, [](const auto&) { return std::string("null"); });
  // The sink keeps old messages, so the second request is number 1.
  const std::string second = sink->dialog(1)["id"];
  EXPECT_TRUE(dialogs->cancel(second));
  EXPECT_TRUE(cancelled.get().empty());
  // The first cancel ended the dialog, so the id no longer names a waiting one.
  EXPECT_FALSE(dialogs->cancel(second));
  EXPECT_EQ(tmp_entries(), 0u);
}

TEST_F(ServedDialogsTest, RefusedUploadsLeaveTheDialogWaitingAndNoFileBehind) {
  const DialogRequest one{DialogKind::kOpenFile, "", std::nullopt, ""};
  auto waiting = command("import_settings_profile", one, [](const auto&) { return std::string("null"); });
  const std::string id = sink->dialog(0)["id"];

  EXPECT_EQ(dialogs->begin_upload("0123456789abcdef0123456789abcdef").error().status, 404);
  {
    // Each block ends by destroying its batch without a successful commit. That discards what was
    // written and frees the dialog for the next begin_upload, which would otherwise get the 409
    // checked here.
    auto batch = dialogs->begin_upload(id);
    ASSERT_TRUE(batch);
    EXPECT_EQ(dialogs->begin_upload(id).error().status, 409);  // one upload at a time
    ASSERT_TRUE((*batch)->begin_file("big.wav"));
    const std::string body(1025, 'x');  // the limit is 1024 here
    const auto r = (*batch)->write(body.data(), body.size());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 413);
  }
  {
    auto batch = dialogs->begin_upload(id);
    ASSERT_TRUE(batch);
    ASSERT_TRUE((*batch)->begin_file("a.json"));
    EXPECT_EQ((*batch)->begin_file("b.json").error().status, 400);  // a single-file dialog
  }
  {
    auto batch = dialogs->begin_upload(id);
    EXPECT_EQ((*batch)->commit().error().status, 400);  // nothing sent
  }
  // Only regular files count, because the dialog is still waiting and may keep an empty folder.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "tmp")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0u);
  EXPECT_NE(dialogs->pending_json().find(id), std::string::npos);
  // The refusals left the command blocked, so it has to be cancelled before get() can return.
  dialogs->cancel(id);
  waiting.get();
}

TEST_F(ServedDialogsTest, RangesMayArriveInAnyOrderAndOnlyACompleteUploadAnswers) {
  const DialogRequest many{DialogKind::kOpenFiles, "", std::nullopt, ""};
  auto picked = command("pick_audio_paths", many, json_list);
  const std::string id = sink->dialog(0)["id"];
  // Sends one range from start to end and gives 200 or the status of the first step that failed.
  // The writer is released on return, so one call never holds bytes against the next.
  const auto put = [&](std::uint64_t gen, std::size_t file, std::uint64_t offset, const std::string& body) {
    auto w = dialogs->begin_range(id, gen, file, offset, body.size());
    if (!w) return w.error().status;
    if (auto r = (*w)->write(body.data(), body.size()); !r) return r.error().status;
    if (auto r = (*w)->finish(); !r) return r.error().status;
    return 200;
  };

  // The announced size alone is enough for a refusal, before any byte is sent.
  EXPECT_EQ(dialogs->stage_files(id, {{"big.wav", 1025}}).error().status, 413);
  const auto first = dialogs->stage_files(id, {{"a.wav", 6}, {"../b.wav", 0}});
  ASSERT_TRUE(first);
  // Covers bytes 3 to 5 of 6, leaving a gap at the front.
  EXPECT_EQ(put(*first, 0, 3, "def"), 200);
  EXPECT_EQ(dialogs->commit_staged(id, *first).error().status, 400);  // bytes 0..2 missing
  // The page starts over: the earlier announcement and its file go.
  const auto second = dialogs->stage_files(id, {{"a.wav", 6}, {"../b.wav", 0}});
  ASSERT_TRUE(second);
  // The new announcement made the old generation number invalid, so a late range from the first
  // attempt cannot write into the second.
  EXPECT_EQ(put(*first, 0, 0, "abc"), 404);
  // Offset 4 plus 3 bytes ends at 7, one past the announced 6.
  EXPECT_EQ(put(*second, 0, 4, "efg"), 413);  // past the announced size
  EXPECT_EQ(put(*second, 0, 3, "def"), 200);
  EXPECT_EQ(put(*second, 0, 0, "abc"), 200);
  EXPECT_EQ(put(*second, 1, 0, ""), 200);
  // Bytes 2 and 3 belong to two different finished ranges; overlapping either is enough for a
  // refusal.
  EXPECT_EQ(put(*second, 0, 2, "cd"), 409);  // those bytes have arrived already
  ASSERT_TRUE(dialogs->commit_staged(id, *second));
  EXPECT_EQ(put(*second, 0, 0, "xyz"), 404);  // nothing writes after the commit
  const auto paths = picked.get();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(test::read_file(paths[0]), "abcdef");
  // Hashed as the ranges arrived, in any order.
  EXPECT_EQ(core::staged_file_sha256(paths[0]), sha256_of("abcdef"));
  EXPECT_EQ(core::staged_file_sha256(paths[1]), sha256_of(""));
  EXPECT_EQ(paths[1].filename(), "b.wav");
  EXPECT_EQ(fs::file_size(paths[1]), 0u);
  // Exactly two files show that the abandoned first announcement left nothing in the folder.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(paths[0].parent_path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);
}

TEST_F(ServedDialogsTest, ARangeClaimsItsBytesUntilItFinishesOrBreaks) {
  auto picked = command("pick_audio_path", {DialogKind::kOpenFile, "", std::nullopt, ""}, json_list);
  const std::string id = sink->dialog(0)["id"];
  const auto gen = dialogs->stage_files(id, {{"a.wav", 8}}).value();
  {
    // The claim covers all 8 announced bytes from the start, not just the 4 written so far, which
    // is why a range at offset 4 is refused below.
    auto slow = dialogs->begin_range(id, gen, 0, 0, 8);
    ASSERT_TRUE(slow);
    ASSERT_TRUE((*slow)->write("abcd", 4));
    // A second writer of the same bytes would change what is being hashed.
    EXPECT_EQ(dialogs->begin_range(id, gen, 0, 4, 4).error().status, 409);
    EXPECT_EQ((*slow)->finish().error().status, 400);  // 4 of its 8 bytes came
  }
  // The broken range gave its bytes back.
  auto again = dialogs->begin_range(id, gen, 0, 0, 8);
  ASSERT_TRUE(again);
  ASSERT_TRUE((*again)->write("ABCDEFGH", 8));
  ASSERT_TRUE((*again)->finish());
  again->reset();
  ASSERT_TRUE(dialogs->commit_staged(id, gen));
  const auto paths = picked.get();
  // Capitals tell the second attempt from the first: neither the file nor its hash may keep
  // anything of the broken "abcd".
  EXPECT_EQ(test::read_file(paths.at(0)), "ABCDEFGH");
  EXPECT_EQ(core::staged_file_sha256(paths.at(0)), sha256_of("ABCDEFGH"));
  // A changed file loses its registered hash.
  test::write_file(paths.at(0), "changed");
  EXPECT_FALSE(core::staged_file_sha256(paths.at(0)));
}

TEST_F(ServedDialogsTest, AnUploadIsHashedAsItArrivesAndAnImportMayMoveIt) {
  auto picked = command("pick_audio_path", {DialogKind::kOpenFile, "", std::nullopt, ""}, json_list);
  upload(sink->dialog(0)["id"], {{"rec.wav", "RIFF-data"}});
  const fs::path path = picked.get().at(0);
  EXPECT_EQ(core::staged_file_sha256(path), sha256_of("RIFF-data"));
  const fs::path dest = dir.path() / "projects" / "moved.wav";
  fs::create_directories(dest.parent_path());
  // The hash made during the upload comes back with the move, and the old path is gone afterwards.
  EXPECT_EQ(core::take_staged_file(path, dest), sha256_of("RIFF-data"));
  EXPECT_EQ(test::read_file(dest), "RIFF-data");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(core::take_staged_file(dest, dir.path() / "again.wav"));  // taken once
}

TEST(ServedDialogLimits, FileCountAndFreeSpaceAreCheckedBeforeAnythingIsWritten) {
  test::TempDir dir;
  auto sink = std::make_shared<RecordingSink>();
  // The free_bytes function captures this by reference, so it has to outlive dialogs. The grace of
  // an hour is there because these options set no fake clock, and no page ever shows the dialog.
  std::uint64_t free = 100;
  auto dialogs = std::make_shared<ServedDialogs>(
      dir.path(), sink,
      ServedDialogOptions{.max_files = 2,
                          .unshown_grace = std::chrono::hours(1),
                          .free_bytes = [&](const fs::path&) { return std::optional(free); }});
  platform::set_dialog_provider(dialogs);
  auto picked = std::async(std::launch::async, [] {
    return platform::run_file_dialog({DialogKind::kOpenFiles, "", std::nullopt, ""}).paths;
  });
  const std::string id = sink->dialog(0)["id"];
  EXPECT_EQ(dialogs->stage_files(id, {{"a", 1}, {"b", 1}, {"c", 1}}).error().message, "一次最多上传 2 个文件。");
  // The sizes are added up: 60 + 41 is 101, one more than the 100 bytes free. Further down 60 + 40
  // fits exactly and is accepted.
  const auto full = dialogs->stage_files(id, {{"a", 60}, {"b", 41}});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().status, 507);
  EXPECT_EQ(dialogs->begin_upload(id, 101).error().status, 507);
  {
    auto batch = dialogs->begin_upload(id, 100);
    ASSERT_TRUE(batch);
    ASSERT_TRUE((*batch)->begin_file("a"));
    ASSERT_TRUE((*batch)->begin_file("b"));
    // This way of uploading announces a total size but no number of files, so the limit of 2 is
    // met only when the third file begins.
    EXPECT_EQ((*batch)->begin_file("c").error().status, 413);
  }
  std::size_t files = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir.path() / "tmp", ec), end; !ec && it != end; it.increment(ec)) {
    files += it->is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 0u);
  ASSERT_TRUE(dialogs->stage_files(id, {{"a", 60}, {"b", 40}}));
  dialogs->cancel(id);
  EXPECT_TRUE(picked.get().empty());
  // There is no fixture here to withdraw the provider, and it would otherwise stay set for later
  // tests.
  platform::set_dialog_provider(nullptr);
  dialogs->shutdown();
}

TEST_F(ServedDialogsTest, ADialogThatAPageShowsWaitsAndOneNoPageShowsIsCancelledAfterTheGrace) {
  const DialogRequest one{DialogKind::kOpenFile, "", std::nullopt, ""};
  // The page that asked shows it: the dialog waits however long it takes.
  dialogs->page_connected("page-a");
  auto shown = command("pick_audio_path", one, json_list, "page-a");
  const std::string id = sink->dialog(0)["id"];
  EXPECT_EQ(sink->dialog(0)["page"], "page-a");
  ASSERT_TRUE(dialogs->page_shows("page-a", 1, {id}));
  // Moving the clock by 60 s proves something only while kUnshownGrace is shorter than that. The
  // 600 ms of real time after it give the waiting thread a chance to notice the new time.
  clock.ms += 60'000;
  EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
  // Its stream drops (it may come back): the grace runs from then, though another page stays.
  dialogs->page_connected("page-b");
  dialogs->page_disconnected("page-a");
  // One millisecond short of the grace the dialog must still wait; the next one reaches it exactly
  // and cancels, so the limit itself already counts as expired.
  clock.ms += kUnshownGrace.count() - 1;
  EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
  clock.ms += 1;
  EXPECT_TRUE(shown.get().empty());

  // Asked by a page that never shows it while another page is connected.
  auto unshown = command("pick_audio_path", one, json_list, "page-gone");
  const std::string second = sink->dialog(1)["id"];
  // Another page cannot take on a dialog that is not its own.
  ASSERT_TRUE(dialogs->page_shows("page-b", 1, {second}));
  clock.ms += kUnshownGrace.count();
  EXPECT_TRUE(unshown.get().empty());

  // A range being written holds the dialog; its end starts the grace again.
  auto uploading = command("pick_audio_path", one, json_list);
  const std::string third = sink->dialog(2)["id"];
  const auto gen = dialogs->stage_files(third, {{"a.wav", 4}}).value();
  auto writer = dialogs->begin_range(third, gen, 0, 0, 4);
  ASSERT_TRUE(writer);
  clock.ms += 60'000;
  EXPECT_EQ(uploading.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
  // Releasing the writer unfinished restarts the grace, so the 60 s that passed during the upload
  // do not count and a full grace is needed again.
  writer->reset();
  clock.ms += kUnshownGrace.count();
  EXPECT_TRUE(uploading.get().empty());
  EXPECT_EQ(tmp_entries(), 0u);
  dialogs->page_disconnected("page-b");
}

TEST_F(ServedDialogsTest, APageThatStopsShowingADialogCancelsItAtOnceUnlessAnotherPageShowsIt) {
  const DialogRequest one{DialogKind::kOpenFile, "", std::nullopt, ""};
  dialogs->page_connected("page-a");
  dialogs->page_connected("page-b");
  EXPECT_FALSE(dialogs->page_shows("page-c", 1, {}));  // no stream: not a page that can show anything

  // Asked without a page: every page shows it, and it ends when the last lets go.
  auto anyone = command("pick_audio_path", one, json_list);
  const std::string id = sink->dialog(0)["id"];
  EXPECT_EQ(sink->dialog(0)["page"], "");
  ASSERT_TRUE(dialogs->page_shows("page-a", 1, {id}));
  ASSERT_TRUE(dialogs->page_shows("page-b", 1, {id}));
  EXPECT_FALSE(dialogs->page_left(id, "page-a"));  // the other tab still shows it
  // page-a has already let go, so this empty list removes the last page showing the dialog. The
  // clock never moves in this test, so the grace cannot be what ends it.
  ASSERT_TRUE(dialogs->page_shows("page-b", 3, {}));
  ASSERT_TRUE(dialogs->page_shows("page-b", 2, {id}));  // a report overtaken by a later one changes nothing
  EXPECT_TRUE(anyone.get().empty());

  // A page's own dialog, closed on the page (取消, Escape, a reload): cancelled without waiting for the clock.
  auto own = command("pick_audio_path", one, json_list, "page-a");
  const std::string mine = sink->dialog(1)["id"];
  // Reports are numbered per page: page-a has sent number 1, so this one has to be higher to
  // count.
  ASSERT_TRUE(dialogs->page_shows("page-a", 2, {mine}));
  EXPECT_TRUE(dialogs->page_left(mine, "page-a"));
  EXPECT_TRUE(own.get().empty());
  dialogs->page_disconnected("page-a");
  dialogs->page_disconnected("page-b");
}

TEST_F(ServedDialogsTest, OnlySoManyDialogsWaitAtOnce) {
  const DialogRequest one{DialogKind::kOpenFile, "", std::nullopt, ""};
  std::vector<std::future<std::vector<fs::path>>> waiting;
  for (std::size_t i = 0; i < kMaxWaitingDialogs; ++i) waiting.push_back(command("pick_audio_path", one, json_list));
  // Waits until the last request has been pushed, so that every place is taken before one more is
  // tried.
  sink->dialog(kMaxWaitingDialogs - 1);
  // Runs on the test thread and must return at once. Empty paths alone could also mean a cancel,
  // hence the check of unavailable.
  const auto refused = platform::run_file_dialog(one);
  EXPECT_TRUE(refused.paths.empty());
  EXPECT_TRUE(refused.unavailable);
  // Has to come before the loop, since nothing else would end these dialogs and get() would block.
  dialogs->shutdown();
  for (auto& w : waiting) EXPECT_TRUE(w.get().empty());
}

TEST_F(ServedDialogsTest, ASavedFileIsOfferedForDownloadAndGoesOnceSent) {
  const DialogRequest save{DialogKind::kSaveFile, "", std::nullopt, "访谈 第1场.txt"};
  auto exported = command("export_text_file", save, [](const std::vector<fs::path>& p) {
    test::write_file(p.at(0), "正文\n");
    return Json(p.at(0).string()).dump();
  });
  // Returns without an answer from the page: a save dialog is given a path straight away, named
  // after the suggested file, and the page only hears about the finished file.
  const auto paths = exported.get();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].filename(), "访谈 第1场.txt");
  struct stat st {};
  ASSERT_EQ(::stat(paths[0].parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The very first message is the download, so no dialog was pushed for the save.
  const Json offered = sink->message(0);
  EXPECT_EQ(offered["type"], "download");
  EXPECT_EQ(offered["name"], "访谈 第1场.txt");
  const std::string id = offered["id"];
  auto d = dialogs->download(id);
  ASSERT_TRUE(d);
  EXPECT_EQ(test::read_file(d->file), "正文\n");
  EXPECT_NE(dialogs->pending_json().find(id), std::string::npos);
  dialogs->download_done(id, false);  // a broken transfer may be tried again
  EXPECT_TRUE(dialogs->download(id));
  dialogs->download_done(id, true);
  EXPECT_FALSE(dialogs->download(id));
  EXPECT_EQ(tmp_entries(), 0u);

  // A command that wrote nothing (refused, failed) offers nothing.
  auto failed = command("export_text_file", save, [](const auto&) { return std::string(R"({"code":"io"})"); });
  failed.get();
  // Still the one offer from the first export. The folder made for the failed one is gone as well.
  EXPECT_EQ(sink->count(), 1u);
  EXPECT_EQ(tmp_entries(), 0u);
}

TEST_F(ServedDialogsTest, ANewDialogReleasesWhatAnEarlierPickLeftAndShutdownCancelsTheWaiting) {
  const DialogRequest one{DialogKind::kOpenFile, "", std::nullopt, ""};
  auto first = command("pick_audio_path", one, json_list);
  upload(sink->dialog(0)["id"], {{"a.wav", "a"}});
  const auto kept = first.get();
  EXPECT_TRUE(fs::exists(kept.at(0)));  // handed to the page

  auto second = command("pick_audio_path", one, json_list);
  // The release happens on the command's thread, so the test waits for the new request before it
  // looks for the old file.
  sink->dialog(1);
  EXPECT_FALSE(fs::exists(kept.at(0)));
  dialogs->shutdown();
  EXPECT_TRUE(second.get().empty());
  EXPECT_EQ(tmp_entries(), 0u);
}

TEST_F(ServedDialogsTest, AFolderDialogTakesAnExistingFolderTypedOnThePageAndLeavesItAlone) {
  const fs::path chosen = dir.path() / "媒体";
  test::write_file(chosen / "keep.wav", "k");
  auto picked = command("pick_media_base_dir", {DialogKind::kPickFolder, "选择媒体存放目录", std::nullopt, ""}, json_list);
  const Json asked = sink->dialog(0);
  EXPECT_EQ(asked["kind"], "folder");
  EXPECT_EQ(asked["title"], "选择媒体存放目录");
  const std::string id = asked["id"];
  // The folder has to be an absolute path that exists, and a folder dialog takes no upload. Each
  // refusal leaves the dialog waiting for the valid answer below.
  EXPECT_EQ(dialogs->answer_folder(id, "relative/path").error().status, 400);
  EXPECT_EQ(dialogs->answer_folder(id, (dir.path() / "missing").string()).error().status, 400);
  EXPECT_EQ(dialogs->begin_upload(id).error().status, 400);
  // Spaces around the typed path are dropped before it is used.
  ASSERT_TRUE(dialogs->answer_folder(id, " " + chosen.string() + " "));
  EXPECT_EQ(picked.get(), std::vector<fs::path>{chosen});
  // The folder belongs to the user, so the cleanup that removes uploaded files must not touch it.
  EXPECT_TRUE(fs::exists(chosen / "keep.wav"));
  EXPECT_EQ(tmp_entries(), 0u);
}

TEST(ServedDialogFiles, NamesAreReducedToOneSafeComponentAndLeftoversGo) {
  // Both kinds of slash separate folders, control characters and outer spaces are dropped, and a
  // name with nothing usable left becomes "upload". A byte that is not valid UTF-8 turns into
  // U+FFFD, three bytes long. The long name is cut to 200 bytes with its extension kept: 195 + 5.
  const std::pair<std::string, std::string> cases[] = {
      {"../../x.wav", "x.wav"},
      {"C:\\fakepath\\访谈.mp3", "访谈.mp3"},
      {"..", "upload"},
      {"", "upload"},
      {" a\nb.wav ", "ab.wav"},
      {"\xff.wav", "\xEF\xBF\xBD.wav"},
      {std::string(300, 'n') + ".flac", std::string(195, 'n') + ".flac"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_upload_name(in), out) << in;

  test::TempDir root;
  test::write_file(root / "tmp/velto-dialog-abc/x.wav", "x");
  test::write_file(root / "tmp/bundle-1/y", "y");
  // Other entries in the same tmp folder belong to someone else, so only the dialogs' own folders
  // may be removed.
  remove_dialog_leftovers(root.path());
  EXPECT_FALSE(fs::exists(root / "tmp/velto-dialog-abc"));
  EXPECT_TRUE(fs::exists(root / "tmp/bundle-1/y"));
}

}  // namespace
}  // namespace velto::shell
