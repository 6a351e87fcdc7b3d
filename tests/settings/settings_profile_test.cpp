/*
 * Checks how strictly settings profiles are read and that a version 2 profile is written back
 * unchanged. The same type is read for both versions, and the version number decides which fields
 * are allowed, so each version has its own table of inputs and exact error texts. An input that
 * must be read without error is marked "<accepted>" in the error column. Support for a version is
 * not decided at this level: the reader takes any number that fits its type.
 */
#include "settings/settings_profile.h"
#include "support/read_error.h"

#include <gtest/gtest.h>

namespace velto::settings {
namespace {

using test::read_error;
using test::ReadCase;

// Unknown names are refused at every level and matched by case, so "Version" does not count as the
// version. An api_key_id is allowed under llm but not yet under online_stt.
TEST(SettingsProfileJson, VersionOneRules) {
  // 256 is one above the u8 maximum, and 1.0 is refused because integers are not taken from
  // floating point notation. Profiles may also be arrays in member order, where optional members
  // at the end can be left off. The length in such an error is the position of the missing
  // required member: [true,"p"] has two elements but gives "invalid length 4", since endpoint and
  // app_key may be absent and timeout_ms at index 4 may not.
  const ReadCase cases[] = {
      {R"({"version":1})", "<accepted>"},
      {R"({"version":1,"extra":1})", "unknown field `extra`, expected one of `version`, `llm`, `online_stt`"},
      {R"({"version":1,"editor":{}})", "unknown field `editor`, expected one of `version`, `llm`, `online_stt`"},
      {R"({"Version":1})", "unknown field `Version`, expected one of `version`, `llm`, `online_stt`"},
      {R"({})", "missing field `version`"},
      {R"({"version":0})", "<accepted>"},
      {R"({"version":256})", "invalid value: integer `256`, expected u8"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"version":1,"llm":null,"online_stt":null})", "<accepted>"},
      {R"({"version":1,"llm":{"provider_id":"p","base_url":"b"}})", "missing field `model`"},
      {R"({"version":1,"llm":{"provider_id":"p","base_url":"b","model":"m","Model":"x"}})",
       "unknown field `Model`, expected one of `provider_id`, `base_url`, `model`, `api_key_id`, `prompt`"},
      {R"({"version":1,"llm":{"provider_id":"p","base_url":"b","model":"m","prompt":{"x":"y"}}})",
       "unknown field `x`, expected one of `stage_b_system`, `stage_b_instructions`, `auto_punctuate_system`, "
       "`auto_punctuate_instructions`, `export_polish_system`, `export_polish_instructions`"},
      {R"({"version":1,"llm":{"provider_id":"p","base_url":"b","model":"m","prompt":null,"api_key_id":null}})",
       "<accepted>"},
      {R"({"version":1,"online_stt":{"enabled":"true","provider_id":"p","timeout_ms":1}})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"version":1,"online_stt":{"enabled":true,"provider_id":"p","timeout_ms":1.5}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"version":1,"online_stt":{"enabled":true,"provider_id":"p","timeout_ms":0}})", "<accepted>"},
      {R"({"version":1,"online_stt":{"enabled":true,"provider_id":"p"}})", "missing field `timeout_ms`"},
      {R"({"version":1,"online_stt":{"enabled":true,"provider_id":"p","timeout_ms":1,"api_key_id":"k"}})",
       "unknown field `api_key_id`, expected one of `enabled`, `provider_id`, `endpoint`, `app_key`, `timeout_ms`"},
      {R"({"version":1,"llm":5})", "invalid type: integer `5`, expected struct LlmProfile"},
      {R"({"version":1,"online_stt":"x"})", "invalid type: string \"x\", expected struct OnlineSttProfile"},
      {R"("profile")", "invalid type: string \"profile\", expected struct SettingsProfileV1"},
      {R"([1,["p","b"]])", "invalid length 2, expected struct LlmProfile with 5 elements"},
      {R"([1,null,[true,"p"]])", "invalid length 4, expected struct OnlineSttProfile with 5 elements"},
      {R"([1,null,[true,"p",null,null,9]])", "<accepted>"},
      {R"([1,null,null,null])", "invalid length 4, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct SettingsProfileV1 with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<SettingsProfileV1>(c.input), c.error) << c.input;
}

// In array form the new api_key_id comes before timeout_ms, so the timeout moves from index 4 to
// index 5 and the online_stt array grows to six elements.
TEST(SettingsProfileJson, VersionTwoAddsEditorLocalAsrAndKeyId) {
  // Numbers stay strict in the new sections: 15.5 is no font size, and the string "1" is not
  // converted to a playback rate.
  const ReadCase cases[] = {
      {R"({"version":2,"editor":{"waveform_minimap":true},"local_asr":{"hub_model_id":"h"}})", "<accepted>"},
      {R"({"version":2,"extra":1})",
       "unknown field `extra`, expected one of `version`, `llm`, `online_stt`, `editor`, `local_asr`"},
      {R"({"version":2,"editor":{"font":1}})",
       "unknown field `font`, expected one of `tab_advance_loops_segment`, `waveform_minimap`, "
       "`playback_scroll_follow`, `transcript_playback_follow`, `global_playback_rate`, `transcript_font_px`, "
       "`waveform_height_px`, `shell_theme`, `accent_color`, `accent_theme`"},
      {R"({"version":2,"editor":{"transcript_font_px":15.5}})", "invalid type: floating point `15.5`, expected u32"},
      {R"({"version":2,"editor":{"global_playback_rate":"1"}})", "invalid type: string \"1\", expected f64"},
      {R"({"version":2,"local_asr":{"recognition_language":"zh","x":1}})",
       "unknown field `x`, expected one of `hub_model_id`, `recognition_language`"},
      {R"({"version":2,"online_stt":{"enabled":true,"provider_id":"p","timeout_ms":1,"api_key_id":"k"}})",
       "<accepted>"},
      {R"([2,null,[true,"p",null,null,"k",5],{},{}])", "<accepted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<SettingsProfileV1>(c.input), c.error) << c.input;

  // Serves as both input and expected output, so its keys must follow the order in which the
  // writer prints them. Members such as endpoint are missing on purpose, to show that they are not
  // added on the way back.
  const std::string text =
      R"JSON({"version":2,"llm":{"provider_id":"deepseek","base_url":"https://api.deepseek.com","model":"deepseek-chat","api_key_id":"ds","prompt":{}},"online_stt":{"enabled":true,"provider_id":"xunfei","app_key":"k","api_key_id":"xf","timeout_ms":60000},"editor":{"tab_advance_loops_segment":true,"global_playback_rate":1.25,"transcript_font_px":16,"shell_theme":"dark"},"local_asr":{"recognition_language":"zh"}})JSON";
  const auto p = core::jr::read<SettingsProfileV1>(Json::parse(text));
  EXPECT_EQ(p.version, 2);
  ASSERT_TRUE(p.online_stt.has_value());
  EXPECT_EQ(p.online_stt->api_key_id, "xf");
  ASSERT_TRUE(p.editor.has_value());
  EXPECT_EQ(p.editor->transcript_font_px, 16u);
  // Written back in declaration order, unset members left out, the empty prompt as {}.
  EXPECT_EQ(to_compact(settings_profile_to_json(p)), text);
  // Unset sections disappear here, unlike in the quality report, where unset members are printed
  // as null.
  EXPECT_EQ(to_compact(settings_profile_to_json(core::jr::read<SettingsProfileV1>(Json::parse(R"({"version":1})")))),
            R"JSON({"version":1})JSON");
}

}  // namespace
}  // namespace velto::settings
