/*
 * Runs the companion on port 8741: it picks an executable, starts it with a fresh token, waits for
 * /health, then warms it up, watches it and stops it when idle. The shared state hangs off
 * SidecarHost (child slot, supervisor record, launch report, app state), and the functions cope
 * with a part being absent. Record updates go through change_record, which by default also derives
 * the launch report. Launches that may start a process run under g_launch_lock, which
 * launch_bundled_sidecar expects its caller to hold. Warm-up and watchdog work on detached
 * threads, each with its own copy of the host.
 */
#include "asr/supervisor.h"

#include "asr/activity.h"
#include "asr/asr_prefs.h"
#include "asr/companion_files.h"
#include "asr/local_token.h"
#include "asr/probes.h"
#include "asr/readiness.h"
#include "asr/sidecar_env.h"
#include "core/build_info.h"
#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "core/time.h"
#include "core/uuid.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

namespace velto::asr {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Serialises launch and restart. It is not recursive: code that already holds it must call
// launch_bundled_sidecar, because the _locked variant would deadlock.
std::mutex g_launch_lock;
// True while the warm-up request is running. supervisor_health_check reads it, so a companion too
// busy loading to answer /health is not declared lost.
std::atomic<bool> g_warmup_in_flight{false};

// 180 rounds of 250 ms give a candidate 45 s of pauses, plus whatever the health requests
// themselves take.
constexpr int kHealthRounds = 180;
constexpr auto kHealthPause = 250ms;
constexpr auto kPortClearPause = 300ms;
// How long a killed child may take to be reaped before it is detached.
constexpr auto kDiscardWait = 5s;
// A companion gets this long to end on SIGTERM before SIGKILL.
constexpr auto kChildStopGrace = 2s;

std::uint64_t now_u64() {
  const auto n = now_ms();
  // A clock value of zero or below becomes 0; cast directly, a negative one would turn into a huge
  // time and upset the idle arithmetic.
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

void log_line(const SidecarHost& host, std::string_view message) {
  if (auto root = host.data_root()) core::append_desktop_log(*root, message);
}

void console(std::string_view line) {
  std::fprintf(stderr, "[velto-asr-sidecar] %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

bool skip_bundled_env() {
  const char* v = std::getenv("VELTO_SKIP_BUNDLED_ASR");
  return v != nullptr && std::string_view(v) == "1";
}

void store_bundled_launch_report(const SidecarHost& host, const BundledAsrLaunchReport& report) {
  if (!host.report) return;
  (void)host.report->report.with([&](BundledAsrLaunchReport& r) { r = report; });
}

// Applies a change to the record; `publish` refreshes the launch report
// while the record's lock is still held.
template <typename Fn>
void change_record(const SidecarHost& host, Fn&& fn, bool touch = true, bool publish = true) {
  // Without a supervisor state the change is dropped, and the launch report is not refreshed
  // either.
  if (!host.supervisor) return;
  (void)host.supervisor->record.with([&](AsrSupervisorSnapshot& r) {
    fn(r);
    if (touch) r.last_transition_ms = now_u64();
    // Here the report's lock is taken inside the record's lock. Code that nests them the other way
    // round could deadlock with this.
    if (publish) store_bundled_launch_report(host, launch_report_from(r));
  });
}

std::string file_name_text(const fs::path& p) {
  const std::string name = p.filename().string();
  // A path ending in a slash has no file name, so the whole path is shown instead of an empty
  // text.
  return text::to_valid_utf8(name.empty() ? p.string() : name);
}

bool health_is_ours() { return companion_health().has_value(); }

}  // namespace

std::optional<fs::path> SidecarHost::data_root() const {
  if (app_state) return app_state->app_data_root;
  return std::nullopt;
}

SidecarHost make_sidecar_host(const core::StateRegistry& states) {
  return SidecarHost{states.find<SidecarChildState>(), states.find<BundledLaunchReportState>(),
                     states.find<AsrSupervisorState>(), states.find<core::AppState>()};
}

// ---- record ----------------------------------------------------------------

std::string launch_error_detail(std::string_view code) {
  if (code == "health_lost") return "侧车曾就绪但后续 /health 不可用。";
  if (code == "port_foreign") return "8741 端口被其他程序占用。";
  if (code == "spawn_failed") return "无法启动内置侧车可执行文件。";
  if (code == "health_timeout") {
    return "已尝试启动安装包内的推理侧车，但在等待时间内未收到 /health 成功响应（若同时存在 CUDA 与 CPU "
           "包，可能均已失败）。请确认本机 8741 端口未被其他 velto-asr 占用；可设置 VELTO_SKIP_BUNDLED_ASR=1 后手动启动 "
           "ASR，或使用「导出诊断包」查看更多信息。";
  }
  if (code == "asr_warmup_failed") return "侧车预热失败（不影响空闲回收后的再次启动）。";
  // Unknown codes are shown as they are, so a new code is visible even before it gets a text here.
  return std::string(code);
}

// Derives the report purely from the record, so the two cannot drift apart as long as changes are
// published.
BundledAsrLaunchReport launch_report_from(const AsrSupervisorSnapshot& r) {
  BundledAsrLaunchReport out;
  switch (r.phase) {
    case SupervisorPhase::kIdle:
    case SupervisorPhase::kUnmanaged:
    case SupervisorPhase::kProbing:
      break;
    case SupervisorPhase::kReady:
      out.attempted = out.success = true;
      break;
    case SupervisorPhase::kStopped:
      // A companion that ran and was stopped without an error, for instance by the idle stop,
      // still counts as a successful launch. With an error code, or with no executable ever
      // recorded, both flags are false.
      out.attempted = out.success = !r.last_error_code && r.executable_source != ExecutableSource::kNone;
      break;
    case SupervisorPhase::kStopping:
    case SupervisorPhase::kSpawning:
    case SupervisorPhase::kWarming:
    case SupervisorPhase::kDegraded:
      out.attempted = true;
      break;
  }
  // The detail does not depend on the phase: a failed warm-up leaves kReady, giving success
  // together with a detail text.
  if (r.last_error_code) out.detail = launch_error_detail(*r.last_error_code);
  return out;
}

void supervisor_set_phase(const SidecarHost& host, SupervisorPhase phase) {
  change_record(host, [&](AsrSupervisorSnapshot& r) { r.phase = phase; });
}

void supervisor_mark_warming(const SidecarHost& host, const fs::path& exe) {
  change_record(host, [&](AsrSupervisorSnapshot& r) {
    r.phase = SupervisorPhase::kWarming;
    const std::string name = exe.filename().string();
    // A path without a file name clears the field, so the previous candidate's name does not
    // linger.
    if (name.empty()) {
      r.active_executable.reset();
    } else {
      r.active_executable = text::to_valid_utf8(name);
    }
  });
}

// Called once a started child has answered /health. It works out where the executable came from,
// then records phase, pid and flags in a single change, so readers do not see a half-updated
// record.
void supervisor_mark_ready_managed(const SidecarHost& host, const fs::path& exe,
                                   const std::optional<fs::path>& data_root, std::optional<std::uint32_t> pid) {
  ExecutableSource source = ExecutableSource::kBundledMedia;
  if (data_root) {
    if (auto runtime = ready_local_runtime_executable(*data_root)) {
      bool inside = same_path(exe, *runtime);
      if (!inside) {
        // The paths may differ through symbolic links, so both are resolved and the executable
        // also counts as installed when it lies in the runtime's folder. If either cannot be
        // resolved, the source stays kBundledMedia.
        auto ce = core::canonical_path(exe);
        auto cr = core::canonical_path(*runtime);
        inside = ce && cr && core::path_is_within(*ce, cr->parent_path());
      }
      if (inside) source = ExecutableSource::kLrcInstalled;
    }
  }
  // The two tests ask the companion; done before the record is locked.
  const bool fresh = companion_endpoints_current();
  const bool token = current_local_token().has_value();
  change_record(host, [&](AsrSupervisorSnapshot& r) {
    r.phase = SupervisorPhase::kReady;
    r.executable_source = source;
    r.managed_child_pid = pid;
    r.health_fresh = fresh;
    r.local_token_managed = token;
    r.active_executable = file_name_text(exe);
    r.last_error_code.reset();
    // The idle time of a companion counts from its start.
    r.last_activity_ms = std::max(r.last_activity_ms, now_u64());
  });
}

void supervisor_mark_adopted(const SidecarHost& host) {
  const bool fresh = companion_endpoints_current();
  const bool token = current_local_token().has_value();
  change_record(host, [&](AsrSupervisorSnapshot& r) {
    r.phase = SupervisorPhase::kReady;
    r.executable_source = ExecutableSource::kExternalListener;
    // An adopted listener is not a child of this process, so a pid left from an earlier launch
    // must not remain.
    r.managed_child_pid.reset();
    r.health_fresh = fresh;
    r.local_token_managed = token;
    r.last_error_code.reset();
    // Adoption starts the idle count afresh, otherwise the next watchdog tick could stop the
    // companion for idleness from before. The maximum keeps the time from going backwards.
    r.last_activity_ms = std::max(r.last_activity_ms, now_u64());
  });
}

// In this phase the watchdog neither marks the companion as lost nor stops it for idleness, since
// both act only on kReady.
void supervisor_mark_unmanaged(const SidecarHost& host) {
  change_record(host, [&](AsrSupervisorSnapshot& r) {
    r.phase = SupervisorPhase::kUnmanaged;
    r.executable_source = ExecutableSource::kDevSource;
  });
}

// The code matters beyond its text: supervisor_health_check brings only "health_lost" back to
// kReady by itself; other codes wait for a new launch.
void supervisor_mark_degraded(const SidecarHost& host, std::string_view code) {
  change_record(host, [&](AsrSupervisorSnapshot& r) {
    r.phase = SupervisorPhase::kDegraded;
    r.last_error_code = std::string(code);
  });
}

// Leaves the phase alone, so a ready companion stays ready after a failed warm-up.
void supervisor_set_error_code(const SidecarHost& host, std::string_view code) {
  change_record(host, [&](AsrSupervisorSnapshot& r) { r.last_error_code = std::string(code); });
}

void supervisor_begin_restart(const SidecarHost& host) {
  change_record(host, [&](AsrSupervisorSnapshot& r) {
    // The generation stops at its maximum rather than wrapping to 0, which could make a new launch
    // look older than an earlier one.
    if (r.launch_generation != std::numeric_limits<std::uint64_t>::max()) ++r.launch_generation;
    r.phase = SupervisorPhase::kStopping;
    // The new process has loaded nothing yet; with the flag left set, start_sidecar_warmup would
    // skip it.
    r.warmup_completed = false;
  });
}

void supervisor_mark_warmup_completed(const SidecarHost& host) {
  // Not published, because launch_report_from does not read this field.
  change_record(host, [&](AsrSupervisorSnapshot& r) { r.warmup_completed = true; }, true, false);
}

// Runs on watchdog ticks, so it leaves last_transition_ms alone; otherwise that time would show
// the last tick and not the last change. Both questions are asked before the record is locked, so
// a slow companion does not hold up readers.
void supervisor_refresh_flags(const SidecarHost& host) {
  const bool fresh = companion_endpoints_current();
  const bool token = current_local_token().has_value();
  change_record(
      host,
      [&](AsrSupervisorSnapshot& r) {
        r.health_fresh = fresh;
        r.local_token_managed = token;
      },
      false, false);
}

AsrSupervisorSnapshot supervisor_snapshot(const SidecarHost& host) {
  if (!host.supervisor) return AsrSupervisorSnapshot::fresh();
  auto copy = host.supervisor->record.with([](AsrSupervisorSnapshot& r) { return r; });
  return copy ? *copy : AsrSupervisorSnapshot::fresh();
}

AsrSupervisorSnapshot asr_supervisor_snapshot(AsrSupervisorState& state) {
  auto copy = state.record.with([](AsrSupervisorSnapshot& r) { return r; });
  if (copy) return *copy;
  // The normal access gave nothing, so the record is replaced by a fresh one in place, and the
  // caller gets that same value.
  return state.record.with_even_if_poisoned([](AsrSupervisorSnapshot& r) {
    r = AsrSupervisorSnapshot::fresh();
    return r;
  });
}

BundledAsrLaunchReport bundled_launch_report_snapshot(BundledLaunchReportState& state) {
  auto copy = state.report.with([](BundledAsrLaunchReport& r) { return r; });
  return copy ? *copy : BundledAsrLaunchReport{};
}

// Fills in only what it learns: a failed request, a non-2xx status or an unreadable document
// leaves the prepare fields as they were.
void prepare_status_snapshot(AsrSupervisorSnapshot& record) {
  const std::string phase = local_runtime_job_phase();
  // "idle" and "installed" mean that no installation is going on, so they are not reported as a
  // phase.
  if (!phase.empty() && phase != "idle" && phase != "installed") record.lrc_install_phase = phase;
  // With the token: a caller without it is not told the job's id.
  net::http::Request req;
  req.url = std::string(kCompanionBaseUrl) + "/v1/models/prepare-status";
  with_local_token_header(req);
  auto res = net::http::blocking_get_client().send(req);
  if (!res || !res->success()) return;
  const auto doc = core::parse_json(res->body);
  if (!doc || !doc->is_object()) return;
  if (doc->contains("phase") && (*doc)["phase"].is_string()) {
    const std::string p = (*doc)["phase"].get<std::string>();
    if (p == "running") {
      // The stale mark counts only for a running job, which is then reported as "stale" instead of
      // "running".
      const bool stale = doc->contains("stale") && (*doc)["stale"].is_boolean() && (*doc)["stale"].get<bool>();
      record.prepare_phase = stale ? "stale" : "running";
    } else if (!p.empty() && p != "idle") {
      record.prepare_phase = p;
    }
  }
  if (doc->contains("job_id") && (*doc)["job_id"].is_string() && !(*doc)["job_id"].get<std::string>().empty()) {
    record.prepare_job_id = (*doc)["job_id"].get<std::string>();
  }
}

// ---- child -------------------------------------------------------------------

void sidecar_child_stop(const SidecarHost& host) {
  // Published before the slot is locked, so observers see kStopping during the up to 2 s that the
  // child may take to end.
  supervisor_set_phase(host, SupervisorPhase::kStopping);
  if (!host.child) {
    local_token_slot_set(std::nullopt);
    supervisor_set_phase(host, SupervisorPhase::kStopped);
    return;
  }
  auto done = host.child->child.with([&](std::optional<SidecarChild>& slot) {
    if (slot) {
      // The child is taken out of the slot first, so the slot is already empty when the process is
      // ended.
      SidecarChild c = std::move(*slot);
      slot.reset();
      c.process.terminate(kChildStopGrace);
    }
    // Token and phase change while the slot is still locked, so a launch cannot store a new child
    // in between and have its token wiped.
    local_token_slot_set(std::nullopt);
    supervisor_set_phase(host, SupervisorPhase::kStopped);
  });
  // The slot could not be entered, but the token must still go, or later requests would carry one
  // that belongs to no known child.
  if (!done) local_token_slot_set(std::nullopt);
}

void sidecar_close_for_exit(const SidecarHost& host) {
  // The flag must be set before the stop locks the slot. A launch that stored its child earlier
  // has it stopped here; one that arrives later sees the flag and drops its child.
  if (host.child) host.child->closed.store(true);
  sidecar_child_stop(host);
}

// Used for a candidate that failed, so it kills at once without a grace period and leaves the
// phase alone, since the launch goes on to the next candidate.
void discard_sidecar_child(const SidecarHost& host) {
  if (host.child) {
    (void)host.child->child.with([](std::optional<SidecarChild>& slot) {
      if (!slot) return;
      SidecarChild c = std::move(*slot);
      slot.reset();
      c.process.signal(SIGKILL);
      // A process not reaped within the wait is let go, so that the launch cannot hang on it.
      if (!c.process.wait_for(kDiscardWait)) c.process.detach();
    });
  }
  local_token_slot_set(std::nullopt);
}

// Also reaps: an ended child is logged and its slot emptied, so a second call answers true without
// logging again. An empty slot or an absent state counts as exited, which ends the health wait
// when another thread has stopped the child.
bool sidecar_child_exited(const SidecarHost& host) {
  if (!host.child) return true;
  auto r = host.child->child.with([&](std::optional<SidecarChild>& slot) {
    if (!slot) return true;
    auto status = slot->process.try_wait();
    if (!status) return false;
    log_line(host, "ERROR bundled_sidecar_exited_before_health status=" + core::describe_wait_status(*status));
    slot.reset();
    return true;
  });
  return r ? *r : true;
}

// Quiet counterpart of sidecar_child_exited: it clears an ended child without a log line, and a
// running one stays.
void reap_exited_sidecar_child(const SidecarHost& host) {
  if (!host.child) return;
  (void)host.child->child.with([](std::optional<SidecarChild>& slot) {
    if (slot && slot->process.try_wait()) slot.reset();
  });
}

std::optional<std::uint32_t> sidecar_child_pid(const SidecarHost& host) {
  if (!host.child) return std::nullopt;
  auto r = host.child->child.with([](std::optional<SidecarChild>& slot) -> std::optional<std::uint32_t> {
    if (!slot) return std::nullopt;
    return static_cast<std::uint32_t>(slot->process.pid());
  });
  return r ? *r : std::nullopt;
}

// Takes the listener system as a parameter, so the logic can run against a substitute for /proc.
// Success means the sweep completed, not that the port is free: listeners of other users are
// skipped and only logged.
std::expected<void, std::string> kill_loopback_asr_listeners(int port, const std::optional<fs::path>& data_root,
                                                            platform::PortListenerSystem& system) {
  auto done = platform::end_port_listeners(system, port, 400ms);
  if (!done) return std::unexpected(fmt::format("无法通过 /proc 清理 {} 端口：{}", port, done.error()));
  if (data_root && (!done->terminated.empty() || !done->skipped.empty())) {
    core::append_desktop_log(*data_root, fmt::format("INFO bundled_sidecar_listeners_ended port={} terminated={} "
                                                     "killed={} left_to_other_users={}",
                                                     port, fmt::join(done->terminated, ","),
                                                     fmt::join(done->killed, ","), fmt::join(done->skipped, ",")));
  }
  // A short extra pause after the sweep, before the caller tries the port again.
  system.sleep_for(100ms);
  return {};
}

std::expected<void, std::string> kill_loopback_asr_listeners(int port, const std::optional<fs::path>& data_root) {
  // Tested before the real /proc access is created, so a test run cannot end a process on the
  // machine.
  if (companion_supervision_disabled()) {
    return std::unexpected(fmt::format("已设置 VELTO_TEST_NO_COMPANION=1，不清理 {} 端口。", port));
  }
  platform::ProcPortListeners system;
  return kill_loopback_asr_listeners(port, data_root, system);
}

// ---- launch ----------------------------------------------------------------

bool companion_supervision_disabled() {
  const char* v = std::getenv("VELTO_TEST_NO_COMPANION");
  return v != nullptr && std::string_view(v) == "1";
}

std::string new_local_token() { return "velto-" + new_uuid_v4(); }

namespace {

enum class CandidateOutcome { kHealthy, kUnhealthy };

// Starts one executable and waits until it proves to be a healthy, current companion. On success
// the child sits in the slot, the record says ready and warm-up has begun. On failure no child of
// this attempt is kept, and the caller may try the next one.
CandidateOutcome try_candidate(const SidecarHost& host, const fs::path& exe) {
  console("trying bundled executable: " + exe.string());
  supervisor_mark_warming(host, exe);
  const fs::path dir = exe.has_parent_path() ? exe.parent_path() : fs::path(".");
  const std::string token = new_local_token();
  // The slot gets the token before the process exists, so there is no moment when the child
  // listens with a token the slot does not know.
  local_token_slot_set(token);

  core::ProcessOptions child;
  // The child starts in its own folder: a relative path would no longer name it.
  std::error_code abs_ec;
  const fs::path program = fs::absolute(exe, abs_ec);
  child.argv = {abs_ec ? exe.string() : program.string()};
  child.cwd = dir;
  set_child_env(child, "ASR_HOST", "127.0.0.1");
  set_child_env(child, "ASR_PORT", "8741");
  set_child_env(child, "VELTO_LOCAL_TOKEN", token);
  std::error_code ec;
  const fs::path internal = fs::absolute(dir / "_internal", ec);
  // A bundle may ship its helpers in _internal; putting that folder first makes them win over
  // installed ones. With PATH=/usr/bin and the executable in /opt/x, the child gets
  // /opt/x/_internal:/usr/bin.
  if (fs::is_directory(internal, ec)) {
    const char* path = std::getenv("PATH");
    set_child_env(child, "PATH",
                  path != nullptr && *path != '\0' ? internal.string() + ":" + path : internal.string());
  }
  // Added last, so the preferences replace inherited model variables. Without app state there is
  // no models root, and the child keeps what it inherits.
  if (auto root = host.data_root()) {
    sidecar_model_env(child, models_root(*root), get_local_asr_hub_model_pref(*root),
                      get_local_asr_recognition_language_pref(*root));
  }
  log_line(host, "INFO bundled_sidecar_spawn " + exe.string());
  auto started = core::ChildProcess::start(child);
  if (!started) {
    console("spawn failed for " + exe.string() + ": " + started.error());
    log_line(host, "ERROR bundled_sidecar_spawn_failed " + exe.string() + " " + started.error());
    return CandidateOutcome::kUnhealthy;
  }

  reap_exited_sidecar_child(host);
  bool stored = false;
  if (host.child) {
    auto r = host.child->child.with([&](std::optional<SidecarChild>& slot) {
      // Checked under the slot's lock, which the exit's stop takes after
      // setting the flag: either the exit sees this child or it is not kept.
      if (host.child->closed.load()) return false;
      // The slot holds one child. A process still in it is ended first, otherwise overwriting the
      // slot would lose the handle needed to stop it.
      if (slot) {
        slot->process.signal(SIGKILL);
        if (!slot->process.wait_for(kDiscardWait)) slot->process.detach();
      }
      slot.emplace(SidecarChild{std::move(*started)});
      return true;
    });
    // A slot that could not be entered counts as not stored, just like a closed one.
    stored = r.value_or(false);
  }
  if (!stored) {
    // The process was not moved into the slot, so it is still owned here and must be killed and
    // reaped; nothing else could stop it later.
    if (started->pid() > 0) {
      started->signal(SIGKILL);
      started->wait();
    }
    if (host.child && host.child->closed.load()) {
      log_line(host, "INFO bundled_sidecar_spawn_dropped_at_exit");
    } else {
      log_line(host, "ERROR bundled_sidecar_state_missing");
    }
  } else {
    for (int round = 0; round < kHealthRounds; ++round) {
      std::this_thread::sleep_for(kHealthPause);
      // Tested before /health, so that once the child has ended, an answer from some other
      // listener is not credited to it.
      if (sidecar_child_exited(host)) break;
      if (!health_is_ours()) continue;
      // Healthy but without the current endpoints means an outdated build. Waiting longer would
      // not change that, so it is discarded at once.
      if (!companion_endpoints_current()) {
        log_line(host, "WARN bundled_sidecar_spawn_stale_build");
        discard_sidecar_child(host);
        break;
      }
      // Asked again because /health may have been answered by another companion while this child
      // ended, for example because the port was taken.
      if (sidecar_child_exited(host)) {
        log_line(host, "ERROR bundled_sidecar_exited_after_health");
        break;
      }
      console("started bundled ASR at " + std::string(kCompanionHealthUrl));
      log_line(host, "INFO bundled_sidecar_health_ok");
      supervisor_mark_ready_managed(host, exe, host.data_root(), sidecar_child_pid(host));
      start_sidecar_warmup(host);
      return CandidateOutcome::kHealthy;
    }
    if (host.child) {
      // Still held after all rounds: the wait ran out.
      const bool held = host.child->child.with([](std::optional<SidecarChild>& s) { return s.has_value(); })
                            .value_or(false);
      // An outdated or ended child has already left the slot, so the timeout is logged only for
      // one that is still running.
      if (held && !sidecar_child_exited(host)) {
        discard_sidecar_child(host);
        log_line(host, "ERROR bundled_sidecar_health_timeout");
      }
    }
  }
  console(exe.string() + " did not become healthy in time; trying next candidate if any.");
  log_line(host, "ERROR bundled_sidecar_candidate_unhealthy " + exe.string());
  return CandidateOutcome::kUnhealthy;
}

}  // namespace

// The full launch decision; hold g_launch_lock when calling it if a process may be started. The
// result is not returned but left in the supervisor record.
void launch_bundled_sidecar(const SidecarHost& host) {
  if (companion_supervision_disabled()) {
    log_line(host, "INFO bundled_sidecar_disabled_for_tests");
    supervisor_mark_unmanaged(host);
    return;
  }
  supervisor_set_phase(host, SupervisorPhase::kProbing);
  if (skip_bundled_env()) {
    log_line(host, "INFO bundled_sidecar_skip_env");
    if (health_is_ours() && companion_endpoints_current()) {
      // A companion that demands a token not held here would be of no use, so it is left unmanaged
      // instead of adopted.
      if (companion_requires_token() && !current_local_token()) {
        log_line(host, "WARN bundled_sidecar_skip_token_mismatch");
        supervisor_mark_unmanaged(host);
      } else {
        log_line(host, "INFO bundled_sidecar_skip_adopt_healthy");
        supervisor_mark_adopted(host);
        start_sidecar_warmup(host);
      }
    } else {
      supervisor_mark_unmanaged(host);
    }
    return;
  }

  // Clears a child that has already ended, so the steps below do not mistake it for a running one.
  reap_exited_sidecar_child(host);
  const auto candidates =
      sidecar_launch_candidates(core::resource_roots(), host.data_root(), CandidatePolicy::from_process());
  if (candidates.empty()) {
    log_line(host, "INFO bundled_sidecar_missing");
    supervisor_mark_degraded(host, "spawn_failed");
    return;
  }

  const bool connected = tcp_connects(8741, 250ms);
  // Something accepts connections but does not answer as the companion. It belongs to someone
  // else, so it is left alone and the launch gives up.
  if (connected && !health_is_ours()) {
    log_line(host, "WARN bundled_sidecar_port_foreign_skip");
    supervisor_mark_degraded(host, "port_foreign");
    return;
  }
  // Set when the companion found is ours but unusable: outdated endpoints, or a token that is not
  // known here. Otherwise a healthy companion is adopted and nothing is started.
  bool clear_port = false;
  if (health_is_ours()) {
    if (!companion_endpoints_current()) {
      log_line(host, "INFO bundled_sidecar_stale_refresh");
      clear_port = true;
    } else if (companion_requires_token() && !current_local_token()) {
      log_line(host, "INFO bundled_sidecar_token_mismatch_refresh");
      clear_port = true;
    } else {
      console(std::string(kCompanionHealthUrl) + " already healthy; skip bundled start.");
      log_line(host, "INFO bundled_sidecar_already_healthy");
      supervisor_mark_adopted(host);
      start_sidecar_warmup(host);
      return;
    }
  }
  if (clear_port) {
    supervisor_set_phase(host, SupervisorPhase::kStopping);
    // The own child goes first, with its grace period; the sweep after it catches companions that
    // this process did not start.
    sidecar_child_stop(host);
    if (auto r = kill_loopback_asr_listeners(8741, host.data_root()); r) {
      log_line(host, "INFO bundled_sidecar_stale_killed");
    } else {
      // Not fatal: the candidates are still tried, and if the port is in fact blocked, their
      // health checks decide.
      log_line(host, "WARN bundled_sidecar_stale_kill_failed " + r.error());
    }
    // Gives the system time to release the port before a new child binds it.
    std::this_thread::sleep_for(kPortClearPause);
  }

  supervisor_set_phase(host, SupervisorPhase::kSpawning);
  // The list order is the preference, and the first healthy candidate ends the search.
  for (const auto& exe : candidates) {
    // One candidate can take 45 s or more, so the exit flag is tested before each of them.
    if (host.child && host.child->closed.load()) return;
    if (try_candidate(host, exe) == CandidateOutcome::kHealthy) return;
  }
  supervisor_mark_degraded(host, "health_timeout");
  console("bundled ASR did not become healthy. Set VELTO_SKIP_BUNDLED_ASR=1 to skip, VELTO_FORCE_BUNDLED_ASR_CPU=1 "
          "to avoid CUDA bundle, or rebuild the companion (cmake --build build --target velto-asr-sidecar).");
  log_line(host, "ERROR bundled_sidecar_all_candidates_failed");
  // Each attempt put its own token into the slot; the last one now belongs to no running child.
  local_token_slot_set(std::nullopt);
}

void launch_bundled_sidecar_locked(const SidecarHost& host) {
  std::lock_guard lock(g_launch_lock);
  launch_bundled_sidecar(host);
}

void startup_sidecar_task(const SidecarHost& host) {
  // With supervision disabled the call only records the unmanaged state, so it runs in place and
  // no watchdog is started.
  if (companion_supervision_disabled()) {
    launch_bundled_sidecar(host);
    return;
  }
  // The thread holds a copy of the host, so it does not depend on the caller's object. It keeps
  // the health wait away from start-up.
  std::thread([host] {
    try {
      launch_bundled_sidecar_locked(host);
    } catch (...) {
    }
    // Started after the first launch has finished, even if that threw, so no tick interferes with
    // it.
    start_sidecar_watchdog(host);
  }).detach();
}

void restart_bundled_sidecar(const SidecarHost& host) {
  std::lock_guard lock(g_launch_lock);
  if (skip_bundled_env() || companion_supervision_disabled()) {
    log_line(host, "INFO bundled_sidecar_skip_env_restart");
    return;
  }
  supervisor_begin_restart(host);
  // The port is examined before anything is stopped. If a foreign program holds it, the restart is
  // refused and the current child is left as it is, since a new one could not bind the port.
  const bool connected = tcp_connects(8741, 250ms);
  const bool ours = connected && health_is_ours();
  if (!connected || ours) {
    sidecar_child_stop(host);
    // Something of ours was listening before the stop. It may not have been the own child, so
    // remaining listeners are cleared too. With nothing listening, both sweep and pause are
    // skipped.
    if (connected && ours) {
      if (auto r = kill_loopback_asr_listeners(8741, host.data_root()); r) {
        log_line(host, "INFO bundled_sidecar_killed_listeners");
      } else {
        log_line(host, "WARN bundled_sidecar_kill_listeners_failed " + r.error());
      }
      std::this_thread::sleep_for(kPortClearPause);
    }
    // The lock is already held here, hence the variant that does not take it.
    launch_bundled_sidecar(host);
  } else {
    log_line(host, "WARN bundled_sidecar_port_foreign_restart_blocked");
    supervisor_mark_degraded(host, "port_foreign");
  }
}

std::expected<void, std::string> retry_bundled_sidecar(const SidecarHost& host) {
  if (skip_bundled_env()) {
    // Locked only in this branch; restart_bundled_sidecar takes the same lock itself, so holding
    // it across both would deadlock.
    std::lock_guard lock(g_launch_lock);
    return launch_source_tree_sidecar(host);
  }
  restart_bundled_sidecar(host);
  // Says only that the attempt is over. Whether the companion came up has to be read from the
  // supervisor record.
  return {};
}

// ---- warm-up, watchdog -------------------------------------------------------

bool asr_switch_on(const char* value) {
  // On unless switched off: unset, empty or "no" all mean on; only "0" and "false" in any letter
  // case mean off.
  if (value == nullptr) return true;
  const std::string_view v = value;
  return !(v == "0" || text::ascii_iequals(v, "false"));
}

namespace {

// Accepts digits with at most one leading plus: "+30" gives 30, while "30s", "-5", " 30" and a
// lone "+" give nothing, so the caller's default applies.
std::optional<std::uint64_t> parse_seconds(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view v = value;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently and turn a huge
    // number into a small one.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

std::uint64_t watchdog_period_sec(const char* value) {
  const auto n = parse_seconds(value);
  if (!n) return 30;
  // At least 5 s between ticks: "0" and "5" give 5, "6" gives 6. An unset or unreadable value
  // gives 30.
  return *n < 6 ? 5 : *n;
}

// The default is 15 minutes. An explicit 0 is kept, because it switches the idle stop off.
std::uint64_t idle_stop_sec(const char* value) { return parse_seconds(value).value_or(900); }

bool idle_stop_due(const AsrSupervisorSnapshot& record, std::uint64_t last_request_ms, std::uint64_t now,
                   std::uint64_t limit_sec) {
  if (limit_sec == 0 || record.phase != SupervisorPhase::kReady) return false;
  // A limit too large for milliseconds would overflow in the product below, so it is treated as
  // not reached.
  if (limit_sec > std::numeric_limits<std::uint64_t>::max() / 1000) return false;
  const std::uint64_t last = std::max(record.last_activity_ms, last_request_ms);
  // If the last activity lies ahead of now, the idle time is 0 rather than a wrapped huge value.
  // With a limit of 900, activity at 1,000,000 and now at 1,900,000, the idle time is 900,000 and
  // the stop is due.
  const std::uint64_t idle = now > last ? now - last : 0;
  return idle >= limit_sec * 1000;
}

void start_sidecar_warmup(const SidecarHost& host) {
  if (!asr_switch_on(std::getenv("VELTO_ASR_WARMUP"))) return;
  if (supervisor_snapshot(host).warmup_completed) return;
  // Loading a model can take long, so the launch does not wait for it and keeps its lock no longer
  // than needed.
  std::thread([host] {
    try {
      sidecar_warmup_request(host);
    } catch (...) {
      // An exception skips the normal reset. Left set, the flag would keep supervisor_health_check
      // from ever reporting a lost companion.
      g_warmup_in_flight = false;
    }
  }).detach();
}

void sidecar_warmup_request(const SidecarHost& host) {
  // Both tests are repeated because this function can be called directly, and the state may have
  // changed before the thread ran.
  if (!asr_switch_on(std::getenv("VELTO_ASR_WARMUP"))) return;
  if (supervisor_snapshot(host).warmup_completed) return;
  if (companion_defers_warmup()) {
    log_line(host, "INFO asr_warmup_deferred_until_transcribe");
    // Not marked as completed, so a later call asks the companion again.
    return;
  }
  g_warmup_in_flight = true;
  net::http::Headers headers;
  if (auto token = current_local_token()) headers.push_back({std::string(kLocalTokenHeader), *token});
  auto r = net::http::loopback_post_blocking(std::string(kCompanionBaseUrl) + "/v1/models/warmup", headers);
  if (!r) {
    // Only the code is recorded and the phase is kept: an unsuccessful warm-up does not make the
    // companion unusable.
    supervisor_set_error_code(host, "asr_warmup_failed");
    log_line(host, "WARN asr_warmup_failed " + r.error());
  } else {
    log_line(host, "INFO asr_warmup_ok");
    supervisor_mark_warmup_completed(host);
  }
  g_warmup_in_flight = false;
}

// The period is read once and stays fixed for the thread, which runs as long as the process. The
// switch and the idle limit are read again on each tick.
void start_sidecar_watchdog(const SidecarHost& host) {
  if (!asr_switch_on(std::getenv("VELTO_ASR_WATCHDOG"))) return;
  const auto period = watchdog_period_sec(std::getenv("VELTO_ASR_WATCHDOG_SEC"));
  std::thread([host, period] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(period));
      try {
        // An exception leaving the thread's function would end the whole program, so a failed tick
        // is dropped and the next one tries again.
        sidecar_watchdog_tick(host);
      } catch (...) {
      }
    }
  }).detach();
}

// Returns false only when this call has just found the companion lost; the tick then stops early.
// Other phases give true, since they make no promise that /health answers.
bool supervisor_health_check(const SidecarHost& host) {
  reap_exited_sidecar_child(host);
  const auto record = supervisor_snapshot(host);
  const bool ours = health_is_ours();
  if (record.phase == SupervisorPhase::kReady) {
    if (ours) return true;
    // A companion that is downloading or loading models may not answer in time, so silence is
    // tolerated during such work.
    if (companion_prepare_running() || g_warmup_in_flight) return true;
    supervisor_mark_degraded(host, "health_lost");
    return false;
  }
  if (record.phase == SupervisorPhase::kDegraded && ours && record.last_error_code == "health_lost") {
    change_record(host, [](AsrSupervisorSnapshot& r) {
      // Tested again under the lock, because a restart or another error may have changed the
      // record since the snapshot; that newer state must not be overwritten with kReady.
      if (r.phase == SupervisorPhase::kDegraded && r.last_error_code == "health_lost") {
        r.phase = SupervisorPhase::kReady;
        r.last_error_code.reset();
      }
    });
  }
  return true;
}

// One round: health first, then the flags, then the idle stop. Each step returns early when the
// later ones make no sense.
void sidecar_watchdog_tick(const SidecarHost& host) {
  if (!asr_switch_on(std::getenv("VELTO_ASR_WATCHDOG"))) return;
  if (!supervisor_health_check(host)) return;
  supervisor_refresh_flags(host);
  const auto limit = idle_stop_sec(std::getenv("VELTO_ASR_IDLE_STOP_SEC"));
  if (limit == 0) return;
  // With the bundled launch skipped, the companion was started by someone else and is not stopped.
  // A running request also prevents the stop, however old the last recorded activity is.
  if (skip_bundled_env() || sidecar_inflight_requests() != 0) return;
  const auto activity = sidecar_last_activity_ms();
  // The later of the record's time and the last request counts, so a companion that has just
  // started is not stopped for lack of requests.
  if (!idle_stop_due(supervisor_snapshot(host), activity > 0 ? static_cast<std::uint64_t>(activity) : 0, now_u64(), limit))
    return;
  log_line(host, fmt::format("INFO asr_idle_stop after_idle_sec={}", limit));
  // No error code is set, so the report still shows a successful launch and the stop does not look
  // like a failure.
  sidecar_child_stop(host);
  supervisor_set_phase(host, SupervisorPhase::kStopped);
}

}  // namespace velto::asr
