// The supervision's pure rules: the proxy's refusals and limits, the
// watchdog settings, the launch report, the companion executables found in
// resource roots, and the model environment handed to a companion.
#include "asr/companion_files.h"
#include "asr/local_token.h"
#include "asr/loopback_proxy.h"
#include "asr/probes.h"
#include "asr/sidecar_env.h"
#include "asr/supervisor.h"
#include "core/time.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace velto::asr {
namespace {

namespace fs = std::filesystem;

// Outer blanks are trimmed and the rest is returned unchanged, so the escape a%2Fb stays encoded.
TEST(LoopbackProxy, PathRefusals) {
  struct Case {
    const char* path;
    const char* want;  // nullptr: refused
  };
  // A segment of exactly two dots is refused, also in the query and between backslashes, while
  // three dots are an ordinary name. Inner blanks and control characters are refused because they
  // break the HTTP request line: a CR LF would end it and start a header.
  const Case cases[] = {
      {"/health", "/health"},
      {"  /v1/transcribe/status?job_id=a%2Fb  ", "/v1/transcribe/status?job_id=a%2Fb"},
      {"/a/.../b", "/a/.../b"},
      {"health", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"/a/../b", nullptr},
      {"/a\\..\\b", nullptr},
      {"/status?x=/../etc", nullptr},
      {"/..", nullptr},
      {"/a b", nullptr},
      {"/a\tb", nullptr},
      {"/a\r\nHost: evil", nullptr},
      {"/a\x7f", nullptr},
  };
  for (const auto& c : cases) {
    auto r = check_loopback_path(c.path);
    if (c.want == nullptr) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), "invalid_loopback_path");
    } else {
      ASSERT_TRUE(r) << c.path;
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(LoopbackProxy, MethodsPortAndLimits) {
  // A missing method means GET, and a given one is trimmed and upper-cased before it is checked.
  EXPECT_EQ(check_loopback_method(std::nullopt).value(), "GET");
  EXPECT_EQ(check_loopback_method(" post ").value(), "POST");
  // Two refusals are kept apart: a well-formed method that is not permitted, and text that is no
  // method at all. The second carries the normalised text, so "g(t" is reported as G(T and a blank
  // one leaves nothing after the colon.
  EXPECT_EQ(check_loopback_method("put").error(), "loopback_method_not_allowed");
  EXPECT_EQ(check_loopback_method("DELETE").error(), "loopback_method_not_allowed");
  EXPECT_EQ(check_loopback_method("   ").error(), "invalid_http_method:");
  EXPECT_EQ(check_loopback_method("g(t").error(), "invalid_http_method:G(T");

  // Absent gives 10000, and given values are held between 1000 and 900000. Zero therefore becomes
  // 1000 and does not mean "no limit".
  EXPECT_EQ(loopback_time_limit(std::nullopt).count(), 10000);
  EXPECT_EQ(loopback_time_limit(0).count(), 1000);
  EXPECT_EQ(loopback_time_limit(999).count(), 1000);
  EXPECT_EQ(loopback_time_limit(5000).count(), 5000);
  EXPECT_EQ(loopback_time_limit(900001).count(), 900000);

  // The path is acceptable, so only port 8742 can cause this refusal.
  AsrLoopbackRequest bad_port{"/health", std::nullopt, std::nullopt, 8742, std::nullopt};
  EXPECT_EQ(asr_loopback_request(bad_port).error(), "loopback_port_not_allowed");
}

TEST(WatchdogSettings, EnvironmentValues) {
  // Unset gives 30, while a readable value below the minimum is raised to 5, so "3" becomes 5 and
  // not 30.
  EXPECT_EQ(watchdog_period_sec(nullptr), 30u);
  EXPECT_EQ(watchdog_period_sec("3"), 5u);
  EXPECT_EQ(watchdog_period_sec("5"), 5u);
  EXPECT_EQ(watchdog_period_sec("6"), 6u);
  EXPECT_EQ(watchdog_period_sec("+45"), 45u);
  // Text that is not a plain number, with at most a leading plus, falls back to the default. That
  // includes a leading blank and a value too large for the type, which is not capped.
  for (const char* bad : {"-5", " 45", "4x", "", "+", "99999999999999999999"}) {
    EXPECT_EQ(watchdog_period_sec(bad), 30u) << bad;
  }
  // The idle limit has no minimum, and 0 is kept as a value of its own: idle_stop_due never
  // reports a stop for it. Empty text is unreadable, not zero, so it gives 900.
  EXPECT_EQ(idle_stop_sec("0"), 0u);
  EXPECT_EQ(idle_stop_sec("2"), 2u);
  EXPECT_EQ(idle_stop_sec(""), 900u);
  EXPECT_EQ(idle_stop_sec("abc"), 900u);
  EXPECT_EQ(idle_stop_sec(nullptr), 900u);
  // Only "0" and "false" in either case switch off here. Other words, even "no" and "off", leave
  // the switch on, as does an unset variable.
  EXPECT_FALSE(asr_switch_on("0"));
  EXPECT_FALSE(asr_switch_on("FALSE"));
  EXPECT_FALSE(asr_switch_on("false"));
  EXPECT_TRUE(asr_switch_on("00"));
  EXPECT_TRUE(asr_switch_on("no"));
  EXPECT_TRUE(asr_switch_on("off"));
  EXPECT_TRUE(asr_switch_on(nullptr));
}

// A companion started (or restarted, or adopted) after the idle limit has
// passed since the last request is not stopped at the next tick: its idle
// time counts from its start. Times are given, never waited for.
TEST(IdleStop, CountsFromTheLaterOfTheCompanionsStartAndItsLastRequest) {
  AsrSupervisorSnapshot r = AsrSupervisorSnapshot::fresh();
  r.phase = SupervisorPhase::kReady;
  r.last_activity_ms = 1'000'000;
  // The request lies 10 seconds after the companion's start, so the first rows count from the
  // request.
  const std::uint64_t request = 1'010'000;
  struct Case {
    std::uint64_t now;
    std::uint64_t limit;
    bool due;
  };
  // Times are in milliseconds and the limit in seconds: with 60, a stop is due at 60'000 but not
  // at 59'999. Limit 0 turns the stop off, and the largest possible limit must survive the
  // conversion without becoming due.
  const Case cases[] = {
      {request + 59'999, 60, false}, {request + 60'000, 60, true}, {request + 70'000, 0, false},
      {request - 5'000, 60, false},  // a clock that went back counts as no idle time
      {request + 70'000, std::numeric_limits<std::uint64_t>::max(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(idle_stop_due(r, request, c.now, c.limit), c.due) << c.now << " " << c.limit;
  // A start after the last request: the start counts.
  r.last_activity_ms = request + 70'000;
  // At 110'000 after the request only 40'000 have passed since the start, so the companion stays.
  // At 130'000 the start is 60'000 back and the limit is reached.
  EXPECT_FALSE(idle_stop_due(r, request, request + 110'000, 60));
  EXPECT_TRUE(idle_stop_due(r, request, request + 130'000, 60));
  // The idle time is far past the limit in these rows, so the phase alone prevents the stop.
  for (auto phase : {SupervisorPhase::kStopped, SupervisorPhase::kDegraded, SupervisorPhase::kWarming}) {
    r.phase = phase;
    EXPECT_FALSE(idle_stop_due(r, 0, request + 1'000'000, 60));
  }

  // Adopting a companion (as a spawn does) moves the start on, never back.
  SidecarHost host{nullptr, std::make_shared<BundledLaunchReportState>(), std::make_shared<AsrSupervisorState>(),
                   nullptr};
  (void)host.supervisor->record.with([](AsrSupervisorSnapshot& rec) { rec.last_activity_ms = 1; });
  // Read before the adoption, so that the recorded start can be compared without waiting or
  // assuming an exact clock value.
  const auto before = static_cast<std::uint64_t>(now_ms());
  supervisor_mark_adopted(host);
  const auto adopted = supervisor_snapshot(host);
  EXPECT_EQ(adopted.phase, SupervisorPhase::kReady);
  EXPECT_GE(adopted.last_activity_ms, before);
  // The request time 1 is ancient, so counting from it would stop the companion at once. Only the
  // adoption time explains why 40 seconds are too few and 60 enough.
  EXPECT_FALSE(idle_stop_due(adopted, 1, adopted.last_activity_ms + 40'000, 60));
  EXPECT_TRUE(idle_stop_due(adopted, 1, adopted.last_activity_ms + 60'000, 60));
}

TEST(LaunchReport, FollowsThePhaseAndErrorCode) {
  // Builds a fresh record and changes just the three members the report is derived from here, so
  // differences between the cases come from them.
  auto rec = [](SupervisorPhase p, ExecutableSource s, std::optional<std::string> code) {
    AsrSupervisorSnapshot r = AsrSupervisorSnapshot::fresh();
    r.phase = p;
    r.executable_source = s;
    r.last_error_code = std::move(code);
    return launch_report_from(r);
  };
  // The three values are joined with "or", so one failing expectation covers an untouched record:
  // not attempted, no success, no detail.
  auto idle = rec(SupervisorPhase::kIdle, ExecutableSource::kNone, std::nullopt);
  EXPECT_FALSE(idle.attempted || idle.success || idle.detail);
  auto ready = rec(SupervisorPhase::kReady, ExecutableSource::kBundledMedia, std::nullopt);
  EXPECT_TRUE(ready.attempted && ready.success);
  // An idle stop of a started companion still counts as a success.
  auto idle_stopped = rec(SupervisorPhase::kStopped, ExecutableSource::kBundledMedia, std::nullopt);
  EXPECT_TRUE(idle_stopped.attempted && idle_stopped.success);
  // Same phase as the case above, but with no executable source: the source is what tells a
  // companion that ran from one that was never started.
  auto never_started = rec(SupervisorPhase::kStopped, ExecutableSource::kNone, std::nullopt);
  EXPECT_FALSE(never_started.attempted);
  // An error code turns the stopped record from a success into "not attempted", but the detail
  // still explains the failed warm-up.
  auto stopped_warm_fail = rec(SupervisorPhase::kStopped, ExecutableSource::kBundledMedia, "asr_warmup_failed");
  EXPECT_FALSE(stopped_warm_fail.attempted);
  EXPECT_EQ(stopped_warm_fail.detail, "侧车预热失败（不影响空闲回收后的再次启动）。");
  // A degraded phase counts as an attempt even though no executable was chosen.
  auto foreign = rec(SupervisorPhase::kDegraded, ExecutableSource::kNone, "port_foreign");
  EXPECT_TRUE(foreign.attempted);
  EXPECT_FALSE(foreign.success);
  EXPECT_EQ(foreign.detail, "8741 端口被其他程序占用。");
  // A code without its own sentence is passed on as the detail, so it is not lost.
  EXPECT_EQ(rec(SupervisorPhase::kDegraded, ExecutableSource::kNone, "odd_code").detail, "odd_code");
}

TEST(SupervisorRecord, GenerationSaturatesAndChangesPublishTheReport) {
  SidecarHost host{nullptr, std::make_shared<BundledLaunchReportState>(), std::make_shared<AsrSupervisorState>(),
                   nullptr};
  (void)host.supervisor->record.with(
      [](AsrSupervisorSnapshot& r) { r.launch_generation = std::numeric_limits<std::uint64_t>::max(); });
  // A restart raises the generation, and at the maximum it stays there. Wrapping round to 0 would
  // make the newest launch look like the oldest.
  supervisor_begin_restart(host);
  auto s = supervisor_snapshot(host);
  EXPECT_EQ(s.launch_generation, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.phase, SupervisorPhase::kStopping);
  supervisor_mark_degraded(host, "spawn_failed");
  // The report is read from its own state, not from the record, so this shows that marking the
  // record degraded also published the report.
  auto report = bundled_launch_report_snapshot(*host.report);
  EXPECT_TRUE(report.attempted);
  EXPECT_EQ(report.detail, "无法启动内置侧车可执行文件。");
  // A stop without a child still ends stopped (and empties the token slot).
  local_token_slot_set("velto-x");
  sidecar_child_stop(host);
  EXPECT_EQ(supervisor_snapshot(host).phase, SupervisorPhase::kStopped);
  EXPECT_TRUE(sidecar_child_exited(host));
  // With the variable removed from this process, a token left in the slot would be the one thing
  // to show up in the next check.
  unsetenv("VELTO_LOCAL_TOKEN");
  EXPECT_FALSE(current_local_token());
}

// Writes a file of exactly the given size and creates its folders. The stream is a temporary, so
// the file is closed before the next statement looks at it. The content is filler and no execute
// permission is set: the rules tested here go by path and size.
void put_exe(const fs::path& p, std::size_t bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

TEST(CompanionFiles, CandidatesFollowSizeGpuAndForceRules) {
  test::TempDir t;
  const fs::path a = t / "a", b = t / "b", data = t / "data";
  // 1025 bytes is the smallest size tested that counts as an executable; the 1024-byte file below
  // marks the other side of the limit.
  put_exe(a / "bundled-asr/velto-asr-sidecar/velto-asr-sidecar", 1025);
  put_exe(a / "bundled-asr/velto-asr-sidecar-cuda/velto-asr-sidecar-cuda", 2000);
  put_exe(b / "bundled-asr/velto-asr-sidecar/velto-asr-sidecar", 1024);  // too small: missing
  put_exe(data / "bundled-asr/velto-asr-sidecar-cuda/velto-asr-sidecar-cuda", 5000);

  // The first member rules out the CUDA build and the second asks whether a GPU is present. In the
  // forced policy the probe says yes, so only the first member can remove that build.
  CandidatePolicy gpu{false, [] { return true; }};
  CandidatePolicy no_gpu{false, [] { return false; }};
  CandidatePolicy forced{true, [] { return true; }};
  const std::vector<fs::path> roots = {a, b, a};

  auto list = bundled_sidecar_executables(roots, gpu);
  ASSERT_EQ(list.size(), 2u);  // the repeated root adds nothing
  // With a GPU the CUDA build comes first, so it is tried before the plain one from the same root.
  EXPECT_EQ(list[0].filename(), "velto-asr-sidecar-cuda");
  EXPECT_EQ(list[1].filename(), "velto-asr-sidecar");
  EXPECT_EQ(bundled_sidecar_executables(roots, no_gpu).size(), 1u);
  EXPECT_EQ(bundled_sidecar_executables(roots, forced).size(), 1u);

  // The CUDA build in the data folder goes ahead of the two shipped ones, which makes three.
  // Forcing removes both CUDA builds and leaves the plain executable.
  auto launch = sidecar_launch_candidates(roots, data, gpu);
  ASSERT_EQ(launch.size(), 3u);
  EXPECT_TRUE(same_path(launch[0], data / "bundled-asr/velto-asr-sidecar-cuda/velto-asr-sidecar-cuda"));
  EXPECT_EQ(sidecar_launch_candidates(roots, data, forced).size(), 1u);

  // Only the CUDA build shipped, no GPU: nothing available, the build exists.
  const std::vector<fs::path> cuda_only = {t / "c"};
  put_exe(t / "c/bundled-asr/velto-asr-sidecar-cuda/velto-asr-sidecar-cuda", 1025);
  EXPECT_FALSE(bundled_sidecar_available(cuda_only, no_gpu));
  // These two lookups take no policy: they tell whether the build exists, not whether it may be
  // launched.
  EXPECT_TRUE(find_cuda_sidecar_executable(cuda_only).has_value());
  EXPECT_TRUE(cuda_sidecar_exe_exists(data));
  EXPECT_EQ(cuda_sidecar_staging_dir(data), data / "bundled-asr/cuda-sidecar/staging");

  // Doubled and trailing slashes are ignored and a backslash counts as a separator, but letter
  // case still matters.
  EXPECT_TRUE(same_path("/x/y/", "/x//y"));
  EXPECT_TRUE(same_path("/x\\y", "/x/y"));
  EXPECT_FALSE(same_path("/x/Y", "/x/y"));
}

TEST(CompanionEnv, ModelEnvironmentReplacesInheritedValues) {
  test::TempDir t;
  core::ProcessOptions child;
  // Seeds a value that must be replaced. Appending a second HF_HOME would leave it to the child
  // which of the two it reads.
  child.env = {{"HF_HOME", "/elsewhere"}};
  const fs::path models = t / "models";
  sidecar_model_env(child, models, std::string("  org/model  "), "EN");
  // Walks the whole list instead of stopping at the first match, so a key that was set twice fails
  // the test.
  auto get = [&](const std::string& k) -> std::optional<std::string> {
    std::optional<std::string> v;
    for (const auto& [key, value] : child.env) {
      if (key == k) {
        EXPECT_FALSE(v.has_value()) << k << " set twice";
        v = value;
      }
    }
    return v;
  };
  EXPECT_EQ(get("HF_HOME"), (models / "huggingface").string());
  EXPECT_EQ(get("MODELSCOPE_CACHE"), (models / "modelscope").string());
  EXPECT_EQ(get("VELTO_FUNASR_MODEL"), "org/model");
  // The language given was "EN", so this value is not simply passed through.
  EXPECT_EQ(get("VELTO_FUNASR_LANGUAGE"), "zh");
  // Building the environment also creates the cache folder on disk.
  EXPECT_TRUE(fs::is_directory(models / "modelscope"));

  core::ProcessOptions blank;
  sidecar_model_env(blank, models, std::string("   "), "yue");
  bool has_model = false;
  // A blank model id must leave the variable out altogether, not set it to an empty text.
  for (const auto& [k, v] : blank.env) has_model = has_model || k == "VELTO_FUNASR_MODEL";
  EXPECT_FALSE(has_model);

  const auto paths = get_asr_runtime_paths(t / "d");
  EXPECT_EQ(paths.modelscope_cache, (t / "d/models/modelscope").string());
  // Unlike sidecar_model_env, asking for the paths creates nothing.
  EXPECT_FALSE(fs::exists(t / "d"));
}

TEST(PortProbe, ClassifiesReplies) {
  // A body that is not JSON makes the port foreign, and the HTTP status is kept for the message.
  auto html = classify_port_reply(404, "<html>nope</html>");
  EXPECT_EQ(html.status, PortStatus::kForeign);
  EXPECT_EQ(html.http_status, 404);
  EXPECT_EQ(html.detail, "8741 有服务响应，但不是 velto-asr /health JSON（HTTP 404）。请先结束占用该端口的其他进程。");
  auto other = classify_port_reply(200, R"({"service":"other"})");
  EXPECT_EQ(other.detail, "8741 已被其他服务占用（service=other，HTTP 200）。内置侧车无法同端口启动。");
  // A JSON reply without a service name is foreign too, with a placeholder word in the message.
  EXPECT_EQ(classify_port_reply(200, "{}").detail, "8741 已被其他服务占用（service=未知，HTTP 200）。内置侧车无法同端口启动。");
  // Identity decides, not the status: a 503 from velto-asr is still ours and needs no detail.
  auto ours = classify_port_reply(503, R"({"service":"velto-asr","status":"ok"})");
  EXPECT_EQ(ours.status, PortStatus::kVeltoAsr);
  EXPECT_FALSE(ours.detail);

  // The catalogue entry is null and still counts, so its key only has to be present. Without it,
  // the directory is judged out of date.
  EXPECT_TRUE(endpoint_directory_current(Json::parse(
      R"({"local_asr_model_catalog":null,"prepare_cancel":"/v1/models/prepare-cancel","transcribe_async":"/v1/transcribe/async"})")));
  EXPECT_FALSE(endpoint_directory_current(
      Json::parse(R"({"prepare_cancel":"/v1/models/prepare-cancel","transcribe_async":"/v1/transcribe/async"})")));
  // Only a JSON true marks a running job as stale; the string "true" leaves it running.
  EXPECT_FALSE(prepare_status_is_running(Json::parse(R"({"phase":"running","stale":true})")));
  EXPECT_TRUE(prepare_status_is_running(Json::parse(R"({"phase":"running","stale":"true"})")));
}

}  // namespace
}  // namespace velto::asr
