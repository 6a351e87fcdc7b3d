/*
 * Converts a settings profile between its struct, JSON and YAML, and holds the checks run on one.
 * Descriptor tables drive JSON reading and writing. YAML input is first turned into an ordered
 * JSON tree and given to the same reader, so both inputs obey one set of rules; errors caused by
 * that detour are reworded afterwards. YAML output is written member by member instead, so a new
 * member must be added to the tables and to that function alike. The searches for secrets and
 * non-finite numbers walk the YAML nodes directly and work even on a document that does not read
 * as a profile.
 */
#include "settings/settings_profile.h"

#include "core/text.h"
#include "postprocess/export_polish.h"
#include "settings/yaml_writer.h"

#include <fmt/format.h>

#include <cmath>

#include <charconv>

namespace velto::settings {

namespace jr = core::jr;

namespace {

using Stt = OnlineSttProfile;
// Has no api_key_id entry, and unknown keys are refused, so a version-1 document carrying that key
// fails to read instead of losing it silently.
constexpr auto kOnlineSttV1 = jr::describe<Stt>(
    "OnlineSttProfile", jr::UnknownKeys::kRefuse, jr::required<&Stt::enabled>("enabled"),
    jr::required<&Stt::provider_id>("provider_id"), jr::with_default<&Stt::endpoint>("endpoint"),
    jr::with_default<&Stt::app_key>("app_key"), jr::required<&Stt::timeout_ms>("timeout_ms"));
constexpr auto kOnlineSttV2 = jr::describe<Stt>(
    "OnlineSttProfile", jr::UnknownKeys::kRefuse, jr::required<&Stt::enabled>("enabled"),
    jr::required<&Stt::provider_id>("provider_id"), jr::with_default<&Stt::endpoint>("endpoint").omit_when_absent(),
    jr::with_default<&Stt::app_key>("app_key").omit_when_absent(),
    jr::with_default<&Stt::api_key_id>("api_key_id").omit_when_absent(), jr::required<&Stt::timeout_ms>("timeout_ms"));

using P = SettingsProfileV1;
// Sections editor and local_asr are not listed, so a version-1 document holding either one is
// refused as having an unknown field.
constexpr auto kProfileV1 = jr::describe<P>(
    "SettingsProfileV1", jr::UnknownKeys::kRefuse, jr::required<&P::version>("version"),
    jr::with_default<&P::llm>("llm"),
    jr::with_default<&P::online_stt, jr::Nullable<jr::Using<kOnlineSttV1>>>("online_stt"));
// Also the layout written: unset sections left out.
constexpr auto kProfileV2 = jr::describe<P>(
    "SettingsProfileV1", jr::UnknownKeys::kRefuse, jr::required<&P::version>("version"),
    jr::with_default<&P::llm>("llm").omit_when_absent(),
    jr::with_default<&P::online_stt, jr::Nullable<jr::Using<kOnlineSttV2>>>("online_stt").omit_when_absent(),
    jr::with_default<&P::editor>("editor").omit_when_absent(),
    jr::with_default<&P::local_asr>("local_asr").omit_when_absent());

// The version decides the layout before anything else is read; a document
// whose version is missing or not 2 reads by the version-1 rules.
template <class J>
bool declares_version_2(const J& v) {
  // Stays null when there is no version to look at, which selects the version-1 table; that table
  // then reports the missing member itself.
  const J* version = nullptr;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "version") version = &it.value();
    }
  } else if (v.is_array() && !v.empty()) {
    // In the positional form members are matched by place, and version is the first entry of both
    // tables.
    version = &v[0];
  }
  // The number must be an integer: 2 selects version 2, while 2.0 and "2" fall to the version-1
  // table. The type tests come before get, which would throw on a text.
  return version != nullptr && version->is_number_integer() && !version->is_number_float() &&
         version->template get<std::int64_t>() == 2;
}

template <class J>
SettingsProfileV1 read_profile(const J& v) {
  SettingsProfileV1 out;
  // Both tables describe the same struct, so the choice changes which keys are accepted and leaves
  // the result type alone. Under version 1, editor and local_asr stay unset.
  jr::read_struct_into(&out, declares_version_2(v) ? kProfileV2.desc() : kProfileV1.desc(), v);
  return out;
}

template <class J>
OnlineSttProfile read_online_stt(const J& v) {
  return jr::Using<kOnlineSttV1>::read(v);
}

}  // namespace

// The version-2 table is used whatever p.version holds; sections a version-1 profile never set are
// simply left out.
OJson settings_profile_to_json(const SettingsProfileV1& p) { return jr::Using<kProfileV2>::write(p); }

namespace {

// Keys that are not texts stand in the tree under a name no record lists,
// so the reader meets them in document order; their own text replaces the
// unknown-field text it gives.
constexpr char kForeignKeyMark = '\x01';

// Recurses through the node and appends to foreign_keys, which the caller keeps until the read is
// over, because the names put in the tree refer to its entries by index.
OJson yaml_to_reader_tree(const YamlNode& n, std::vector<std::string>& foreign_keys) {
  switch (n.kind) {
    case YamlNode::Kind::kScalar: return n.scalar;
    case YamlNode::Kind::kSequence:
      // No member takes a sequence, and the positional form is the JSON
      // argument's alone: a value of no JSON kind makes every reader refuse
      // it as an invalid type, named a sequence afterwards.
      return OJson::binary({});
    case YamlNode::Kind::kMapping: break;
  }
  OJson obj = OJson::object();
  // Repeated keys are kept, as written, for the reader to refuse.
  auto& members = static_cast<OJson::object_t::Container&>(*obj.get_ptr<OJson::object_t*>());
  // Appending through the underlying container bypasses the ordered map's own insertion, which
  // drops a key already present; a duplicate would then vanish before the reader saw it.
  for (const auto& [key, value] : n.entries) {
    std::string name;
    if (key.is_text()) {
      name = key.scalar.get<std::string>();
    } else {
      // Only the kind matters for the error text, so a sequence or mapping used as a key is stood
      // for by an empty array or object.
      const OJson found = key.kind == YamlNode::Kind::kScalar ? key.scalar
                          : key.kind == YamlNode::Kind::kSequence ? OJson::array()
                                                                  : OJson::object();
      // The index is taken before the push, so it is the position the text is about to get: the
      // first such key becomes the mark followed by 0, the next the mark followed by 1. Pushing
      // before the recursion below keeps nested keys from taking the same number.
      name = fmt::format("{}{}", kForeignKeyMark, foreign_keys.size());
      foreign_keys.push_back(fmt::format("invalid type: {}, expected field identifier", jr::describe_found(found)));
    }
    members.emplace_back(std::move(name), yaml_to_reader_tree(value, foreign_keys));
  }
  return obj;
}

// This and the two helpers below write no line at all for an unset value; a set but empty text is
// still written.
void put_text(YamlMappingWriter& w, int depth, std::string_view key, const std::optional<std::string>& v) {
  if (v) w.text(depth, key, *v);
}
void put_bool(YamlMappingWriter& w, int depth, std::string_view key, const std::optional<bool>& v) {
  if (v) w.boolean(depth, key, *v);
}
void put_count(YamlMappingWriter& w, int depth, std::string_view key, const std::optional<std::uint32_t>& v) {
  if (v) w.unsigned_integer(depth, key, *v);
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

// Runs of ASCII letters, digits, '-' and '_'; a run opening with the
// OpenAI-style key prefix and at least 16 long looks like a key.
bool holds_key_like_run(std::string_view s) {
  // Every character outside this set ends a run, so spaces, quotes, dots and non-ASCII bytes all
  // split a text into separate candidates.
  auto in_run = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (!in_run(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && in_run(s[j])) ++j;
    // The 16 includes the prefix, so "sk-" needs at least 13 more characters. The prefix must open
    // the run: "task-list-for-monday" is long enough but starts with "tas" and passes.
    if (j - i >= 16 && s.substr(i, 3) == "sk-") return true;
    i = j;
  }
  return false;
}

// Matches whole names with exact case, so the profile's own app_key and api_key_id are not hits.
// The returned view points into the static table and stays valid after the key is gone.
std::optional<std::string_view> secret_key_name(std::string_view key) {
  struct Entry {
    std::string_view key;
    std::string_view reported;
  };
  static constexpr Entry kTable[] = {
      {"token", "token"},         {"accessToken", "token"},     {"access_token", "token"},
      {"apiKey", "api_key"},      {"api_key", "api_key"},       {"secret", "secret"},
      {"secrets", "secret"},      {"apiSecret", "secret"},      {"api_secret", "secret"},
      {"authorization", "authorization"}, {"Authorization", "authorization"},
  };
  for (const auto& e : kTable) {
    if (e.key == key) return e.reported;
  }
  return std::nullopt;
}

}  // namespace

std::expected<SettingsProfileV1, std::string> settings_profile_from_yaml_value(const YamlNode& value) {
  std::vector<std::string> foreign_keys;
  // An empty object lets the reader complain about the missing version, where a null would be
  // refused for its type.
  const bool null_document = value.kind == YamlNode::Kind::kScalar && value.scalar.is_null();
  const OJson tree = null_document ? OJson::object() : yaml_to_reader_tree(value, foreign_keys);
  try {
    return read_profile(tree);
  } catch (const jr::ReadError& e) {
    const std::string_view what = e.what();
    constexpr std::string_view kUnknown = "unknown field `";
    // The mark right after the backtick shows that the refused key was one renamed by
    // yaml_to_reader_tree, so the stored text replaces the reader's.
    if (what.starts_with(kUnknown) && what.size() > kUnknown.size() && what[kUnknown.size()] == kForeignKeyMark) {
      std::size_t index = 0;
      const char* digits = what.data() + kUnknown.size() + 1;
      // Parsing stops at the first character that is not a digit, so the rest of the message does
      // no harm: a mark followed by 12 and a backtick gives index 12.
      std::from_chars(digits, what.data() + what.size(), index);
      if (index < foreign_keys.size()) return std::unexpected(foreign_keys[index]);
    }
    std::string text(what);
    constexpr std::string_view kUnnamed = "invalid type: unknown, ";
    // The binary value standing in for a sequence is described by the reader as unknown; the
    // expectation after the comma is kept as it is.
    if (text.starts_with(kUnnamed)) text.replace(0, kUnnamed.size(), "invalid type: sequence, ");
    return std::unexpected(text);
  }
}

// The number given to each writer call is the nesting depth: 0 for sections, 1 for their members,
// 2 for prompt texts.
std::expected<std::string, std::string> settings_profile_to_yaml(const SettingsProfileV1& p) {
  YamlMappingWriter w;
  w.unsigned_integer(0, "version", p.version);
  if (p.llm) {
    const auto& llm = *p.llm;
    w.open(0, "llm");
    w.text(1, "provider_id", llm.provider_id);
    w.text(1, "base_url", llm.base_url);
    w.text(1, "model", llm.model);
    put_text(w, 1, "api_key_id", llm.api_key_id);
    if (llm.prompt) {
      const auto& pr = *llm.prompt;
      // A key with nothing beneath it reads back as null in YAML, so a prompt with no texts needs
      // an explicit empty mapping. A member added below must join this test too.
      const bool any = pr.stage_b_system || pr.stage_b_instructions || pr.auto_punctuate_system ||
                       pr.auto_punctuate_instructions || pr.export_polish_system || pr.export_polish_instructions;
      if (!any) {
        w.empty_mapping(1, "prompt");
      } else {
        w.open(1, "prompt");
        put_text(w, 2, "stage_b_system", pr.stage_b_system);
        put_text(w, 2, "stage_b_instructions", pr.stage_b_instructions);
        put_text(w, 2, "auto_punctuate_system", pr.auto_punctuate_system);
        put_text(w, 2, "auto_punctuate_instructions", pr.auto_punctuate_instructions);
        put_text(w, 2, "export_polish_system", pr.export_polish_system);
        put_text(w, 2, "export_polish_instructions", pr.export_polish_instructions);
      }
    }
  }
  if (p.online_stt) {
    const auto& s = *p.online_stt;
    w.open(0, "online_stt");
    w.boolean(1, "enabled", s.enabled);
    w.text(1, "provider_id", s.provider_id);
    put_text(w, 1, "endpoint", s.endpoint);
    put_text(w, 1, "app_key", s.app_key);
    put_text(w, 1, "api_key_id", s.api_key_id);
    w.unsigned_integer(1, "timeout_ms", s.timeout_ms);
  }
  if (p.editor) {
    const auto& e = *p.editor;
    // These test presence, not value: an optional holding false or 0 counts as set and is written.
    const bool any = e.tab_advance_loops_segment || e.waveform_minimap || e.playback_scroll_follow ||
                     e.transcript_playback_follow || e.global_playback_rate || e.transcript_font_px ||
                     e.waveform_height_px || e.shell_theme || e.accent_color || e.accent_theme;
    if (!any) {
      w.empty_mapping(0, "editor");
    } else {
      w.open(0, "editor");
      put_bool(w, 1, "tab_advance_loops_segment", e.tab_advance_loops_segment);
      put_bool(w, 1, "waveform_minimap", e.waveform_minimap);
      put_bool(w, 1, "playback_scroll_follow", e.playback_scroll_follow);
      put_bool(w, 1, "transcript_playback_follow", e.transcript_playback_follow);
      if (e.global_playback_rate) w.floating(1, "global_playback_rate", *e.global_playback_rate);
      put_count(w, 1, "transcript_font_px", e.transcript_font_px);
      put_count(w, 1, "waveform_height_px", e.waveform_height_px);
      put_text(w, 1, "shell_theme", e.shell_theme);
      put_text(w, 1, "accent_color", e.accent_color);
      put_text(w, 1, "accent_theme", e.accent_theme);
    }
  }
  if (p.local_asr) {
    const auto& a = *p.local_asr;
    if (!a.hub_model_id && !a.recognition_language) {
      w.empty_mapping(0, "local_asr");
    } else {
      w.open(0, "local_asr");
      put_text(w, 1, "hub_model_id", a.hub_model_id);
      put_text(w, 1, "recognition_language", a.recognition_language);
    }
  }
  // One check over the finished output covers every text that went into it, so none of the calls
  // above has to report bad bytes.
  if (!text::is_valid_utf8(w.str())) return std::unexpected(std::string("output is not valid UTF-8"));
  return w.str();
}

// Checks run in document order and the first failure is returned; nullopt means the profile is
// accepted. Sections that are unset are not checked.
std::optional<std::string> validate_settings_profile(const SettingsProfileV1& p) {
  if (p.version != 1 && p.version != 2) {
    return fmt::format("仅支持导入 version=1 或 2 的 profile，当前为 {}。", p.version);
  }
  if (p.llm) {
    // The reader ensures these members exist but not that they say anything; a text of spaces
    // alone counts as missing here.
    if (blank(p.llm->provider_id) || blank(p.llm->base_url) || blank(p.llm->model)) {
      return std::string("LLM profile 缺少 provider_id / base_url / model。");
    }
    if (p.llm->prompt && p.llm->prompt->export_polish_instructions) {
      // An absent template is fine, a present one must pass the check used for export polishing,
      // whose own message is handed on.
      if (auto checked = postprocess::validate_export_polish_template(*p.llm->prompt->export_polish_instructions);
          !checked) {
        return checked.error();
      }
    }
  }
  // Applies even when enabled is false.
  if (p.online_stt && blank(p.online_stt->provider_id)) return std::string("在线 STT profile 缺少 provider_id。");
  return std::nullopt;
}

std::optional<std::string> find_non_finite_number(const YamlNode& v) {
  switch (v.kind) {
    case YamlNode::Kind::kMapping:
      for (const auto& [key, value] : v.entries) {
        // Keys are searched as well, since YAML allows a number as a key, and each key comes
        // before its value to keep document order.
        if (auto hit = find_non_finite_number(key)) return hit;
        if (auto hit = find_non_finite_number(value)) return hit;
      }
      return std::nullopt;
    case YamlNode::Kind::kSequence:
      for (const auto& item : v.items) {
        if (auto hit = find_non_finite_number(item)) return hit;
      }
      return std::nullopt;
    case YamlNode::Kind::kScalar:
      if (!v.scalar.is_number_float()) return std::nullopt;
      if (const double d = v.scalar.get<double>(); !std::isfinite(d)) {
        // NaN has to be tested first: it compares false with everything, so the sign test below
        // would report it as ".inf".
        if (std::isnan(d)) return std::string(".nan");
        return std::string(d < 0 ? "-.inf" : ".inf");
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> find_profile_secret(const YamlNode& v) {
  switch (v.kind) {
    case YamlNode::Kind::kMapping:
      for (const auto& [key, value] : v.entries) {
        if (key.is_text()) {
          // A matching name is a hit whatever its value is, even null or empty, and it is reported
          // before anything inside that value.
          if (auto hit = secret_key_name(key.scalar.get_ref<const std::string&>())) return hit;
        }
        if (auto hit = find_profile_secret(value)) return hit;
      }
      return std::nullopt;
    case YamlNode::Kind::kSequence:
      for (const auto& item : v.items) {
        if (auto hit = find_profile_secret(item)) return hit;
      }
      return std::nullopt;
    case YamlNode::Kind::kScalar: break;
  }
  if (!v.scalar.is_string()) return std::nullopt;
  const auto& s = v.scalar.get_ref<const std::string&>();
  // Found anywhere in the text, with exact case and the trailing space. It is tested before the
  // key-like run, so a text holding both is reported as "token".
  if (s.find("Bearer ") != std::string::npos) return "token";
  if (holds_key_like_run(s)) return "api_key";
  return std::nullopt;
}

}  // namespace velto::settings

namespace velto::core::jr {

// Both JSON types forward to one template, so their rules cannot drift apart. A whole version-2
// profile does not come through here: its table names the version-2 layout for online_stt
// directly.
settings::OnlineSttProfile Reader<settings::OnlineSttProfile>::read(const Json& v) {
  return settings::read_online_stt(v);
}
settings::OnlineSttProfile Reader<settings::OnlineSttProfile>::read(const OJson& v) {
  return settings::read_online_stt(v);
}
settings::SettingsProfileV1 Reader<settings::SettingsProfileV1>::read(const Json& v) {
  return settings::read_profile(v);
}
settings::SettingsProfileV1 Reader<settings::SettingsProfileV1>::read(const OJson& v) {
  return settings::read_profile(v);
}

}  // namespace velto::core::jr
