#pragma once
// An imported version-2 profile read section by section: a value of the
// wrong kind or out of its range leaves out only the section that holds it,
// with a Chinese reason naming the section and the field; every other section
// is read. Version-1 documents keep the whole-document rules of the reader.
#include "settings/settings_profile.h"

#include <expected>
#include <string>
#include <vector>

namespace velto::settings {

// One section left out of an import, and why.
struct ProfileSectionIssue {
  std::string section;  // the document's key: "llm", "online_stt", "editor", "local_asr"
  std::string field;    // the member at fault ("prompt.stage_b_system"); empty for the section itself
  std::string reason;   // "波形高度 waveform_height_px 须为正整数，文件中为 -3"
  std::string message;  // the reason after the section's name: "转写编辑偏好：…"
};

struct ImportedSettingsProfile {
  SettingsProfileV1 profile;
  std::vector<ProfileSectionIssue> left_out;
};

// How the page names each section (the same labels as its import messages).
std::string_view profile_section_label(std::string_view section);

// A version-2 document (a mapping whose `version` is the integer 2): the
// top level must hold only the document's keys, once each (else the whole
// document is refused with a Chinese text); each section is checked member
// by member and validated on its own, and a failing one is left out and
// named. Integer sizes beyond 32 bits are clamped to its largest value (the
// page clamps further). A mapping whose `version` is another integer is
// refused with the version text before anything else is read; anything else
// is read by the whole-document reader.
std::expected<ImportedSettingsProfile, std::string> read_imported_settings_profile(const YamlNode& document);

// The reply of the import: the document as `settings_profile_to_json` writes
// it, and, when sections were left out, `skipped_sections` listing them
// ({section, field, reason, message} each).
OJson imported_settings_profile_to_json(const ImportedSettingsProfile& imported);

}  // namespace velto::settings
