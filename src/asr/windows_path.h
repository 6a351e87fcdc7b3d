#pragma once
// Relative path texts read the way the companion's home platform reads
// them, so shipped manifests and proxy paths mean the same on every host:
// "/" and "\" both separate, a leading separator is a root, two of them a
// UNC or device prefix, and a letter with a colon a drive.
#include <string_view>
#include <vector>

namespace velto::asr {

struct WindowsPathParts {
  bool prefix = false;  // drive ("C:"), UNC, verbatim or device prefix
  bool root = false;    // starts at a separator
  // The names between separators, "." and ".." included; runs of
  // separators count once.
  std::vector<std::string_view> components;
};

WindowsPathParts read_windows_path(std::string_view path);

// Only plain names and "." components: no prefix, no root, no "..".
bool is_plain_relative_path(const WindowsPathParts& parts);

}  // namespace velto::asr
