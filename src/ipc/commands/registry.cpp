#include "ipc/commands/registry.h"

#include <array>
#include <string_view>

namespace velto::ipc {

namespace {

// Synchronous commands that only read (the database through their own
// pooled connection, files, managed states behind their mutexes) and open
// no dialog: they run beside the serial thread, so the settings page's and
// the home screen's opening reads do not queue behind one another. A
// command that repairs or migrates what it reads (load_file stores a
// probed duration, the hub-model preference rewrites an old id) is not here.
constexpr std::array kReadOnly = {
    "app_build_info",
    "app_version",
    "asr_app_manages_bundled_sidecar",
    "asr_model_cache_info",
    "asr_supervisor_snapshot",
    "bundled_asr_launch_report",
    "check_project_import_duplicate",
    "correction_glossary_learn_prompts",
    "correction_glossary_mine_candidates",
    "correction_memory_list",
    "correction_stable_rules_list",
    "get_app_data_root_path",
    "get_asr_runtime_paths",
    "get_last_transcribe_timeline",
    "get_llm_prompt_defaults",
    "get_local_asr_recognition_language_pref",
    "get_media_base_dir_info",
    "get_media_base_managed_summary",
    "glossary_hotwords_preview",
    "glossary_list",
    "lexicon_bundle_export_preview",
    "list_files",
    "project_list",
    "project_list_edit_log",
    "project_load",
    "quality_get_baseline_report",
    "quality_get_last_report",
    "quality_last_report_path_cmd",
    "read_third_party_licenses",
    "scoped_waveform_file_meta",
    "waveform_peaks_cache_info",
    "waveform_peaks_status",
    "welcome_search_content",
    "welcome_search_files",
};

// The synchronous commands that open a dialog: they keep the serial order,
// but reads sent while the user chooses need not wait for the choice.
constexpr std::array kDialog = {
    "export_settings_profile",
    "glossary_import_from_file",
    "import_settings_profile",
    "pick_audio_path",
    "pick_audio_paths",
    "pick_media_base_dir",
    "pick_media_base_dir_preview",
    "pick_text_path",
    "quality_export_correction_memory_jsonl",
    "quality_import_report_file",
};

}  // namespace

void register_all_commands(CommandTable& t) {
  register_app_commands(t);
  register_intake_commands(t);
  register_key_commands(t);
  register_project_commands(t);
  register_fileops_commands(t);
  register_media_commands(t);
  register_playback_commands(t);
  register_lexicon_commands(t);
  register_export_commands(t);
  register_bundle_commands(t);
  register_postprocess_commands(t);
  register_transcribe_commands(t);
  register_runtime_commands(t);
  register_settings_commands(t);
  register_asr_commands(t);
  register_asr_model_commands(t);
  register_stt_commands(t);
  for (std::string_view name : kReadOnly) t.set_access(name, Access::kReadOnly);
  for (std::string_view name : kDialog) t.set_access(name, Access::kDialog);
}

}  // namespace velto::ipc
