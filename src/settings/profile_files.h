#pragma once
// Settings profiles as the files users keep: written once to a new file,
// read back with a refusal of anything that looks like a secret.
#include "settings/profile_sections.h"
#include "settings/settings_profile.h"

#include <expected>
#include <filesystem>
#include <string>

namespace velto::settings {

// Larger profile files are refused before they are parsed.
inline constexpr std::size_t kProfileMaxBytes = 1u << 20;

// Writes the (already validated) profile as YAML to a new file; an existing
// file, folder or link at the target is refused and left as it is.
std::expected<void, std::string> write_settings_profile_file(const std::filesystem::path& target,
                                                             const SettingsProfileV1& profile);

// Reads, parses, searches for secrets, reads typed and validates, in that
// order; the first failure is the message. A version-2 document leaves out
// only the sections that fail (see profile_sections.h).
std::expected<ImportedSettingsProfile, std::string> read_settings_profile_file(const std::filesystem::path& source);

}  // namespace velto::settings
