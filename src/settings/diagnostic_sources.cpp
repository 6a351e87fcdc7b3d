#include "settings/diagnostic_sources.h"

#include "asr/asr_prefs.h"
#include "core/http.h"
#include "core/text.h"
#include "runtime/inspection.h"
#include "runtime/manifest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifndef VELTO_SOURCE_DIR
#define VELTO_SOURCE_DIR "."
#endif

namespace velto::settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrepareStatusUrl = "http://127.0.0.1:8741/v1/models/prepare-status";
constexpr const char* kHealthUrl = "http://127.0.0.1:8741/health";

runtime::LocalRuntimeInstallProgress runtime_job_snapshot(const std::shared_ptr<runtime::LocalRuntimeJobState>& s) {
  if (!s) return {};
  auto copy = s->job.with([](runtime::InstallJob& j) { return j.progress; });
  return copy ? *copy : runtime::LocalRuntimeInstallProgress{};
}

ManifestStatusView manifest_status_view() {
  const auto st = runtime::runtime_manifest_status();
  ManifestStatusView v;
  v.manifest_status = st.manifest_status;
  v.manifest_source = st.manifest_source;
  v.manifest_issue = st.manifest_issue;
  v.manifest_signature_key_id = st.manifest_signature_key_id;
  v.available_version = st.available_version;
  return v;
}

// Whether something accepts TCP connections on 127.0.0.1:8741 within 300 ms.
bool loopback_port_taken() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(asr::kLoopbackPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 300) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return connected;
}

// Interim probe until the supervisor's own is wired: the companion when its
// /health names the service, another program when only the port answers.
PortStatusView interim_port_status() {
  if (auto health = core::http::http_get_json_blocking(kHealthUrl)) {
    if (health->is_object() && health->value("service", "") == "velto-asr") return {"VeltoAsr", std::nullopt};
  }
  if (loopback_port_taken()) return {"Foreign", std::string("port 8741 answers but is not the velto-asr service")};
  return {"Free", std::nullopt};
}

void update_prepare_fields(asr::AsrSupervisorSnapshot& snap, const runtime::LocalRuntimeInstallProgress& job) {
  if (!job.phase.empty() && job.phase != "idle" && job.phase != "installed") snap.lrc_install_phase = job.phase;
  const auto status = core::http::http_get_json_blocking(kPrepareStatusUrl);
  if (!status || !status->is_object()) return;
  if (auto it = status->find("phase"); it != status->end() && it->is_string()) {
    std::string phase = it->get<std::string>();
    if (!phase.empty() && phase != "idle") {
      const auto stale = status->find("stale");
      if (phase == "running" && stale != status->end() && stale->is_boolean() && stale->get<bool>()) phase = "stale";
      snap.prepare_phase = phase;
    }
  }
  if (auto it = status->find("job_id"); it != status->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    snap.prepare_job_id = it->get<std::string>();
  }
}

bool holds_asr_project(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "services" / "asr" / "pyproject.toml", ec);
}

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

DiagnosticSources live_diagnostic_sources(const DiagnosticStates& states) {
  DiagnosticSources s;
  s.manifest_status = manifest_status_view;
  s.inspect_install = [](const fs::path& data_root) { return runtime::inspect_local_runtime_install(data_root); };
  s.runtime_job = [job = states.runtime_job] { return runtime_job_snapshot(job); };
  s.bundled_sidecar_available = [] { return false; };
  s.hub_model_pref = [](const fs::path& root) { return asr::get_local_asr_hub_model_pref(root); };
  s.launch_report = [st = states.launch_report]() -> std::optional<asr::BundledAsrLaunchReport> {
    if (!st) return std::nullopt;
    auto copy = st->report.with([](asr::BundledAsrLaunchReport& r) { return r; });
    return copy ? std::optional(*copy) : std::nullopt;
  };
  s.supervisor_snapshot = [st = states.supervisor]() -> std::optional<asr::AsrSupervisorSnapshot> {
    if (!st) return std::nullopt;
    auto copy = st->record.with([](asr::AsrSupervisorSnapshot& r) { return r; });
    return copy ? std::optional(*copy) : std::nullopt;
  };
  s.port_status = interim_port_status;
  s.prepare_status_snapshot = [job = states.runtime_job](asr::AsrSupervisorSnapshot& snap) {
    update_prepare_fields(snap, runtime_job_snapshot(job));
  };
  s.prepare_status = [] { return core::http::http_get_json_blocking(kPrepareStatusUrl); };
  return s;
}

std::optional<fs::path> find_dev_repo_root() {
  if (const char* env = std::getenv("VELTO_REPO_ROOT")) {
    const fs::path root(std::string(text::trim(env)));
    if (holds_asr_project(root)) return canonical_or_same(root);
  }
  fs::path dir(VELTO_SOURCE_DIR);
  for (int i = 0; i < 8 && !dir.empty(); ++i) {
    if (holds_asr_project(dir)) return canonical_or_same(dir);
    const fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return std::nullopt;
}

}  // namespace velto::settings
