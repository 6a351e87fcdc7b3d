#pragma once
// The settings profile document (LLM and online STT settings carried between
// installations, plus editor and local ASR preferences from version 2) as it
// crosses the command boundary in JSON. Unknown keys are refused at every
// level. The reader picks the layout by `version`: 2 reads the version-2
// layout (sections `editor`, `local_asr`, member `online_stt.api_key_id`);
// anything else reads the version-1 layout, so a version-1 document keeps its
// exact rules and error texts.
#include "core/json_struct.h"
#include "settings/yaml_document.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::settings {

struct LlmPromptProfile {
  std::optional<std::string> stage_b_system;
  std::optional<std::string> stage_b_instructions;
  std::optional<std::string> auto_punctuate_system;
  std::optional<std::string> auto_punctuate_instructions;
  std::optional<std::string> export_polish_system;
  std::optional<std::string> export_polish_instructions;
};
constexpr auto json_struct(core::jr::Tag<LlmPromptProfile>) {
  using S = LlmPromptProfile;
  namespace jr = core::jr;
  return jr::describe<S>(
      "LlmPromptProfile", jr::UnknownKeys::kRefuse,
      jr::with_default<&S::stage_b_system>("stage_b_system").omit_when_absent(),
      jr::with_default<&S::stage_b_instructions>("stage_b_instructions").omit_when_absent(),
      jr::with_default<&S::auto_punctuate_system>("auto_punctuate_system").omit_when_absent(),
      jr::with_default<&S::auto_punctuate_instructions>("auto_punctuate_instructions").omit_when_absent(),
      jr::with_default<&S::export_polish_system>("export_polish_system").omit_when_absent(),
      jr::with_default<&S::export_polish_instructions>("export_polish_instructions").omit_when_absent());
}

struct LlmProfile {
  std::string provider_id;
  std::string base_url;
  std::string model;
  std::optional<std::string> api_key_id;
  std::optional<LlmPromptProfile> prompt;
};
constexpr auto json_struct(core::jr::Tag<LlmProfile>) {
  using S = LlmProfile;
  namespace jr = core::jr;
  return jr::describe<S>("LlmProfile", jr::UnknownKeys::kRefuse, jr::required<&S::provider_id>("provider_id"),
                         jr::required<&S::base_url>("base_url"), jr::required<&S::model>("model"),
                         jr::with_default<&S::api_key_id>("api_key_id").omit_when_absent(),
                         jr::with_default<&S::prompt>("prompt").omit_when_absent());
}

struct OnlineSttProfile {
  bool enabled = false;
  std::string provider_id;
  std::optional<std::string> endpoint;
  std::optional<std::string> app_key;
  std::optional<std::string> api_key_id;  // version 2 only
  std::uint64_t timeout_ms = 0;
};

// Version 2: editing and display preferences.
struct EditorProfile {
  std::optional<bool> tab_advance_loops_segment;
  std::optional<bool> waveform_minimap;
  std::optional<bool> playback_scroll_follow;
  std::optional<bool> transcript_playback_follow;
  std::optional<double> global_playback_rate;
  std::optional<std::uint32_t> transcript_font_px;
  std::optional<std::uint32_t> waveform_height_px;
  std::optional<std::string> shell_theme;
  std::optional<std::string> accent_color;
  std::optional<std::string> accent_theme;
};
constexpr auto json_struct(core::jr::Tag<EditorProfile>) {
  using S = EditorProfile;
  namespace jr = core::jr;
  return jr::describe<S>(
      "EditorProfile", jr::UnknownKeys::kRefuse,
      jr::with_default<&S::tab_advance_loops_segment>("tab_advance_loops_segment").omit_when_absent(),
      jr::with_default<&S::waveform_minimap>("waveform_minimap").omit_when_absent(),
      jr::with_default<&S::playback_scroll_follow>("playback_scroll_follow").omit_when_absent(),
      jr::with_default<&S::transcript_playback_follow>("transcript_playback_follow").omit_when_absent(),
      jr::with_default<&S::global_playback_rate>("global_playback_rate").omit_when_absent(),
      jr::with_default<&S::transcript_font_px>("transcript_font_px").omit_when_absent(),
      jr::with_default<&S::waveform_height_px>("waveform_height_px").omit_when_absent(),
      jr::with_default<&S::shell_theme>("shell_theme").omit_when_absent(),
      jr::with_default<&S::accent_color>("accent_color").omit_when_absent(),
      jr::with_default<&S::accent_theme>("accent_theme").omit_when_absent());
}

// Version 2: local recognition preferences.
struct LocalAsrProfile {
  std::optional<std::string> hub_model_id;
  std::optional<std::string> recognition_language;
};
constexpr auto json_struct(core::jr::Tag<LocalAsrProfile>) {
  using S = LocalAsrProfile;
  namespace jr = core::jr;
  return jr::describe<S>("LocalAsrProfile", jr::UnknownKeys::kRefuse,
                         jr::with_default<&S::hub_model_id>("hub_model_id").omit_when_absent(),
                         jr::with_default<&S::recognition_language>("recognition_language").omit_when_absent());
}

struct SettingsProfileV1 {
  std::uint8_t version = 0;
  std::optional<LlmProfile> llm;
  std::optional<OnlineSttProfile> online_stt;
  std::optional<EditorProfile> editor;       // version 2 only
  std::optional<LocalAsrProfile> local_asr;  // version 2 only
};

// Compact JSON in declaration order, unset members and sections left out,
// a set but empty section written as {}: the version-2 table written.
OJson settings_profile_to_json(const SettingsProfileV1& profile);

// A profile file's parsed YAML read by the same rules and texts as the JSON
// argument: members in document order, tags read through, a null document
// read as an empty mapping, a key that is not a text refused as
// "invalid type: ..., expected field identifier".
std::expected<SettingsProfileV1, std::string> settings_profile_from_yaml_value(const YamlNode& value);

// The YAML file text: block mappings indented by two, members in the JSON
// writer's order, unset members left out, texts styled so every YAML reader
// reads them back unchanged (see yaml_writer.h).
std::expected<std::string, std::string> settings_profile_to_yaml(const SettingsProfileV1& profile);

// The checks both profile commands run: a message when refused.
std::optional<std::string> validate_settings_profile(const SettingsProfileV1& profile);

// The name a secret-looking key or text in a profile file is reported as
// ("token", "api_key", "secret", "authorization"), searched depth-first in
// document order, inside tagged values too.
std::optional<std::string_view> find_profile_secret(const YamlNode& value);

// The first number that is NaN or infinite (".nan", ".inf", "1e999"), as
// ".nan", ".inf" or "-.inf": a profile holding one is refused.
std::optional<std::string> find_non_finite_number(const YamlNode& value);

}  // namespace velto::settings

namespace velto::core::jr {
template <>
struct Reader<settings::OnlineSttProfile> {  // the version-1 layout, when read alone
  static settings::OnlineSttProfile read(const Json& v);
  static settings::OnlineSttProfile read(const OJson& v);
};
template <>
struct Reader<settings::SettingsProfileV1> {
  static settings::SettingsProfileV1 read(const Json& v);
  static settings::SettingsProfileV1 read(const OJson& v);
};
}  // namespace velto::core::jr
