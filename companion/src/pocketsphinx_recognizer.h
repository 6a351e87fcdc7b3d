#pragma once
// PocketSphinx with the English model Debian ships (pocketsphinx-en-us).
#include "recognizer.h"

#include <expected>
#include <filesystem>
#include <memory>

namespace velto::companion {

inline constexpr const char* kDefaultPocketsphinxModelDir = "/usr/share/pocketsphinx/model/en-us";

// The acoustic model, language model and dictionary a folder must hold.
std::expected<void, std::string> pocketsphinx_model_complete(const std::filesystem::path& dir);
std::expected<std::unique_ptr<Recognizer>, std::string> make_pocketsphinx_recognizer(const std::filesystem::path& dir);

}  // namespace velto::companion
