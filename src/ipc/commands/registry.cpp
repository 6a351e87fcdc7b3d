#include "ipc/commands/registry.h"

namespace velto::ipc {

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
}

}  // namespace velto::ipc
