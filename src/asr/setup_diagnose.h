#pragma once
// One answer to "can I transcribe locally, and if not, what should I do?":
// the companion's /health, who holds the port, the shipped and installed
// executables, the supervisor and the last launch, the free disk space of
// the model cache, turned into advice lines and at most one blocking issue.
// Nothing is started or written.
#include "asr/probes.h"
#include "asr/supervisor.h"
#include "asr/supervisor_snapshot.h"
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velto::asr {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr std::uint64_t kDiskLowBytes = 524'288'000;

struct AsrHealthSummary {
  bool health_reachable = false;
  bool ffmpeg_ok = false;
  bool funasr_import_ok = false;
  bool funasr_ready = false;
  bool funasr_default_model_cached = false;
  bool funasr_vad_model_cached = false;
  bool funasr_required_models_cached = false;
  bool ready_for_transcribe = false;
  bool selected_model_ready = false;
  std::string transcription_mode = "stub";
};
constexpr auto json_struct(core::jr::Tag<AsrHealthSummary>) {
  using S = AsrHealthSummary;
  namespace jr = core::jr;
  return jr::describe<S>("AsrHealthSummary", jr::UnknownKeys::kIgnore,
                         jr::required<&S::health_reachable>("healthReachable"), jr::required<&S::ffmpeg_ok>("ffmpegOk"),
                         jr::required<&S::funasr_import_ok>("funasrImportOk"),
                         jr::required<&S::funasr_ready>("funasrReady"),
                         jr::required<&S::funasr_default_model_cached>("funasrDefaultModelCached"),
                         jr::required<&S::funasr_vad_model_cached>("funasrVadModelCached"),
                         jr::required<&S::funasr_required_models_cached>("funasrRequiredModelsCached"),
                         jr::required<&S::ready_for_transcribe>("readyForTranscribe"),
                         jr::required<&S::selected_model_ready>("selectedModelReady"),
                         jr::required<&S::transcription_mode>("transcriptionMode"));
}
// Each flag true only for the JSON value true.
AsrHealthSummary health_summary_from_json(const Json& health);

struct AsrSetupDiagnosis {
  AsrPortStatus port_status = AsrPortStatus::kFree;
  std::optional<std::string> port_detail;
  bool bundled_available = false;
  std::string sidecar_integrity = "unknown";
  BundledAsrLaunchReport bundled_launch;
  AsrSupervisorSnapshot supervisor;
  AsrHealthSummary health;
  std::string models_root;
  std::optional<std::uint64_t> disk_free_bytes;
  bool disk_low = false;
  bool ready_for_transcribe = false;
  std::vector<std::string> summary_lines;
  std::optional<std::string> blocking_issue;
};
constexpr auto json_struct(core::jr::Tag<AsrSetupDiagnosis>) {
  using S = AsrSetupDiagnosis;
  namespace jr = core::jr;
  return jr::describe<S>(
      "AsrSetupDiagnosis", jr::UnknownKeys::kIgnore,
      jr::required<&S::port_status, jr::EnumText<AsrPortStatus, to_text, 4>>("portStatus"),
      jr::optional<&S::port_detail>("portDetail").omit_when_absent(),
      jr::required<&S::bundled_available>("bundledAvailable"), jr::required<&S::sidecar_integrity>("sidecarIntegrity"),
      jr::required<&S::bundled_launch>("bundledLaunch"), jr::required<&S::supervisor>("supervisor"),
      jr::required<&S::health>("health"), jr::required<&S::models_root>("modelsRoot"),
      jr::optional<&S::disk_free_bytes>("diskFreeBytes").omit_when_absent(), jr::required<&S::disk_low>("diskLow"),
      jr::required<&S::ready_for_transcribe>("readyForTranscribe"), jr::required<&S::summary_lines>("summaryLines"),
      jr::optional<&S::blocking_issue>("blockingIssue").omit_when_absent());
}

struct SetupAdviceFacts {
  AsrPortStatus port_status = AsrPortStatus::kFree;
  std::optional<std::string> port_detail;
  std::optional<std::string> prepare_phase;
  std::optional<std::string> prepare_job_id;
  std::optional<std::string> lrc_install_phase;
  std::string sidecar_integrity = "unknown";
  bool bundled_available = false;
  std::string runtime_status = "missing";  // missing, installed, corrupt
  BundledAsrLaunchReport launch;
  AsrHealthSummary health;
  bool disk_low = false;
};
struct SetupAdvice {
  std::vector<std::string> lines;
  std::optional<std::string> blocking_issue;
};
SetupAdvice setup_diagnosis_advice(const SetupAdviceFacts& f);

// How the /health probe ended.
enum class HealthOutcome { kDocument, kStatusOnly, kNothing };
std::string sidecar_integrity(const std::string& runtime_status, bool bundled_available, HealthOutcome outcome,
                              const AsrHealthSummary& health, std::optional<long> status,
                              AsrPortStatus classified);

// Free bytes of the volume holding `folder` (its parent when it is missing).
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& folder);

// The diagnosis. Fails only when the supervisor's preparation status could
// not be read ("asr_setup_diagnose_enrich: ...").
std::expected<AsrSetupDiagnosis, std::string> asr_setup_diagnose(const SidecarHost& host,
                                                                 const std::filesystem::path& data_root);

}  // namespace velto::asr
