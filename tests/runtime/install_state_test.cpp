// Job states, the runtime folder and its marker, the inspection of what is
// installed and the diagnosis built from them.
#include "core/json.h"
#include "runtime/diagnose.h"
#include "runtime/env_guard.h"
#include "runtime/inspection.h"
#include "runtime/job_states.h"
#include "runtime/recovery.h"
#include "runtime/runtime_folders.h"
#include "runtime/runtime_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

namespace velto::runtime {
namespace {

namespace fs = std::filesystem;

// Each call builds new state objects, so no test sees another's job records. The host holds them
// through shared pointers, which lets a test reach into the same record that the functions under
// test use. Hooks such as free_space and spawn are left at their defaults; a test that depends on
// one assigns it first.
RuntimeHost fresh_host() {
  RuntimeHost h;
  h.local_job = std::make_shared<LocalRuntimeJobState>();
  h.cuda_job = std::make_shared<CudaSidecarJobState>();
  return h;
}

// Writes phase and token straight into the record, past claim_job, so a test can build any pair of
// the two, such as "verifying" with no token. Both change inside one guarded call. The phase is
// moved out of the argument, so the callback counts on being run once.
void set_job(const std::shared_ptr<CudaSidecarJobState>& s, std::string phase, bool with_token) {
  (void)s->job.with([&](InstallJob& j) {
    j.progress.phase = std::move(phase);
    j.cancel = with_token ? std::make_shared<core::CancelToken>() : nullptr;
  });
}

// Lets an exception escape from inside the guarded callback. From then on the guard counts as
// poisoned, which the callers below see as "local_runtime_state_poisoned". The catch keeps the
// throw from ending the test itself.
void poison(core::Guarded<InstallJob>& g) {
  try {
    (void)g.with([](InstallJob&) -> int { throw std::runtime_error("writer failed"); });
  } catch (const std::runtime_error&) {
  }
}

TEST(RuntimeJobState, ReportsGoToTheBusyJob) {
  auto host = fresh_host();
  // The comparison is on exact text, so it fixes the key order too, and that absent values are
  // written as null and not left out.
  EXPECT_EQ(to_compact(to_json(local_runtime_job_snapshot(host))),
            R"({"phase":"idle","message":"","downloadedBytes":null,"totalBytes":null,"version":null,"error":null})");

  // The braces fill phase, message, downloaded bytes, total bytes, version and error, in that
  // order. The CUDA job is idle here, so the report lands in the runtime job.
  report_runtime_progress(host, {"downloading", "正在下载本机语音识别组件…", 10, 100, "1.0.0", {}});
  EXPECT_EQ(local_runtime_job_snapshot(host).downloaded_bytes, 10u);
  // Every report replaces all six fields.
  report_runtime_progress(host, {"downloading", "x", {}, {}, {}, {}});
  // The first report stored 10 and "1.0.0", and the second gave neither. Merging the two would
  // leave the old numbers beside a new message.
  EXPECT_FALSE(local_runtime_job_snapshot(host).downloaded_bytes.has_value());
  EXPECT_FALSE(local_runtime_job_snapshot(host).version.has_value());

  // A busy CUDA job (token and active phase) takes the shared step's reports in GPU words.
  set_job(host.cuda_job, "downloading", true);
  ASSERT_TRUE(cuda_job_busy(host));
  report_runtime_progress(host, {"downloading", "正在复制本机语音识别组件…", 5, 9, "2.1.0", {}});
  EXPECT_EQ(cuda_sidecar_state_lock(host).message, "正在复制 GPU 加速组件…");
  EXPECT_EQ(cuda_sidecar_state_lock(host).downloaded_bytes, 5u);
  // Still "x" from the earlier report: a report goes to one record, not to both.
  EXPECT_EQ(local_runtime_job_snapshot(host).message, "x");
  report_runtime_progress(host, {"verifying", "正在重新验证本机语音识别组件…", {}, {}, {}, {}});
  // This source text yields no space before "GPU", unlike the copying message above. The
  // comparison is exact, so a change in how the phrase is replaced shows up here.
  EXPECT_EQ(cuda_sidecar_state_lock(host).message, "正在重新验证GPU 加速组件…");

  // Without its token the CUDA job is not busy, whatever its phase.
  set_job(host.cuda_job, "verifying", false);
  EXPECT_FALSE(cuda_job_busy(host));
  report_runtime_progress(host, {"verifying", "v", {}, {}, {}, {}});
  EXPECT_EQ(local_runtime_job_snapshot(host).phase, "verifying");
  // ... while the runtime job counts by its phase alone.
  EXPECT_TRUE(local_runtime_job_busy(host));
  // Phases are compared whole and with case: neither "Verifying" nor "verify" counts as the active
  // "verifying". The CUDA job still has no token, so each report in this loop does reach the
  // runtime job.
  for (const char* phase : {"Verifying", "verify", "installed", "error", "cancelled", "idle"}) {
    report_runtime_progress(host, {phase, "", {}, {}, {}, {}});
    EXPECT_FALSE(local_runtime_job_busy(host)) << phase;
  }
}

// A job that has written its final record clears its own cancel token only:
// a new job may already have claimed the state in between.
TEST(RuntimeJobState, AnEndedJobClearsOnlyItsOwnToken) {
  auto host = fresh_host();
  const auto old_job = std::make_shared<core::CancelToken>();
  const auto new_job = std::make_shared<core::CancelToken>();

  ASSERT_TRUE(claim_job(host.local_job, old_job, "").value());
  // The "error" phase is what frees the state. The next claim succeeds although old_job's token
  // has not been cleared yet, which is the overlap this test is about.
  report_runtime_progress(host, {"error", "", {}, {}, {}, "x"});
  ASSERT_TRUE(claim_job(host.local_job, new_job, "").value());
  // The late clear names old_job while the record holds new_job, so it must change nothing. If it
  // cleared whatever token it found, the cancel below would return false and the new job could no
  // longer be stopped.
  clear_local_runtime_cancel_flag(host, old_job);
  EXPECT_TRUE(cancel_job(host.local_job).value());
  EXPECT_TRUE(new_job->cancelled());
  clear_local_runtime_cancel_flag(host, new_job);
  // Once the holder has cleared its own token, a cancel is no error; it returns false because
  // there is nothing to cancel.
  EXPECT_FALSE(cancel_job(host.local_job).value());

  const auto old_gpu = std::make_shared<core::CancelToken>();
  const auto new_gpu = std::make_shared<core::CancelToken>();
  ASSERT_TRUE(claim_job(host.cuda_job, old_gpu, "").value());
  // Writes to the CUDA record by name, whereas report_runtime_progress picks its target by which
  // job is busy.
  set_cuda_job_progress(host, {"error", "", {}, {}, {}, "x"});
  ASSERT_TRUE(claim_job(host.cuda_job, new_gpu, "").value());
  cuda_sidecar_cancel_clear(host, old_gpu);
  // Still busy: the new job's download reports keep going to it.
  EXPECT_TRUE(cuda_job_busy(host));
  cuda_sidecar_cancel_clear(host, new_gpu);
  // No new phase is written between the two checks. Removing the token is enough to end the busy
  // state.
  EXPECT_FALSE(cuda_job_busy(host));
}

TEST(RuntimeJobState, WordingAndUnavailableStates) {
  // Only the component's name is replaced, and the text around it stays, including the size in
  // brackets of the resumed download. The name is also recognised without its leading "本机", and a
  // text that has neither form comes back as it was.
  EXPECT_EQ(gpu_progress_wording("正在下载本机语音识别组件…"), "正在下载 GPU 加速组件…");
  EXPECT_EQ(gpu_progress_wording("正在从断点续传本机语音识别组件（已下载 2 MB）…"),
            "正在从断点续传 GPU 加速组件（已下载 2 MB）…");
  EXPECT_EQ(gpu_progress_wording("下载语音识别组件失败"), "下载 GPU 加速组件失败");
  EXPECT_EQ(gpu_progress_wording("nothing to change"), "nothing to change");

  // Both job pointers are null in a default host. The snapshot falls back to an idle record and
  // the plain busy checks to false; only the try_ form tells the caller that the state is absent.
  RuntimeHost missing;
  EXPECT_EQ(local_runtime_job_snapshot(missing).phase, "idle");
  EXPECT_EQ(try_local_runtime_job_busy(missing).error(), "local_runtime_state_missing");
  EXPECT_FALSE(local_runtime_job_busy(missing));
  EXPECT_FALSE(cuda_job_busy(missing));
  report_runtime_progress(missing, {"downloading", "", {}, {}, {}, {}});  // dropped, no crash

  auto host = fresh_host();
  // An active phase is stored before the poisoning, so the "idle" read afterwards can only be the
  // fallback and not the record's own content.
  report_runtime_progress(host, {"downloading", "m", {}, {}, {}, {}});
  poison(host.local_job->job);
  EXPECT_EQ(local_runtime_job_snapshot(host).phase, "idle");
  EXPECT_EQ(try_local_runtime_job_busy(host).error(), "local_runtime_state_poisoned");
  EXPECT_EQ(set_local_runtime_cancel_flag(host, nullptr).error(), "local_runtime_state_poisoned");
  poison(host.cuda_job->job);
  EXPECT_FALSE(cuda_job_busy(host));
}

TEST(RuntimeFolders, MarkerFormatAndReading) {
  test::TempDir data;
  ASSERT_TRUE(write_local_runtime_marker(data.path(), "2.0.0", "bin/velto-asr-sidecar", "ok", std::nullopt,
                                         std::nullopt, "ready"));
  // Exact text again: keys in alphabetical order, two spaces of indentation, null for absent
  // values and no newline at the end.
  EXPECT_EQ(test::read_file(runtime_marker_path(data.path())),
            "{\n  \"exe_relpath\": \"bin/velto-asr-sidecar\",\n  \"last_install_phase\": \"ready\",\n"
            "  \"last_verify_error\": null,\n  \"previous_exe_relpath\": null,\n  \"previous_version\": null,\n"
            "  \"verify_state\": \"ok\",\n  \"version\": \"2.0.0\"\n}");
  // A second write replaces the first marker. The error text mixes Chinese, quotes and a line
  // break: reading must return it unchanged, while the file holds the quotes and the break escaped
  // and the Chinese as plain UTF-8.
  ASSERT_TRUE(write_local_runtime_marker(data.path(), "2.0.0", "x", "corrupt", PreviousVersion{"1.0.0", "y"},
                                         "错误 \"quoted\"\n", "verifying"));
  const auto m = read_local_runtime_marker(data.path());
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->previous_version, "1.0.0");
  EXPECT_EQ(m->last_verify_error, "错误 \"quoted\"\n");
  EXPECT_NE(test::read_file(runtime_marker_path(data.path())).find("错误 \\\"quoted\\\"\\n"), std::string::npos);

  // Only version and exe_relpath are required, and a value of the wrong type counts as missing.
  // With "[]" both are absent and version is the one named, so it is looked at first. Unknown
  // members are ignored.
  const struct {
    std::string text;
    std::string error;  // "" when it reads
  } cases[] = {
      {R"({"zzz":1,"version":"1.0.0","verify_state":3,"exe_relpath":"e","previous_version":{}})", ""},
      {R"({"version":3,"exe_relpath":"e"})", "local runtime marker 缺少 version"},
      {R"({"version":"1.0.0"})", "local runtime marker 缺少 exe_relpath"},
      {"[]", "local runtime marker 缺少 version"},
      {"", "local runtime marker 无法解析"},
      {R"({"version":"../1","exe_relpath":"e"})", "local runtime marker 的 version 不是有效的版本目录名"},
      {R"({"version":"staging-1","exe_relpath":"e"})", "local runtime marker 的 version 不是有效的版本目录名"},
      {R"({"version":"1","exe_relpath":"../../bin/sh"})", "local runtime marker 的 exe_relpath 不是有效的相对路径"},
  };
  for (const auto& c : cases) {
    const auto r = parse_local_runtime_marker(c.text);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.text;
  }
  // In the first case verify_state is 3 and previous_version is an object. Optional members of the
  // wrong type read as absent and do not fail the whole marker.
  const auto r = parse_local_runtime_marker(cases[0].text);
  EXPECT_FALSE(r->verify_state.has_value());
  EXPECT_FALSE(r->previous_version.has_value());

  test::TempDir empty;
  // With no runtime folder, reading the marker is an error, but clearing and collecting both
  // succeed. Clearing must not create the folder as a side effect either.
  EXPECT_TRUE(read_local_runtime_marker(empty.path()).error().starts_with("读取 local runtime marker 失败: "));
  EXPECT_TRUE(clear_local_runtime_root(empty.path()).has_value());
  EXPECT_FALSE(fs::exists(empty / "local_runtime"));
  EXPECT_TRUE(gc_runtime_versions(empty.path()).has_value());
}

TEST(RuntimeFolders, CollectorSparesNamedAndReservedFolders) {
  test::TempDir data;
  const fs::path root = local_runtime_root(data.path());
  // Names with the prefixes "staging-" and "rollback-" are reserved, as is "downloads". The bare
  // names "staging" and "rollback" lack the dash, so they count as ordinary folders and are
  // collected.
  for (const char* d : {"1.8.0", "1.9.0", "2.0.0", "downloads", "staging-3d1f", "rollback-9a2b", "staging", "rollback"}) {
    fs::create_directories(root / d);
  }
  test::write_file(root / "notes.txt", "keep");
  // Unreadable marker: nothing says which folders are in use, so none goes.
  test::write_file(runtime_marker_path(data.path()), "{broken");
  ASSERT_TRUE(gc_runtime_versions(data.path()).has_value());
  EXPECT_TRUE(fs::exists(root / "1.8.0"));

  // The marker now names 2.0.0 as current and 1.9.0 as previous. Both must stay, since restoring
  // needs the previous copy; 1.8.0 is named nowhere and goes.
  ASSERT_TRUE(write_local_runtime_marker(data.path(), "2.0.0", "e", "ok", PreviousVersion{"1.9.0", "e"}, {}, "ready"));
  ASSERT_TRUE(gc_runtime_versions(data.path()).has_value());
  std::set<std::string> left;
  // A set makes the result independent of the order in which the directory is listed. Plain files
  // are expected to survive as well: the marker and notes.txt.
  for (const auto& e : fs::directory_iterator(root)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"1.9.0", "2.0.0", "current.json", "downloads", "notes.txt", "rollback-9a2b",
                                         "staging-3d1f"}));
}

// An installed copy: executable of `exe_size` bytes and the three resources.
void lay_out_install(const fs::path& data, const std::string& version, std::size_t exe_size = 2048) {
  // Writes files only. Without a marker the folder is not yet an installation, so callers add one
  // themselves. The resources hold one byte each because an empty one is reported as damaged.
  const fs::path dir = runtime_version_dir(data, version);
  test::write_file(dir / "velto-asr-sidecar", std::string(exe_size, 'x'));
  test::write_file(dir / "_internal/funasr/version.txt", "1");
  test::write_file(dir / "_internal/ffmpeg", "1");
  test::write_file(dir / "_internal/ffprobe", "1");
}

TEST(RuntimeInspection, StatusDetailTable) {
  using Setup = std::function<void(const fs::path&)>;
  // Returns a setup step that runs later, in the loop below, so it captures its arguments by copy.
  // The previous version it names, 0.9.0, never gets a folder.
  auto marker = [](std::optional<std::string> verify_state, std::optional<std::string> error = {}) {
    return [=](const fs::path& d) {
      (void)write_local_runtime_marker(d, "1.0.0", "velto-asr-sidecar", verify_state, PreviousVersion{"0.9.0", "e"},
                                       error, "ready");
    };
  };
  // Setup steps run in list order on an empty data folder. The size cases mark the limit: an
  // executable of 1024 bytes is refused and one of 1025 is accepted. An existing runtime folder
  // without a marker is "corrupt", while no folder at all is "missing".
  const struct {
    const char* name;
    std::vector<Setup> setup;
    std::string status;
    std::string detail;  // beginning; "" for none
  } cases[] = {
      {"nothing", {}, "missing", ""},
      {"downloads only", {[](const fs::path& d) { fs::create_directories(runtime_downloads_dir(d)); }}, "corrupt",
       "local runtime marker 缺失，请清除后重新下载安装组件。"},
      {"broken marker", {[](const fs::path& d) { test::write_file(runtime_marker_path(d), "{"); }}, "corrupt",
       "local runtime marker 无法解析"},
      {"folder gone", {marker("ok")}, "corrupt", "local runtime 可执行文件缺失: No such file"},
      {"1024 bytes", {[](const fs::path& d) { lay_out_install(d, "1.0.0", 1024); }, marker("ok")}, "corrupt",
       "local runtime 可执行文件过小或不可执行"},
      {"1025 bytes", {[](const fs::path& d) { lay_out_install(d, "1.0.0", 1025); }, marker("ok")}, "installed", ""},
      {"Corrupt is not corrupt", {[](const fs::path& d) { lay_out_install(d, "1.0.0"); }, marker("Corrupt")},
       "installed", ""},
      {"corrupt with error", {[](const fs::path& d) { lay_out_install(d, "1.0.0"); }, marker("corrupt", "boom")},
       "corrupt", "boom"},
      {"corrupt without error", {[](const fs::path& d) { lay_out_install(d, "1.0.0"); }, marker("corrupt")}, "corrupt",
       "local runtime 上次健康验证失败，请重新验证或重新下载安装组件。"},
      {"empty resource",
       {[](const fs::path& d) {
          lay_out_install(d, "1.0.0");
          // The file is there but holds nothing, which gives the "文件异常" wording. The next case
          // removes a file and gets "缺失" instead.
          test::write_file(runtime_version_dir(d, "1.0.0") / "_internal/funasr/version.txt", "");
        },
        marker("ok")},
       "corrupt", "FunASR 资源 文件异常: "},
      {"ffmpeg missing",
       {[](const fs::path& d) {
          lay_out_install(d, "1.0.0");
          fs::remove(runtime_version_dir(d, "1.0.0") / "_internal/ffmpeg");
        },
        marker("ok")},
       "corrupt", "FFmpeg 缺失: "},
  };
  for (const auto& c : cases) {
    test::TempDir data;
    for (const auto& s : c.setup) s(data.path());
    const auto info = inspect_local_runtime_install(data.path());
    EXPECT_EQ(info.status, c.status) << c.name;
    EXPECT_EQ(info.root_dir, local_runtime_root(data.path()).string()) << c.name;
    // Details are compared by their beginning only, because several go on with a path or a system
    // message that differs between machines.
    if (c.detail.empty()) EXPECT_FALSE(info.detail.has_value()) << c.name << ": " << info.detail.value_or("");
    else EXPECT_TRUE(info.detail && info.detail->starts_with(c.detail)) << c.name << ": " << info.detail.value_or("");
    // The lookup of a runnable executable must agree with the inspection: it succeeds for
    // "installed" and fails for the other statuses.
    EXPECT_EQ(ready_local_runtime_executable(data.path()).has_value(), c.status == "installed") << c.name;
  }
  test::TempDir data;
  lay_out_install(data.path(), "1.0.0");
  marker("ok")(data.path());
  // An installation counts as installed although the folder of its previous version does not
  // exist; that version is reported as the marker gives it.
  const auto info = inspect_local_runtime_install(data.path());
  EXPECT_EQ(info.previous_version, "0.9.0");
  EXPECT_EQ(info.executable_path, (runtime_version_dir(data.path(), "1.0.0") / "velto-asr-sidecar").string());
  EXPECT_EQ(info.last_install_phase, "ready");
}

TEST(RuntimeDiagnose, BlockingIssueOrder) {
  test::EnvGuard env;
  env.set("VELTO_LOCAL_RUNTIME_MANIFEST_URL", std::nullopt);
  test::TempDir data;
  auto host = fresh_host();
  // A fixed figure replaces the real disk query, so the result does not depend on the machine.
  host.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(123); };
  const std::string missing_text = "未配置本机语音识别组件 manifest，无法应用内下载安装侧车。";
  auto d = local_runtime_diagnose(host, data.path());
  ASSERT_TRUE(d.has_value());
  EXPECT_FALSE(d->manifest_configured);
  EXPECT_EQ(d->blocking_issue, missing_text);
  EXPECT_EQ(d->free_disk_bytes, 123u);
  EXPECT_FALSE(d->required_disk_bytes.has_value());

  test::write_file(runtime_marker_path(data.path()), "{");  // a corrupt installation as well
  report_runtime_progress(host, {"cancelled", "", {}, {}, {}, {}});
  // Three reasons to block exist at once: the cancelled job, the absent manifest and the broken
  // marker. The job's outcome is the one reported.
  EXPECT_EQ(local_runtime_diagnose(host, data.path())->blocking_issue, "已取消本机语音识别组件下载。");
  report_runtime_progress(host, {"error", "", {}, {}, {}, {}});
  // A failed job without an error code gives no blocking issue at all; the diagnosis does not fall
  // through to the manifest or the marker.
  EXPECT_FALSE(local_runtime_diagnose(host, data.path())->blocking_issue.has_value());
  report_runtime_progress(host, {"error", "", {}, {}, {}, "local_runtime_sha256_mismatch"});
  EXPECT_EQ(local_runtime_diagnose(host, data.path())->blocking_issue,
            "下载到的语音识别组件校验失败（SHA256 不匹配），已拒绝安装。");
  report_runtime_progress(host, {"installed", "", {}, {}, {}, {}});
  // An "installed" job raises no issue of its own, so the next reason shows. The marker is still
  // broken, which puts the absent manifest ahead of a corrupt installation.
  EXPECT_EQ(local_runtime_diagnose(host, data.path())->blocking_issue, missing_text);
  const OJson j = to_json(*local_runtime_diagnose(host, data.path()));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The keys are collected in the order of the document, so this fixes their order as well as
  // their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"manifestConfigured", "manifestSource", "manifestStatus", "manifestIssue",
                                            "manifestSignatureKeyId", "availableVersion", "availableSizeBytes",
                                            "requiredDiskBytes", "freeDiskBytes", "install", "installed",
                                            "blockingIssue"}));
}

// Revalidate, restore and clear write the runtime job's own record, never the
// CUDA job's: a record landing there would end the CUDA job's busy state and
// send its download reports to the runtime job, busy from then on for good.
TEST(RuntimeJobState, RecoveryCommandsLeaveABusyCudaJobAlone) {
  test::TempDir data;
  lay_out_install(data.path(), "1.0.0");
  lay_out_install(data.path(), "2.0.0");
  // Restoring needs a previous version that is really on disk, hence two installations, with 2.0.0
  // current and 1.0.0 to go back to.
  ASSERT_TRUE(write_local_runtime_marker(data.path(), "2.0.0", "velto-asr-sidecar", "ok",
                                         PreviousVersion{"1.0.0", "velto-asr-sidecar"}, {}, "ready"));
  auto host = fresh_host();
  host.spawn = [](const std::function<void()>&) {};  // the jobs' work is not what is looked at here
  set_job(host.cuda_job, "downloading", true);
  using Command = std::function<std::expected<LocalRuntimeActionResult, std::string>(const RuntimeHost&,
                                                                                     const fs::path&)>;
  const std::pair<const char*, Command> commands[] = {{"revalidate", local_runtime_revalidate_install},
                                                      {"restore", local_runtime_restore_previous},
                                                      {"clear", local_runtime_clear_install}};
  for (const auto& [name, command] : commands) {
    (void)host.local_job->job.with([](InstallJob& j) { j = InstallJob{}; });
    // The dropped work never ends a job, so the runtime record is reset before each command;
    // otherwise a job left by one command could affect the next.
    const auto r = command(host, data.path());
    ASSERT_TRUE(r.has_value()) << name << ": " << r.error();
    EXPECT_TRUE(r->ok) << name;
    EXPECT_EQ(cuda_sidecar_state_lock(host).phase, "downloading") << name;
    EXPECT_TRUE(cuda_job_busy(host)) << name;
    // Used as a probe: the 7 bytes must arrive in the CUDA record, and the runtime job must not
    // turn to "downloading".
    report_runtime_progress(host, {"downloading", "正在下载本机语音识别组件…", 7, 9, "2.1.0", {}});
    EXPECT_EQ(cuda_sidecar_state_lock(host).downloaded_bytes, 7u) << name;
    EXPECT_NE(local_runtime_job_snapshot(host).phase, "downloading") << name;
  }
}

}  // namespace
}  // namespace velto::runtime
