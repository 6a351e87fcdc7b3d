#pragma once
// The environment a companion process starts with: where the model cache
// lies, which model to load and which language to recognise. Every launcher
// (the supervised launch, the development launch, the runtime verification)
// adds the same model environment last, so it replaces inherited values.
#include "core/process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

// Sets or replaces one variable of the child's environment.
void set_child_env(core::ProcessOptions& child, std::string_view key, std::string value);

// Creates the models root and its modelscope/huggingface folders (failures
// ignored: the companion reports them) and sets VELTO_MODELS_ROOT,
// MODELSCOPE_CACHE, HF_HOME, VELTO_FUNASR_MODEL (a non-blank id only) and
// VELTO_FUNASR_LANGUAGE (normalised).
void sidecar_model_env(core::ProcessOptions& child, const std::filesystem::path& models_root,
                       const std::optional<std::string>& hub_model_id, std::string_view language);

// The set-up hint `install_funasr_deps_interactive` always rejects with.
std::string funasr_setup_hint();

}  // namespace velto::asr
