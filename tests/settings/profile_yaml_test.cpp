// Settings profiles in YAML: our 1.2-core typing of yaml-cpp's events, the
// typed reading with the JSON argument's texts, the writer checked against
// PyYAML (a 1.1 reader) and our own reader, validation and the secret scan.
#include "core/process.h"
#include "settings/profile_sections.h"
#include "settings/settings_profile.h"
#include "settings/yaml_document.h"
#include "settings/yaml_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

namespace velto::settings {
namespace {

// Folds the three outcomes into one string so a table row can hold either a refusal or
// "<accepted>". The "parse: " prefix keeps a YAML syntax error apart from the typed reader's
// message, so a row that expects a reader's refusal cannot pass on text the parser failed to load.
std::string read_error(const std::string& yaml) {
  auto doc = parse_yaml_document(yaml);
  if (!doc) return "parse: " + doc.error();
  auto p = settings_profile_from_yaml_value(*doc);
  return p ? std::string("<accepted>") : p.error();
}

// For YAML the test knows to be valid. gtest's ASSERT macros need a function returning void, so
// EXPECT records the failure here and execution goes on to the dereference; a test about refusals
// belongs with read_error, which tests each result before using it.
SettingsProfileV1 read_yaml(const std::string& yaml) {
  auto doc = parse_yaml_document(yaml);
  EXPECT_TRUE(doc.has_value()) << doc.error();
  auto p = settings_profile_from_yaml_value(*doc);
  EXPECT_TRUE(p.has_value()) << p.error();
  return *p;
}

// One-entry documents keep the check on typing alone: the value under v has to come out as the
// JSON value beside it.
TEST(YamlDocument, ScalarsAreTypedByTheCoreSchema) {
  struct Case {
    const char* yaml;
    OJson value;
  };
  // Plain scalars are typed and quoted ones stay text. A leading zero is still decimal, so 0123 is
  // 123; 0x1F is 1*16+15 = 31 and 0o17 is 1*8+7 = 15. The 1.1 forms yes, on, 1_000 and 12:30 stay
  // text. !!str and !!float force the type, while an unknown tag such as !custom is passed over
  // and 7 is typed as usual. The last two rows are the largest unsigned and the smallest signed
  // 64-bit integers, both kept exact.
  const Case cases[] = {
      {"v: ~", nullptr},          {"v: null", nullptr},        {"v:", nullptr},
      {"v: true", true},          {"v: FALSE", false},         {"v: yes", "yes"},
      {"v: on", "on"},            {"v: 0123", 123},            {"v: -17", -17},
      {"v: 0x1F", 31},            {"v: 0o17", 15},             {"v: 1_000", "1_000"},
      {"v: 1.5", 1.5},            {"v: .5", 0.5},              {"v: 1e3", 1000.0},
      {"v: 12:30", "12:30"},      {"v: '1'", "1"},             {"v: \"null\"", "null"},
      {"v: !!str 12", "12"},      {"v: !!float 3", 3.0},       {"v: !custom 7", 7},
      {"v: 18446744073709551615", std::uint64_t{18446744073709551615ULL}},
      {"v: -9223372036854775808", std::int64_t{-9223372036854775807LL - 1}},
  };
  for (const auto& c : cases) {
    auto doc = parse_yaml_document(c.yaml);
    ASSERT_TRUE(doc.has_value()) << c.yaml << ": " << doc.error();
    // Stops the test before entries[0] is read from an empty list.
    ASSERT_EQ(doc->entries.size(), 1u) << c.yaml;
    EXPECT_EQ(doc->entries[0].second.scalar, c.value) << c.yaml;
  }
  // About 1e20, past the unsigned 64-bit maximum of about 1.8e19. Such an integer becomes a float;
  // it neither wraps around nor is refused.
  auto big = parse_yaml_document("v: 99999999999999999999");
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(big->entries[0].second.scalar.is_number_float());
  auto inf = parse_yaml_document("v: -.inf");
  ASSERT_TRUE(inf.has_value());
  EXPECT_TRUE(std::isinf(inf->entries[0].second.scalar.get<double>()));
}

TEST(YamlDocument, RefusesWhatCannotBeOneSafeDocument) {
  // 129 opening and 129 closing brackets, one level more than the parser takes. Cutting one
  // character from each end leaves 256 characters, which is 128 levels, the deepest nesting
  // accepted. The pair pins the limit from both sides, so a change to it has to change these
  // counts.
  std::string deep;
  for (int i = 0; i < 129; ++i) deep += "[";
  for (int i = 0; i < 129; ++i) deep += "]";
  std::string deep_ok = deep.substr(1, deep.size() - 2);
  std::string laughs = "a: &a [\"lol\",\"lol\"]\nb: &b [*a,*a,*a]\nc: [*b,*b,*b]\n";
  // Empty and comment-only input is an error, not a null document. A trailing "---" already opens
  // a second document, even with nothing after it. Alias positions count from 1: in "b: *x" the
  // star is column 4.
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value"},
      {"# only a comment\n", "EOF while parsing a value"},
      {"a: 1\n---\nb: 2\n", "deserializing from YAML containing more than one document is not supported"},
      {"a: 1\n---\n", "deserializing from YAML containing more than one document is not supported"},
      {deep, "recursion limit exceeded"},
      {"a: &x 1\nb: *x\n", "aliases are not supported at line 2 column 4"},
      {laughs, "aliases are not supported at line 2 column 8"},
  };
  for (const auto& [yaml, error] : cases) {
    auto doc = parse_yaml_document(yaml);
    ASSERT_FALSE(doc.has_value()) << yaml;
    EXPECT_EQ(doc.error(), error) << yaml;
  }
  EXPECT_TRUE(parse_yaml_document(deep_ok).has_value());
  EXPECT_TRUE(parse_yaml_document("a: &x 1\n").has_value()) << "an anchor alone is harmless";
  // An unclosed list is a syntax error. The test looks just for the word "line", so the rest of
  // the parser's wording may vary as long as the message gives a position.
  auto bad = parse_yaml_document("a: [1, 2\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("line"), std::string::npos) << bad.error();
}

// The first problem met in document order decides the message. "zzz: 1" before "version: x"
// reports the unknown field, and the same two lines swapped report the wrong type of version.
TEST(ProfileYaml, ReadsByTheArgumentsRulesInDocumentOrder) {
  // Numbers are not converted: 1.0 is no u8, '1' is text, and 256 is one past the u8 maximum of
  // 255. A lone ~ is a real document without members, hence the missing version. A null prompt
  // counts as absent. The version picks the member set: api_key_id is unknown in a version-1
  // online_stt and accepted in version 2, as are editor and local_asr in the last row. That row is
  // JSON, which the YAML reader takes as flow style.
  const std::pair<const char*, const char*> cases[] = {
      {"version: 1", "<accepted>"},
      {"~", "missing field `version`"},
      {"version: 1.0", "invalid type: floating point `1.0`, expected u8"},
      {"version: 256", "invalid value: integer `256`, expected u8"},
      {"version: '1'", "invalid type: string \"1\", expected u8"},
      {"version: !custom 1", "<accepted>"},
      {"version: 1\nversion: 1", "duplicate field `version`"},
      {"zzz: 1\nversion: x", "unknown field `zzz`, expected one of `version`, `llm`, `online_stt`"},
      {"version: x\nzzz: 1", "invalid type: string \"x\", expected u8"},
      {"1: x\nversion: 1", "invalid type: integer `1`, expected field identifier"},
      {"version: 1\n[a]: x", "invalid type: sequence, expected field identifier"},
      {"version: 1\nllm: [a, b, c]", "invalid type: sequence, expected struct LlmProfile"},
      {"[1]", "invalid type: sequence, expected struct SettingsProfileV1"},
      {"version: 1\nllm:\n  provider_id: [p]", "invalid type: sequence, expected a string"},
      {"version: 1\nllm:\n  provider_id: p\n  base_url: b\n  model: m\n  prompt: ~", "<accepted>"},
      {"version: 1\nllm:\n  provider_id: p\n  base_url: b\n  model: m\n  prompt:", "<accepted>"},
      {"version: 1\nllm:\n  provider_id: p\n  base_url: b\n  model: 123", "invalid type: integer `123`, expected a string"},
      {"version: 1\nonline_stt: {enabled: 'true', provider_id: p, timeout_ms: 1}",
       "invalid type: string \"true\", expected a boolean"},
      {"version: 1\nonline_stt: {enabled: true, provider_id: p, timeout_ms: 1.5}",
       "invalid type: floating point `1.5`, expected u64"},
      {"version: 1\nonline_stt: {enabled: true, provider_id: p, timeout_ms: 1, api_key_id: k}",
       "unknown field `api_key_id`, expected one of `enabled`, `provider_id`, `endpoint`, `app_key`, `timeout_ms`"},
      {"version: 2\nonline_stt: {enabled: true, provider_id: p, timeout_ms: 1, api_key_id: k}", "<accepted>"},
      {"{\"version\": 2, \"editor\": {\"transcript_font_px\": 15}, \"local_asr\": {}}", "<accepted>"},
  };
  for (const auto& [yaml, error] : cases) EXPECT_EQ(read_error(yaml), error) << yaml;
}

// PyYAML reads as YAML 1.1, where yes, on, 0123 (octal), 1_000 and 12:30 are
// not texts; the written file must read back the same in both worlds.
TEST(ProfileYaml, EveryTextReadsBackUnchangedInPyYamlAndOurReader) {
  // Three kinds of trouble: words that YAML 1.1 types differently (0123 would be octal 83, 12:30
  // would be 12*60+30 = 750), texts that begin with or contain YAML punctuation, and blanks,
  // breaks or control characters that a careless style would fold, strip or normalise. NEL and
  // U+2028 count as line breaks in 1.1. The literal "ctrl\x01" is split from "char" because a hex
  // escape takes in following hex digits, and c is one.
  const std::vector<std::string> texts = {
      "true", "0123", "", "null", "~", "yes", "No", "on", "OFF", "y", "0x1F", "1e3", "1_000", "12:30",
      "2024-01-01", ".inf", "-.5", "+1", "=", "<<", "plain words", "中文提示：请校对", "a: b", "a #b", "#x",
      "- x", "-x", "? q", "key:", "'quoted'", "\"dq\"", " lead", "trail ", "tab\there", "---", "...x", "[x]",
      "{x}", "%x", "@x", "`x", "a,b", "!x", "&x", "*x", "|x", ">x", "multi\nline", "multi\nline\n",
      "multi\nline\n\n", "  indented first\nsecond", "\nleading break", "ends space \nnext", "\n", "\n\n",
      "tab\n\tstarted line", "ctrl\x01" "char", "nel\u0085x", "ls\u2028x", "bom\ufeffx", "cr\r\nlf",
      "quote ' and \\ backslash", "line\n# not a comment\n- not a list"};
  // Filled in step with texts, so index i means the same text in all three and in Python's reply.
  OJson expected = OJson::array();
  OJson docs = OJson::array();
  for (const auto& t : texts) {
    SettingsProfileV1 p;
    p.version = 1;
    // The last initialiser engages prompt; the next line reaches through it and needs it present.
    p.llm = LlmProfile{"p", "b", "m", std::nullopt, LlmPromptProfile{}};
    p.llm->prompt->stage_b_system = t;
    auto yaml = settings_profile_to_yaml(p);
    ASSERT_TRUE(yaml.has_value());
    docs.push_back(*yaml);
    expected.push_back(t);
    // Our own reader gives the text back as well.
    EXPECT_EQ(read_yaml(*yaml).llm->prompt->stage_b_system, t) << *yaml;
  }
  // All documents go to one python3 process as a JSON array on stdin, which spares a start per
  // text. PyYAML has to be installed. If safe_load raises on any document the script exits
  // non-zero, and the assertion below prints its traceback in place of a comparison.
  core::ProcessOptions o;
  o.argv = {"python3", "-c",
            "import json,sys,yaml\n"
            "docs=json.load(sys.stdin)\n"
            "print(json.dumps([yaml.safe_load(d)['llm']['prompt']['stage_b_system'] for d in docs]))\n"};
  o.stdin_data = to_compact(docs);
  auto r = core::run_process(o);
  ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
  const auto got = OJson::parse(r->out);
  // Equal lengths are required before the loop indexes got by the positions of texts.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(got[i], expected[i]) << docs[i].get<std::string>();
}

TEST(ProfileYaml, WritesTheDocumentInOrderWithTheChosenStyles) {
  // Quoting follows what a reader would make of the plain text. "true", "0123" and the empty text
  // would be read as something other than text, so they get single quotes. A text with line breaks
  // goes into a literal block, but a blank before the break, as in "a \nb", moves it to double
  // quotes.
  EXPECT_EQ(yaml_scalar_style("true"), YamlScalarStyle::kSingleQuoted);
  EXPECT_EQ(yaml_scalar_style("0123"), YamlScalarStyle::kSingleQuoted);
  EXPECT_EQ(yaml_scalar_style(""), YamlScalarStyle::kSingleQuoted);
  EXPECT_EQ(yaml_scalar_style("a\nb"), YamlScalarStyle::kLiteral);
  EXPECT_EQ(yaml_scalar_style("a \nb"), YamlScalarStyle::kDoubleQuoted);
  EXPECT_EQ(yaml_scalar_style("deepseek-chat"), YamlScalarStyle::kPlain);

  // Absent sections are left out altogether, with no null in their place. Compare prompt: {}
  // below, which is present but empty and is written.
  SettingsProfileV1 only_version;
  only_version.version = 1;
  EXPECT_EQ(settings_profile_to_yaml(only_version).value(), "version: 1\n");

  // Sections and members come in a different order from the one the writer uses, and version
  // stands last. The version-2 members ahead of it are still accepted, so the member set does not
  // depend on where version appears.
  const auto p = read_yaml(
      "local_asr: {recognition_language: zh}\n"
      "editor: {global_playback_rate: 0.00001, transcript_font_px: 16, waveform_minimap: true}\n"
      "online_stt: {timeout_ms: 0, api_key_id: xf, enabled: false, provider_id: xunfei}\n"
      "llm: {prompt: {}, model: m, base_url: 'https://x', provider_id: p}\n"
      "version: 2\n");
  // The output follows the writer's fixed order, not the input's. False and 0 are written out like
  // other values. 0.00001 becomes 1.0e-05 because PyYAML takes an exponent without a decimal
  // point, 1e-05, for text. The URL loses its quotes, since a colon with no blank after it is
  // plain text.
  EXPECT_EQ(settings_profile_to_yaml(p).value(),
            "version: 2\n"
            "llm:\n"
            "  provider_id: p\n"
            "  base_url: https://x\n"
            "  model: m\n"
            "  prompt: {}\n"
            "online_stt:\n"
            "  enabled: false\n"
            "  provider_id: xunfei\n"
            "  api_key_id: xf\n"
            "  timeout_ms: 0\n"
            "editor:\n"
            "  waveform_minimap: true\n"
            "  global_playback_rate: 1.0e-05\n"
            "  transcript_font_px: 16\n"
            "local_asr:\n"
            "  recognition_language: zh\n");
}

// A version-2 import: a bad value costs only its section, named in Chinese;
// the reply lists what was left out. Version 1 keeps the whole-document rules.
TEST(ProfileSections, ABadValueLeavesOutOnlyItsSection) {
  // Gives one string for each outcome: "parse: " or "refused: " with the message, or the reply's
  // JSON. The JSON is compared as text, so the order of members in the reply is checked too.
  auto imported = [](const std::string& yaml) -> std::string {
    auto doc = parse_yaml_document(yaml);
    if (!doc) return "parse: " + doc.error();
    auto r = read_imported_settings_profile(*doc);
    return r ? imported_settings_profile_to_json(*r).dump() : "refused: " + r.error();
  };
  // The input puts api_key_id last, while the reply has it before timeout_ms: a kept section is
  // written in the writer's order.
  const std::string stt = "online_stt: {enabled: true, provider_id: deepgram, timeout_ms: 120000, api_key_id: dg}\n";
  const std::string asr = "local_asr: {hub_model_id: velto/pocketsphinx-en-us, recognition_language: en}\n";
  const std::string good_stt =
      R"("online_stt":{"enabled":true,"provider_id":"deepgram","api_key_id":"dg","timeout_ms":120000})";
  const std::string good_asr = R"("local_asr":{"hub_model_id":"velto/pocketsphinx-en-us","recognition_language":"en"})";
  // Builds one skipped_sections entry; the message is the section's label, a full-width colon and
  // the reason. The reason is inserted as it stands, without JSON escaping, so a reason containing
  // quotes must arrive already escaped, as the enabled row does with \"true\". Doubled braces are
  // fmt's way of writing a single one.
  auto skipped = [](const char* section, const char* field, const std::string& reason, const char* label) {
    return fmt::format(R"({{"section":"{}","field":"{}","reason":"{}","message":"{}：{}"}})", section, field, reason,
                       label, reason);
  };
  // Each bad section gives one entry, for its first bad value: with a playback rate of -1 and a
  // minimap of 'yes', the rate alone is named. Zero and negative sizes are refused, 999 passes
  // through, and 99999999999 is cut to 4294967295, which is 2^32-1. A null section is absent, not
  // skipped. Unknown or repeated sections refuse the whole document. Version 300 does not fit a u8
  // but is still reported as an unsupported version.
  const std::pair<std::string, std::string> cases[] = {
      {"version: 2\n" + stt + "editor: {transcript_font_px: 15, waveform_height_px: -3}\n" + asr,
       R"({"version":2,)" + good_stt + "," + good_asr + R"(,"skipped_sections":[)" +
           skipped("editor", "waveform_height_px", "波形高度 waveform_height_px 须为正整数，文件中为 -3", "转写编辑偏好") +
           "]}"},
      // A size the page clamps stays in; one beyond 32 bits is clamped here already.
      {"version: 2\neditor: {transcript_font_px: 999, waveform_height_px: 99999999999}\n",
       R"({"version":2,"editor":{"transcript_font_px":999,"waveform_height_px":4294967295}})"},
      {"version: 2\neditor: {transcript_font_px: 0}\n" + asr,
       R"({"version":2,)" + good_asr + R"(,"skipped_sections":[)" +
           skipped("editor", "transcript_font_px", "文稿字号 transcript_font_px 须为正整数，文件中为 0", "转写编辑偏好") + "]}"},
      {"version: 2\neditor: {global_playback_rate: -1, waveform_minimap: 'yes'}\n",
       R"({"version":2,"skipped_sections":[)" +
           skipped("editor", "global_playback_rate", "播放速度 global_playback_rate 须为正数，文件中为 -1", "转写编辑偏好") + "]}"},
      {"version: 2\nonline_stt: {enabled: 'true', provider_id: p, timeout_ms: 1}\n" + asr,
       R"({"version":2,)" + good_asr + R"(,"skipped_sections":[)" +
           skipped("online_stt", "enabled", R"(启用开关 enabled 须为 true 或 false，文件中为 \"true\")", "在线 STT") + "]}"},
      {"version: 2\nonline_stt: {enabled: true, provider_id: p, timeout_ms: 1.5}\n",
       R"({"version":2,"skipped_sections":[)" +
           skipped("online_stt", "timeout_ms", "超时毫秒数 timeout_ms 须为非负整数，文件中为 1.5", "在线 STT") + "]}"},
      {"version: 2\nonline_stt: {enabled: true, timeout_ms: 1}\n",
       R"({"version":2,"skipped_sections":[)" + skipped("online_stt", "provider_id", "缺少服务商 provider_id", "在线 STT") +
           "]}"},
      {"version: 2\nllm: {provider_id: p, base_url: b, model: m, prompt: {stage_b_system: [x]}}\n" + stt,
       R"({"version":2,)" + good_stt + R"(,"skipped_sections":[)" +
           skipped("llm", "prompt.stage_b_system", "校对系统提示词 prompt.stage_b_system 须为文本，文件中为 列表", "LLM") +
           "]}"},
      // Validation's refusals cost their section too.
      {"version: 2\nllm: {provider_id: ' ', base_url: b, model: m}\n" + stt,
       R"({"version":2,)" + good_stt + R"(,"skipped_sections":[)" +
           skipped("llm", "provider_id", "服务商 provider_id 为空", "LLM") + "]}"},
      {"version: 2\neditor: {font: 1}\nlocal_asr: 7\n",
       R"({"version":2,"skipped_sections":[)" +
           skipped("editor", "font",
                   "未知字段 font（可用：tab_advance_loops_segment、waveform_minimap、playback_scroll_follow、"
                   "transcript_playback_follow、global_playback_rate、transcript_font_px、waveform_height_px、"
                   "shell_theme、accent_color、accent_theme）",
                   "转写编辑偏好") +
           "," + skipped("local_asr", "", "须为一组设置，文件中为 7", "本机 ASR") + "]}"},
      {"version: 2\neditor: ~\nlocal_asr: {recognition_language: ~}\n", R"({"version":2,"local_asr":{}})"},
      // Outside every section the whole document is refused, in Chinese.
      {"version: 2\nextra: 1\n" + stt,
       "refused: profile 字段无效：未知的部分 extra（可用：version、llm、online_stt、editor、local_asr）"},
      {"version: 2\n" + stt + stt, "refused: profile 字段无效：online_stt 出现了不止一次"},
      {"version: 1\nonline_stt: {enabled: true, provider_id: p, timeout_ms: 1.5}\n",
       "refused: profile 字段无效：invalid type: floating point `1.5`, expected u64"},
      // Another version is refused as such, whatever its members (a newer
      // installation's profile holds members the version-1 rules do not know).
      {"version: 3\n" + stt, "refused: 仅支持导入 version=1 或 2 的 profile，当前为 3。"},
      {"editor: {font: 1}\nversion: 0\n", "refused: 仅支持导入 version=1 或 2 的 profile，当前为 0。"},
      {"version: 300\nzzz: 1\n", "refused: 仅支持导入 version=1 或 2 的 profile，当前为 300。"},
  };
  for (const auto& [yaml, want] : cases) EXPECT_EQ(imported(yaml), want) << yaml;
}

// Validation works on a profile already read, so each row must first pass the typed reader;
// versions 0 and 3 do, being valid u8 values, and are refused here.
TEST(ProfileValidation, RulesInOrder) {
  auto profile = [](const std::string& yaml) { return read_yaml(yaml); };
  const std::string llm = "llm: {provider_id: p, base_url: b, model: m}\n";
  // The version is checked first, then LLM, then online STT: version 3 with a blank provider
  // reports the version, and two blank providers report the LLM one. Blank covers tabs and the
  // ideographic space U+3000. Blank polish instructions count as not given, but once there is text
  // all placeholders are required, so '{body}' alone lists the other three. A timeout of 0 is
  // valid.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"version: 1\n" + llm, std::nullopt},
      {"version: 2\n" + llm, std::nullopt},
      {"version: 0\n", "仅支持导入 version=1 或 2 的 profile，当前为 0。"},
      {"version: 3\nllm: {provider_id: ' ', base_url: b, model: m}\n", "仅支持导入 version=1 或 2 的 profile，当前为 3。"},
      {"version: 1\nllm: {provider_id: \"\\t\\u3000\", base_url: b, model: m}\n",
       "LLM profile 缺少 provider_id / base_url / model。"},
      {"version: 1\nllm: {provider_id: p, base_url: b, model: m, prompt: {export_polish_instructions: ' '}}\n",
       std::nullopt},
      {"version: 1\nllm: {provider_id: p, base_url: b, model: m, prompt: {export_polish_instructions: '{body}'}}\n",
       "导出润色 User 指令缺少占位符：{line_count}、{batch_note}、{rule_hints}。"},
      {"version: 1\nllm: {provider_id: '', base_url: b, model: m}\nonline_stt: {enabled: true, provider_id: '', "
       "timeout_ms: 0}\n",
       "LLM profile 缺少 provider_id / base_url / model。"},
      {"version: 1\nonline_stt: {enabled: true, provider_id: '　', timeout_ms: 0}\n", "在线 STT profile 缺少 provider_id。"},
      {"version: 1\nonline_stt: {enabled: true, provider_id: x, timeout_ms: 0}\n", std::nullopt},
  };
  for (const auto& [yaml, message] : cases) EXPECT_EQ(validate_settings_profile(profile(yaml)), message) << yaml;
}

TEST(ProfileSecrets, KeysAndTextsThatLookLikeSecrets) {
  // The result is a label, not the key found: accessToken gives "token". Key names are matched
  // with regard to case, and a key counts even with a null value or deep inside lists and tagged
  // nodes. In texts, "Bearer" needs something after it. "sk-" needs at least 13 characters after
  // it (12 pass) and must not continue a word: xsk- passes, while =, / or a Chinese character
  // before it still gives a hit. The sk- rule covers values, not keys.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"token:", "token"},
      {"version: 1\nllm: {accessToken: x}", "token"},
      {"a: [1, {api_key: x}]", "api_key"},
      {"apiSecret: x", "secret"},
      {"Authorization: x", "authorization"},
      {"Token: x\nAPI_KEY: x\nApiKey: x", std::nullopt},
      {"api_key_id: k\napp_key: k", std::nullopt},
      {"p: 'use Bearer abc'", "token"},
      {"p: 'bearer abc'", std::nullopt},
      {"p: 'ends with Bearer'", std::nullopt},
      {"p: sk-abcdefghijklm", "api_key"},
      {"p: sk-abcdefghijkl", std::nullopt},
      {"p: xsk-abcdefghijklm", std::nullopt},
      {"p: key=sk-abcdefghijklm", "api_key"},
      {"base_url: https://host/sk-abcdefghijklm/v1", "api_key"},
      {"p: 中sk-abcdefghijklm", "api_key"},
      {"sk-abcdefghijklmnop: 1", std::nullopt},
      {"p: !vault sk-abcdefghijklm", "api_key"},
      {"p: !wrap {secret: x}", "secret"},
      {"version: 9\nsecret: x", "secret"},
      {"p: 123456789012345678", std::nullopt},
  };
  // The scan takes the parsed document directly, before any typed reading, so rows need not be
  // valid profiles: most have no version, and one has version 9.
  for (const auto& [yaml, hit] : cases) {
    auto doc = parse_yaml_document(yaml);
    ASSERT_TRUE(doc.has_value()) << yaml;
    EXPECT_EQ(find_profile_secret(*doc), hit) << yaml;
  }
}

}  // namespace
}  // namespace velto::settings
