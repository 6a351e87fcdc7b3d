#pragma once
// What the diagnostics bundle and the quality run read from neighbouring
// subsystems (runtime installation, the companion's supervision), each
// behind one function. The bundle writer sees only these functions, so
// tests can hand it fixed answers.
#include "asr/asr_states.h"
#include "asr/supervisor_snapshot.h"
#include "core/json.h"
#include "runtime/install_payloads.h"
#include "runtime/job_states.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::settings {

// The runtime manifest's state as the bundle reports it.
struct ManifestStatusView {
  std::string manifest_status = "missing";
  std::optional<std::string> manifest_source;
  std::optional<std::string> manifest_issue;
  std::optional<std::string> manifest_signature_key_id;
  std::optional<std::string> available_version;
};

// Who holds 127.0.0.1:8741: "Free", "VeltoAsr" or "Foreign".
struct PortStatusView {
  std::string status = "Free";
  std::optional<std::string> detail;
};

struct DiagnosticSources {
  std::function<ManifestStatusView()> manifest_status;
  std::function<runtime::LocalRuntimeInstalledInfo(const std::filesystem::path& data_root)> inspect_install;
  std::function<runtime::LocalRuntimeInstallProgress()> runtime_job;
  std::function<bool()> bundled_sidecar_available;
  std::function<std::optional<std::string>(const std::filesystem::path& data_root)> hub_model_pref;
  // Nothing when the state is not registered or its lock is poisoned.
  std::function<std::optional<asr::BundledAsrLaunchReport>()> launch_report;
  std::function<std::optional<asr::AsrSupervisorSnapshot>()> supervisor_snapshot;
  std::function<PortStatusView()> port_status;
  // Brings a snapshot's preparation fields up to date.
  std::function<void(asr::AsrSupervisorSnapshot&)> prepare_status_snapshot;
  // The companion's /v1/models/prepare-status document, when it answers.
  std::function<std::optional<Json>()> prepare_status;
  // The secrets the application holds (stored API keys, the companion's
  // local token): masked wherever they occur in the bundle.
  std::function<std::vector<std::string>(const std::filesystem::path& data_root)> secrets;
};

// The managed states the bundle copies from (any may be missing).
struct DiagnosticStates {
  std::shared_ptr<asr::AsrSupervisorState> supervisor;
  std::shared_ptr<asr::BundledLaunchReportState> launch_report;
  std::shared_ptr<runtime::LocalRuntimeJobState> runtime_job;
};

// The sources of the running application.
DiagnosticSources live_diagnostic_sources(const DiagnosticStates& states);

// The development source tree (VELTO_REPO_ROOT, else the build's source
// folder and its ancestors) holding services/asr/pyproject.toml; nothing on
// a machine without the checkout.
std::optional<std::filesystem::path> find_dev_repo_root();

}  // namespace velto::settings
