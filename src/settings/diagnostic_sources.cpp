/*
 * Connects the diagnostics functions to the running application and finds the development
 * checkout. Building the sources reads nothing yet: it stores lambdas, and the work happens when
 * the bundle writer calls one, so every call sees the state of that moment. Three of them hold a
 * shared pointer copied from the given states, which keeps that state alive after the caller's
 * struct is gone. A missing state is an ordinary case and yields an empty answer.
 */
#include "settings/diagnostic_sources.h"

#include "asr/asr_prefs.h"
#include "asr/companion_files.h"
#include "asr/local_token.h"
#include "asr/probes.h"
#include "asr/supervisor.h"
#include "keys/api_keys.h"
#include "net/http.h"
#include "core/text.h"
#include "runtime/inspection.h"
#include "runtime/manifest.h"


#include <cstdlib>
#include <system_error>

#ifndef VELTO_SOURCE_DIR
#define VELTO_SOURCE_DIR "."
#endif

namespace velto::settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrepareStatusUrl = "http://127.0.0.1:8741/v1/models/prepare-status";

runtime::LocalRuntimeInstallProgress runtime_job_snapshot(const std::shared_ptr<runtime::LocalRuntimeJobState>& s) {
  // A state that is absent, or a lock that hands back nothing, both end as default progress, so
  // the caller need not tell them apart.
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

bool holds_asr_project(const fs::path& dir) {
  std::error_code ec;
  // The error_code form turns an unreadable or missing folder into "no" instead of an exception.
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
  s.bundled_sidecar_available = [] { return asr::bundled_sidecar_available(); };
  s.hub_model_pref = [](const fs::path& root) { return asr::get_local_asr_hub_model_pref(root); };
  // The record is copied while `with` holds it, so the caller works on its own snapshot.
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
  s.port_status = [] {
    const auto probe = asr::companion_port_status();
    switch (probe.status) {
      case asr::AsrPortStatus::kVeltoAsr: return PortStatusView{"VeltoAsr", probe.detail};
      case asr::AsrPortStatus::kForeign: return PortStatusView{"Foreign", probe.detail};
      // Every status other than the two above is reported as "Free", with the probe's detail kept.
      default: return PortStatusView{"Free", probe.detail};
    }
  };
  s.prepare_status_snapshot = [](asr::AsrSupervisorSnapshot& snap) { asr::prepare_status_snapshot(snap); };
  s.prepare_status = [] { return net::http::http_get_json_blocking(kPrepareStatusUrl); };
  s.secrets = [](const fs::path& root) {
    auto all = keys::all_stored_api_keys(root);
    // The token joins the stored keys so that one list covers all that must be masked; without a
    // token the keys stand alone.
    if (auto token = asr::current_local_token()) all.push_back(std::move(*token));
    return all;
  };
  return s;
}


std::optional<fs::path> find_dev_repo_root() {
  if (const char* env = std::getenv("VELTO_REPO_ROOT")) {
    const fs::path root(std::string(text::trim(env)));
    // A variable that points elsewhere than a checkout is passed over, and the search goes on from
    // the source folder.
    if (holds_asr_project(root)) return canonical_or_same(root);
  }
  fs::path dir(VELTO_SOURCE_DIR);
  // Looks at no more than eight folders, the start included. From "/a/b" it tries "/a/b", "/a" and
  // "/", whose parent is itself, hence the break; from "." the parent is empty and the loop
  // condition ends it.
  for (int i = 0; i < 8 && !dir.empty(); ++i) {
    if (holds_asr_project(dir)) return canonical_or_same(dir);
    const fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return std::nullopt;
}

}  // namespace velto::settings
