/*
 * Runs the installed-runtime verification against a fake sidecar executable, then checks its
 * helper functions on literal inputs. Installed builds a throwaway folder holding the executable
 * and a mode.txt that selects its behaviour, and sets TMPDIR to a folder the tests can inspect.
 * Its verify() flattens the result to one string, which tests mostly compare by prefix because
 * child output follows. The later tests need no child process: they pin the log tail format and
 * the exact strings that count as transient, fatal or healthy.
 */
#include "runtime/health_check.h"

#include "core/text.h"
#include "runtime/env_guard.h"
#include "runtime/runtime_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace velto::runtime {
namespace {

namespace fs = std::filesystem;
namespace rt = test::rt;

// The fake runtime installed in a folder of its own with a mode file.
struct Installed {
  // Declared first, so it is constructed before the other members and destroyed after them.
  test::TempDir dir;
  test::EnvGuard env;
  fs::path exe;
  explicit Installed(const std::string& mode) {
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "tmp");
    exe = dir / "app" / "velto-asr-sidecar";
    fs::copy_file(rt::fake_runtime_exe(), exe);
    test::write_file(dir / "app" / "mode.txt", mode);
    // The verification's log folder goes to a temporary folder this test can inspect.
    env.set("TMPDIR", (dir / "tmp").string());
  }
  std::string verify(std::chrono::milliseconds deadline = std::chrono::seconds(20),
                     const core::CancelToken* cancel = nullptr) {
    VerifyOptions o;
    o.deadline = deadline;
    auto r = verify_installed_runtime(exe, dir / "models", cancel, o);
    // Success becomes a marker that differs from every error compared here, so one string
    // comparison covers both outcomes.
    return r ? std::string("<ok>") : r.error();
  }
};

// The runtime gets the companion's model environment from the data root's preferences.
TEST(RuntimeHealth, HealthyRuntimePassesAndLeavesNothing) {
  Installed rt_ok("healthy");
  // Replaces the one-line mode written by the constructor; the second line names the file from
  // which the environment is read back below.
  test::write_file(rt_ok.dir / "app" / "mode.txt", "healthy\nrecord " + (rt_ok.dir / "env.txt").string());
  test::write_file(rt_ok.dir / "prefs" / "funasr_language.txt", "en\n");
  // The surrounding blanks and newline must not reach VELTO_FUNASR_MODEL, as the expected text
  // below shows.
  test::write_file(rt_ok.dir / "prefs" / "funasr_hub_model_id.txt", "  velto/pocketsphinx-en-us \n");
  EXPECT_EQ(rt_ok.verify(), "<ok>");
  EXPECT_TRUE(fs::is_empty(rt_ok.dir / "tmp"));
  const fs::path models = rt_ok.dir / "models";
  EXPECT_EQ(test::read_file(rt_ok.dir / "env.txt"),
            "ASR_HOST=127.0.0.1\nVELTO_MODELS_ROOT=" + models.string() + "\nMODELSCOPE_CACHE=" +
                (models / "modelscope").string() + "\nHF_HOME=" + (models / "huggingface").string() +
                "\nVELTO_FUNASR_MODEL=velto/pocketsphinx-en-us\nVELTO_FUNASR_LANGUAGE=en\n");
  // The fixture creates only app and tmp, and this test adds prefs, so this folder has to come
  // from the run itself.
  EXPECT_TRUE(fs::is_directory(models / "huggingface"));
}

TEST(RuntimeHealth, FailuresCarryTheChildsLastLines) {
  const struct {
    const char* mode;
    std::chrono::milliseconds deadline;
    std::string want;  // beginning of the error
  } cases[] = {
      {"exit 1", std::chrono::seconds(20),
       "local_runtime_verify_process_exited:exit code: 1; stderr=fake runtime: model load failed | fake runtime: "
       "exiting with 1; stdout=fake runtime starting"},
      {"http 503", std::chrono::seconds(20), "local_runtime_verify_http_503; stderr=fake runtime listening on"},
      {"http 404", std::chrono::milliseconds(1500), "local_runtime_verify_http_404; stderr="},
      {"incomplete", std::chrono::milliseconds(1500),
       R"(local_runtime_verify_health_incomplete:{"ffmpeg_ok":true,"funasr_import_ok":true,"funasr_ready":false,"service":"velto-asr"}; stderr=)"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case keeps the emptiness check on tmp about this case alone.
    Installed r(c.mode);
    const std::string got = r.verify(c.deadline);
    EXPECT_TRUE(got.starts_with(c.want)) << c.mode << " -> " << got;
    EXPECT_TRUE(fs::is_empty(r.dir / "tmp")) << c.mode;
  }
}

// Helpers a failing runtime started go with it: they share its process group.
TEST(RuntimeHealth, AnExitedRuntimeLeavesNoHelperRunning) {
  Installed r("healthy");
  fs::remove(r.exe);
  // The script exits while its background sleep is alive, so the helper outlives its parent. The
  // path ../helper.pid reaches the test folder only if the child runs with app as its working
  // directory.
  test::write_file(r.exe, "#!/bin/sh\nsleep 60 &\necho $! > ../helper.pid\nexit 3\n");
  fs::permissions(r.exe, static_cast<fs::perms>(0755));
  const std::string got = r.verify();
  EXPECT_TRUE(got.starts_with("local_runtime_verify_process_exited:exit code: 3")) << got;
  const std::string pid = std::string(text::trim(test::read_file(r.dir / "helper.pid")));
  ASSERT_FALSE(pid.empty());
  // Gone, or a zombie waiting for its new parent; never still asleep.
  auto running = [&] {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The process name sits in parentheses and may itself contain some, so the last one is the
    // anchor. In "123 (sleep) S" it is at index 10 and the state letter at index 12.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
  };
  // Polls for up to 50 times 20 ms, about a second, because a killed process disappears
  // asynchronously.
  for (int i = 0; i < 50 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(running());
  if (running()) ::kill(std::stoi(pid), SIGKILL);
}

TEST(RuntimeHealth, RefusalsBeforeTheChildRuns) {
  Installed r("healthy");
  core::CancelToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(r.verify(std::chrono::seconds(5), &cancelled), "cancelled");
  fs::remove(r.exe);
  EXPECT_TRUE(r.verify().starts_with("local_runtime_verify_spawn_failed: ")) << r.verify();
  // A bare file name has an empty parent path, so it gives no folder to work in.
  EXPECT_EQ(verify_installed_runtime("velto-asr-sidecar", "models", nullptr, {}).error(),
            "local_runtime_verify_workdir_missing");
}

// At exit the application ends the runtimes being checked instead of leaving them running.
TEST(RuntimeHealth, ExitStopsRunningChecks) {
  // This mode answers without ever becoming ready, so the check is still running when it is
  // stopped.
  Installed r("incomplete");
  // Written by the thread and read only after join(), so it needs no lock.
  std::string got;
  std::thread check([&] { got = r.verify(std::chrono::seconds(60)); });
  // Gives the check time to start its child before the stop call.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  stop_running_health_checks();
  check.join();
  EXPECT_TRUE(got.starts_with("local_runtime_verify_process_exited:signal: 9")) << got;
}

TEST(RuntimeHealth, LogTails) {
  test::TempDir tmp;
  std::string twenty;
  // Each round adds a CRLF line and a line of blanks. Only the last six lines with text are
  // expected, trimmed and joined.
  for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\r\n  \n";
  test::write_file(tmp / "a.log", twenty);
  EXPECT_EQ(read_log_tail(tmp / "a.log"), "line 15 | line 16 | line 17 | line 18 | line 19 | line 20");
  // The long line starts too far from the end to be shown, and no fragment of it may appear in the
  // tail.
  std::string big(100 * 1024, 'x');
  big += "\ncomplete tail\n";
  test::write_file(tmp / "b.log", big);
  EXPECT_EQ(read_log_tail(tmp / "b.log"), "complete tail");
  test::write_file(tmp / "empty.log", "");
  EXPECT_FALSE(read_log_tail(tmp / "empty.log").has_value());
  EXPECT_EQ(append_verify_log_tails("e", tmp / "empty.log", tmp / "missing.log"), "e");
  EXPECT_EQ(append_verify_log_tails("e", tmp / "b.log", tmp / "empty.log"), "e; stderr=complete tail");
}

TEST(RuntimeHealth, FailureClasses) {
  // Apart from the exact word "cancelled", a transient error needs its colon and detail: the bare
  // health_unreachable below does not count.
  for (const char* t : {"cancelled", "local_runtime_verify_health_unreachable: refused",
                        "local_runtime_verify_port_bind_failed: x", "local_runtime_verify_port_query_failed: x"}) {
    EXPECT_TRUE(is_transient_verify_failure(t)) << t;
  }
  for (const char* t : {"cancelled: more", "local_runtime_verify_health_unreachable", "local_runtime_verify_http_503"}) {
    EXPECT_FALSE(is_transient_verify_failure(t)) << t;
  }
  // The number may carry one leading plus sign, but 499 is too low, and 70000 does not fit a
  // 16-bit status.
  for (const char* t : {"local_runtime_verify_http_500", "local_runtime_verify_http_+503"}) {
    EXPECT_TRUE(is_fatal_health_http_status(t)) << t;
  }
  for (const char* t : {"local_runtime_verify_http_499", "local_runtime_verify_http_", "local_runtime_verify_http_70000",
                        "local_runtime_verify_http_5xx", "local_runtime_verify_http_++503"}) {
    EXPECT_FALSE(is_fatal_health_http_status(t)) << t;
  }
  // Unknown fields are ignored, while the service name must match exactly and the flags must be
  // real booleans, not the string "true".
  EXPECT_TRUE(is_healthy_answer(Json::parse(
      R"({"service":"velto-asr","funasr_import_ok":true,"ffmpeg_ok":true,"funasr_ready":true,"extra":1})")));
  EXPECT_FALSE(is_healthy_answer(Json::parse(
      R"({"service":"velto-asr ","funasr_import_ok":true,"ffmpeg_ok":true,"funasr_ready":true})")));
  EXPECT_FALSE(is_healthy_answer(Json::parse(
      R"({"service":"velto-asr","funasr_import_ok":"true","ffmpeg_ok":true,"funasr_ready":true})")));
}

}  // namespace
}  // namespace velto::runtime
