#pragma once
// One registration function per command family; register_all_commands calls
// each. A family adds its line here and in registry.cpp.
#include "ipc/command.h"

namespace velto::ipc {

void register_app_commands(CommandTable& t);
void register_intake_commands(CommandTable& t);
void register_key_commands(CommandTable& t);
void register_project_commands(CommandTable& t);
void register_fileops_commands(CommandTable& t);
void register_media_commands(CommandTable& t);
void register_playback_commands(CommandTable& t);
void register_lexicon_commands(CommandTable& t);
void register_export_commands(CommandTable& t);
void register_bundle_commands(CommandTable& t);
void register_postprocess_commands(CommandTable& t);
void register_transcribe_commands(CommandTable& t);
void register_runtime_commands(CommandTable& t);
void register_settings_commands(CommandTable& t);
void register_asr_commands(CommandTable& t);
void register_asr_model_commands(CommandTable& t);
void register_stt_commands(CommandTable& t);

}  // namespace velto::ipc
