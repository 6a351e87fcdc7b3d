/*
 * Turns a parsed profile document into typed settings, for version 2 section by section. Static
 * tables say which members a section may have and of what kind. The raw tree is checked against
 * them first, and failing sections are withheld from the typed reader; what it returns is then
 * validated per section, and refused sections are cleared. Both passes collect their issues in one
 * list, which is put in table order at the end. Documents of version 1, or without an integer
 * version, bypass the tables and succeed or fail as a whole.
 */
#include "settings/profile_sections.h"

#include "core/text.h"
#include "postprocess/export_polish.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace velto::settings {

namespace {

constexpr std::string_view kFieldInvalid = "profile 字段无效：";

// What a member holds, with the words its refusal uses.
enum class Kind : std::uint8_t {
  kText,    // a string
  kFlag,    // a boolean
  kCount,   // an integer from 0 to 2^64 - 1
  kPixels,  // an integer from 1 on (clamped to 2^32 - 1)
  kRate,    // a number above 0
  kPrompt,  // the prompt overrides' mapping
};

// One row of a section's table. The key is matched exactly against the document; the label appears
// only in messages. A required member must be present and not null, while an optional one may be
// absent or null.
struct Member {
  std::string_view key;
  std::string_view label;
  Kind kind;
  bool required = false;
};

// The members are a view of one of the static arrays below, so a Section owns nothing and can be
// copied freely.
struct Section {
  std::string_view key;
  std::string_view label;
  std::span<const Member> members;
};

constexpr Member kLlm[] = {
    {"provider_id", "服务商", Kind::kText, true}, {"base_url", "接口地址", Kind::kText, true},
    {"model", "模型", Kind::kText, true},         {"api_key_id", "密钥 ID", Kind::kText},
    {"prompt", "提示词", Kind::kPrompt},
};
// Members of the "prompt" mapping inside "llm". The keys stand here without their prefix;
// check_members adds "prompt." when it reports them.
constexpr Member kPrompt[] = {
    {"stage_b_system", "校对系统提示词", Kind::kText},
    {"stage_b_instructions", "校对指令", Kind::kText},
    {"auto_punctuate_system", "自动标点系统提示词", Kind::kText},
    {"auto_punctuate_instructions", "自动标点指令", Kind::kText},
    {"export_polish_system", "导出润色系统提示词", Kind::kText},
    {"export_polish_instructions", "导出润色指令", Kind::kText},
};
constexpr Member kOnlineStt[] = {
    {"enabled", "启用开关", Kind::kFlag, true},  {"provider_id", "服务商", Kind::kText, true},
    {"endpoint", "接口地址", Kind::kText},        {"app_key", "App Key", Kind::kText},
    {"api_key_id", "密钥 ID", Kind::kText},       {"timeout_ms", "超时毫秒数", Kind::kCount, true},
};
// No member is required here, so an empty mapping is a valid editor section.
constexpr Member kEditor[] = {
    {"tab_advance_loops_segment", "Tab 切段后循环播放", Kind::kFlag},
    {"waveform_minimap", "波形缩略图", Kind::kFlag},
    {"playback_scroll_follow", "播放时滚动跟随", Kind::kFlag},
    {"transcript_playback_follow", "文稿跟随播放", Kind::kFlag},
    {"global_playback_rate", "播放速度", Kind::kRate},
    {"transcript_font_px", "文稿字号", Kind::kPixels},
    {"waveform_height_px", "波形高度", Kind::kPixels},
    {"shell_theme", "界面主题", Kind::kText},
    {"accent_color", "强调色", Kind::kText},
    {"accent_theme", "强调色预设", Kind::kText},
};
constexpr Member kLocalAsr[] = {
    {"hub_model_id", "模型", Kind::kText},
    {"recognition_language", "识别语言", Kind::kText},
};

// In the document's order, with the labels of the page's import messages.
constexpr std::array<Section, 4> kSections = {{
    {"llm", "LLM", kLlm},
    {"online_stt", "在线 STT", kOnlineStt},
    {"editor", "转写编辑偏好", kEditor},
    {"local_asr", "本机 ASR", kLocalAsr},
}};

// Returns a pointer into the static table, valid for the whole run, or null for a key that names
// no section, "version" among them.
const Section* find_section(std::string_view key) {
  for (const auto& s : kSections) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

std::string key_list(std::span<const Member> members) {
  std::string out;
  for (const auto& m : members) out += (out.empty() ? "" : "、") + std::string(m.key);
  return out;
}

// A found value as the refusal quotes it.
std::string found_text(const YamlNode& v) {
  switch (v.kind) {
    case YamlNode::Kind::kSequence: return "列表";
    case YamlNode::Kind::kMapping: return "映射";
    case YamlNode::Kind::kScalar: break;
  }
  const OJson& s = v.scalar;
  if (s.is_null()) return "空值";
  // Cut to 40 first, then dumped as JSON, so the quoted text has its quotes and escapes and a long
  // value can't swamp the message.
  if (s.is_string()) return OJson(text::echo_cut(s.get_ref<const std::string&>(), 40)).dump();
  return s.dump();
}

std::string_view wanted_text(Kind kind) {
  switch (kind) {
    case Kind::kText: return "须为文本";
    case Kind::kFlag: return "须为 true 或 false";
    case Kind::kCount: return "须为非负整数";
    case Kind::kPixels: return "须为正整数";
    case Kind::kRate: return "须为正数";
    case Kind::kPrompt: return "须为一组设置";
  }
  return "";
}

bool is_null(const YamlNode& v) { return v.kind == YamlNode::Kind::kScalar && v.scalar.is_null(); }

// Whether `v` is a value of `kind`; a size beyond 32 bits is clamped in place.
bool accepts(Kind kind, YamlNode& v) {
  // A mapping fits only the prompt kind and a list fits none; past this line the value is a
  // scalar.
  if (v.kind != YamlNode::Kind::kScalar) return kind == Kind::kPrompt && v.kind == YamlNode::Kind::kMapping;
  const OJson& s = v.scalar;
  switch (kind) {
    case Kind::kText: return s.is_string();
    case Kind::kFlag: return s.is_boolean();
    // The unsigned test comes first because a value such as 2^63 would turn negative when read as
    // a signed 64-bit integer. A signed value passes from 0 on.
    case Kind::kCount: return s.is_number_unsigned() || (s.is_number_integer() && s.get<std::int64_t>() >= 0);
    case Kind::kPixels: {
      // Zero and negative sizes are refused by the branch that matches how the number is stored;
      // fractions and other scalars land in the last branch.
      if (s.is_number_unsigned()) {
        if (s.get<std::uint64_t>() == 0) return false;
      } else if (s.is_number_integer()) {
        if (s.get<std::int64_t>() <= 0) return false;
      } else {
        return false;
      }
      // The value is positive by now, so reading it as unsigned keeps it exact. For example
      // 4294967296 becomes 4294967295 and is accepted, while 300 stays as it is.
      if (s.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        v.scalar = std::numeric_limits<std::uint32_t>::max();
      }
      return true;
    }
    // Whole numbers count as well: 2 and 0.5 pass, 0 and -1 do not, nor does infinity.
    case Kind::kRate: return s.is_number() && std::isfinite(s.get<double>()) && s.get<double>() > 0;
    case Kind::kPrompt: return false;
  }
  return false;
}

// The field is empty when no single member can be named, as for a section that isn't a mapping or
// a key that isn't text.
struct Problem {
  std::string field;
  std::string reason;
};

// The first problem of one mapping of members (the section, or its prompt
// overrides under `prefix`), or nothing.
std::optional<Problem> check_members(YamlNode& mapping, std::span<const Member> members, std::string_view prefix) {
  // Holds the keys of the static table, not of the document, so the views stay valid.
  std::vector<std::string_view> seen;
  for (auto& [key, value] : mapping.entries) {
    if (!key.is_text()) return Problem{"", fmt::format("键须为文本，文件中为 {}", found_text(key))};
    const std::string& name = key.scalar.get_ref<const std::string&>();
    const std::string field = fmt::format("{}{}", prefix, name);
    const Member* member = nullptr;
    for (const auto& m : members) {
      if (m.key == name) member = &m;
    }
    if (member == nullptr) {
      return Problem{field, fmt::format("未知字段 {}（可用：{}）", text::echo_cut(field, 60), key_list(members))};
    }
    for (const auto s : seen) {
      if (s == member->key) return Problem{field, fmt::format("{} {} 出现了不止一次", member->label, field)};
    }
    // Recorded before the null test below, so a member given first as null and then with a value
    // still counts as given twice.
    seen.push_back(member->key);
    // An optional member given as null is unset; a required one must hold a value.
    if (!member->required && is_null(value)) continue;
    if (!accepts(member->kind, value)) {
      return Problem{field,
                     fmt::format("{} {} {}，文件中为 {}", member->label, field, wanted_text(member->kind), found_text(value))};
    }
    if (member->kind == Kind::kPrompt) {
      // With name "prompt" the prefix becomes "prompt.", and a fault inside is reported as, say,
      // "prompt.stage_b_system".
      if (auto inner = check_members(value, kPrompt, fmt::format("{}.", name))) return inner;
    }
  }
  // Runs in table order: an "llm" section holding only provider_id is reported for base_url, not
  // for model.
  for (const auto& m : members) {
    if (!m.required) continue;
    bool present = false;
    for (const auto s : seen) present = present || s == m.key;
    if (!present) return Problem{fmt::format("{}{}", prefix, m.key), fmt::format("缺少{} {}{}", m.label, prefix, m.key)};
  }
  return std::nullopt;
}

std::optional<Problem> check_section(const Section& section, YamlNode& value) {
  // A section written as null passes without its required members being asked for.
  if (is_null(value)) return std::nullopt;
  if (value.kind != YamlNode::Kind::kMapping) {
    return Problem{"", fmt::format("须为一组设置，文件中为 {}", found_text(value))};
  }
  return check_members(value, section.members, "");
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

// The checks of validation that concern one section, as that section's reason.
std::optional<Problem> validate_section(const SettingsProfileV1& p, std::string_view section) {
  if (section == "llm" && p.llm) {
    const auto& llm = *p.llm;
    if (blank(llm.provider_id)) return Problem{"provider_id", "服务商 provider_id 为空"};
    if (blank(llm.base_url)) return Problem{"base_url", "接口地址 base_url 为空"};
    if (blank(llm.model)) return Problem{"model", "模型 model 为空"};
    // The template is checked only when the profile overrides it.
    if (llm.prompt && llm.prompt->export_polish_instructions) {
      if (auto checked = postprocess::validate_export_polish_template(*llm.prompt->export_polish_instructions);
          !checked) {
        return Problem{"prompt.export_polish_instructions", checked.error()};
      }
    }
  }
  if (section == "online_stt" && p.online_stt && blank(p.online_stt->provider_id)) {
    return Problem{"provider_id", "服务商 provider_id 为空"};
  }
  return std::nullopt;
}

// Resets the named section so that it reads as not given; the others are left alone.
void clear_section(SettingsProfileV1& p, std::string_view section) {
  if (section == "llm") p.llm.reset();
  if (section == "online_stt") p.online_stt.reset();
  if (section == "editor") p.editor.reset();
  if (section == "local_asr") p.local_asr.reset();
}

// The integer `version` of a mapping document, when it gives one.
const OJson* declared_version(const YamlNode& doc) {
  if (doc.kind != YamlNode::Kind::kMapping) return nullptr;
  const YamlNode* version = nullptr;
  for (const auto& [key, value] : doc.entries) {
    if (key.is_text() && key.scalar.get_ref<const std::string&>() == "version") version = &value;
  }
  if (version == nullptr || version->kind != YamlNode::Kind::kScalar || !version->scalar.is_number_integer()) {
    return nullptr;
  }
  return &version->scalar;
}

// Compares in the type the number is stored in, so a version beyond the signed range is not
// converted. The cast of n is exact for the small positive versions asked for here.
bool is_version(const OJson& v, std::int64_t n) {
  return v.is_number_unsigned() ? v.get<std::uint64_t>() == static_cast<std::uint64_t>(n) : v.get<std::int64_t>() == n;
}

// The all-or-nothing path: the first refusal ends the import, and on success the list of left-out
// sections is empty.
std::expected<ImportedSettingsProfile, std::string> read_whole(const YamlNode& document) {
  auto profile = settings_profile_from_yaml_value(document);
  if (!profile) return std::unexpected(std::string(kFieldInvalid) + profile.error());
  if (auto refused = validate_settings_profile(*profile)) return std::unexpected(*refused);
  return ImportedSettingsProfile{std::move(*profile), {}};
}

// The reason is used twice, alone and behind the section's label, so it is copied and only the
// field is moved.
ProfileSectionIssue issue_of(const Section& section, Problem problem) {
  return ProfileSectionIssue{std::string(section.key), std::move(problem.field), problem.reason,
                             fmt::format("{}：{}", section.label, problem.reason)};
}

}  // namespace

std::string_view profile_section_label(std::string_view section) {
  const Section* s = find_section(section);
  // For an unknown key the argument itself comes back, so the result then lives no longer than the
  // text passed in.
  return s != nullptr ? s->label : section;
}

std::expected<ImportedSettingsProfile, std::string> read_imported_settings_profile(const YamlNode& document) {
  const OJson* version = declared_version(document);
  // Another version (a newer installation's) is refused as such, before its
  // members are read by rules that are not its own.
  if (version != nullptr && !is_version(*version, 1) && !is_version(*version, 2)) {
    return std::unexpected(fmt::format("仅支持导入 version=1 或 2 的 profile，当前为 {}。", version->dump()));
  }
  // A missing version takes the same path as version 1.
  if (version == nullptr || !is_version(*version, 2)) return read_whole(document);

  // The top level: only the document's keys, each once.
  YamlNode kept = document;
  // The copy keeps the kind of the top node; its entries are added again one by one as they pass.
  kept.entries.clear();
  std::vector<ProfileSectionIssue> left_out;
  std::vector<std::string> seen;
  for (const auto& [key, value] : document.entries) {
    if (!key.is_text()) {
      return std::unexpected(fmt::format("{}顶层的键须为文本，文件中为 {}", kFieldInvalid, found_text(key)));
    }
    const std::string& name = key.scalar.get_ref<const std::string&>();
    const Section* section = find_section(name);
    // "version" is allowed although it is no section; it skips the member check below and is kept
    // as it is.
    if (section == nullptr && name != "version") {
      return std::unexpected(fmt::format("{}未知的部分 {}（可用：version、llm、online_stt、editor、local_asr）",
                                         kFieldInvalid, text::echo_cut(name, 60)));
    }
    for (const auto& s : seen) {
      if (s == name) return std::unexpected(fmt::format("{}{} 出现了不止一次", kFieldInvalid, name));
    }
    seen.push_back(name);
    // The check may clamp sizes, and the document is const, so it works on a copy and that copy is
    // what is kept.
    YamlNode checked = value;
    if (section != nullptr) {
      if (auto problem = check_section(*section, checked)) {
        left_out.push_back(issue_of(*section, std::move(*problem)));
        // The faulty section never reaches `kept`; otherwise the typed reader could fail on it and
        // refuse the sections that are good.
        continue;
      }
    }
    kept.entries.emplace_back(key, std::move(checked));
  }

  // What the checks passed reads; validation's refusals then leave out the
  // section they concern.
  auto profile = settings_profile_from_yaml_value(kept);
  // Faults of single sections were removed above, so a failure here can't be assigned to one and
  // refuses the document.
  if (!profile) return std::unexpected(std::string(kFieldInvalid) + profile.error());
  // Only sections still present can be refused here, so one left out by the first pass gets no
  // second issue.
  for (const auto& section : kSections) {
    if (auto problem = validate_section(*profile, section.key)) {
      clear_section(*profile, section.key);
      left_out.push_back(issue_of(section, std::move(*problem)));
    }
  }
  // Must follow the clearing above: run earlier, it would see the faulty sections and could refuse
  // the whole profile.
  if (auto refused = validate_settings_profile(*profile)) return std::unexpected(*refused);
  // In the document's order of sections, whichever check refused them.
  ImportedSettingsProfile out{std::move(*profile), {}};
  // The first pass may have found "local_asr" and validation "llm" afterwards; the list then holds
  // them in that order, and this loop puts "llm" first.
  for (const auto& section : kSections) {
    for (auto& i : left_out) {
      if (i.section == section.key) out.left_out.push_back(std::move(i));
    }
  }
  return out;
}

OJson imported_settings_profile_to_json(const ImportedSettingsProfile& imported) {
  OJson out = settings_profile_to_json(imported.profile);
  // Without left-out sections the key is absent altogether, not an empty list.
  if (imported.left_out.empty()) return out;
  OJson list = OJson::array();
  for (const auto& i : imported.left_out) {
    list.push_back(OJson{{"section", i.section}, {"field", i.field}, {"reason", i.reason}, {"message", i.message}});
  }
  out["skipped_sections"] = std::move(list);
  return out;
}

}  // namespace velto::settings
