#pragma once
// Saving a text the front end composed (plain text, SRT, CSV) byte for byte
// under a name the user chose, never over an existing file.
#include "projects/project_error.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace velto::exporter {

// True when something (a file, a folder, a symlink's target) is at `path`.
bool target_exists(const std::filesystem::path& path);

// Creates the file exclusively and writes the bytes as given. A file that
// appeared since any earlier check is target_file_exists, untouched; a failed
// write removes the file it created and is write_file.
std::expected<void, projects::ProjectError> write_new_text_file(const std::filesystem::path& path,
                                                                std::string_view content);

}  // namespace velto::exporter
