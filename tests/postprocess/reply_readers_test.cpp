// The pure readers and builders of post-processing: reply content and finish
// reason, JSON cutting, the punctuation prompt, model matching, models URL.
#include "postprocess/auto_punctuate.h"
#include "postprocess/chat_transport.h"
#include "postprocess/json_extract.h"
#include "postprocess/ollama.h"
#include "postprocess/probe.h"
#include "postprocess/prompts.h"

#include <gtest/gtest.h>

namespace velto::postprocess {
namespace {

// Builds the smallest reply body that carries the given content. It has no finish_reason on
// purpose: the table test adds one itself before it hands the body to the second reader.
Json reply_with_content(const Json& content) {
  return Json{{"choices", Json::array({Json{{"message", Json{{"content", content}}}}})}};
}

// Each case goes through two readers that must agree: one takes the parsed reply, the other takes
// the status and body text of a response. A failure text is compared in the same way as content,
// so the exact wording of each message is part of the check.
TEST(ChatContent, Table) {
  struct Case {
    Json reply;
    std::string expected;  // content or failure text
  };
  // Trimming comes after the parts are joined and covers the ideographic space: "甲" and "乙 " give
  // "甲乙". An array holding an element with no type is not joined but answered whole as JSON text
  // with sorted keys. An image part, or a text part whose text is the number 3, adds nothing, and
  // an empty result is a failure.
  const std::vector<Case> cases = {
      {reply_with_content("  你好。 \n"), "你好。"},
      {reply_with_content(Json::array({{{"type", "text"}, {"text", "甲"}}, {{"type", "text"}, {"text", "乙 "}}})), "甲乙"},
      {reply_with_content(Json::array({{{"type", "text"}, {"text", "甲"}}, {{"other", 1}}})),
       R"([{"text":"甲","type":"text"},{"other":1}])"},
      {reply_with_content(Json::array({"bare"})), R"(["bare"])"},
      {reply_with_content(Json{{"z", 1}, {"a", "x"}}), R"({"a":"x","z":1})"},
      {reply_with_content(Json::array({{{"type", "image"}}, {{"type", "text"}, {"text", 3}}})), "标签返回内容为空。"},
      {reply_with_content(" \u3000"), "标签返回内容为空。"},
      {reply_with_content(nullptr), "标签返回内容为空。"},
      {reply_with_content(7), "标签返回内容为空。"},
      {Json{{"choices", Json::array()}}, "标签返回缺少 choices。"},
      {Json{{"choices", "x"}}, "标签返回缺少 choices。"},
      {Json::array(), "标签返回缺少 choices。"},
      {Json{{"choices", Json::array({Json{{"message", Json::object()}}})}}, "标签返回缺少 message.content。"},
      {Json{{"choices", Json::array({Json{{"text", "x"}}})}}, "标签返回缺少 message.content。"},
  };
  for (const auto& c : cases) {
    const auto r = parse_chat_completion_content(c.reply, "标签");
    EXPECT_EQ(r ? *r : r.error(), c.expected) << c.reply.dump();
    // The whole check of a reply body says the same (it may take the text
    // out of the parsed body instead of copying it).
    Json with_reason = c.reply;
    // The order of these tests matters. Indexing a JSON array with a string key throws, so the
    // object test comes first; choices may be a string or empty, so both are ruled out before
    // element 0 is touched.
    if (with_reason.is_object() && with_reason["choices"].is_array() && !with_reason["choices"].empty() &&
        with_reason["choices"][0].is_object()) {
      with_reason["choices"][0]["finish_reason"] = "stop";
    }
    const auto whole = read_chat_completion(ChatReply{200, with_reason.dump()}, {}, "postprocess", "标签");
    EXPECT_EQ(whole ? whole->content : whole.error(), c.expected) << c.reply.dump();
    // Only a successful result has a reply to inspect. The finish reason must still be readable
    // there even if the content was moved out of the parsed body.
    if (whole && with_reason.is_object()) EXPECT_EQ(chat_completion_finish_reason(whole->reply), "stop");
  }
}

TEST(ChatContent, FinishReason) {
  // The choice has no message at all, so these checks show that reading the finish reason does not
  // depend on the content being present.
  auto with_reason = [](const Json& reason) {
    return Json{{"choices", Json::array({Json{{"finish_reason", reason}}})}};
  };
  EXPECT_EQ(chat_completion_finish_reason(with_reason("length")), "length");
  // A reason that is not a string, an empty choices list and a missing choices member all come
  // back as no value, not as an error.
  EXPECT_EQ(chat_completion_finish_reason(with_reason(1)), std::nullopt);
  EXPECT_EQ(chat_completion_finish_reason(Json{{"choices", Json::array()}}), std::nullopt);
  EXPECT_EQ(chat_completion_finish_reason(Json::object()), std::nullopt);
}

// The extractor only cuts text by balanced braces and does not check that the piece is valid JSON,
// which is why "{word}" and "{'a': 1}" are expected results.
TEST(JsonExtract, Table) {
  const std::string think_open = "<think>", think_close = "</think>";
  const std::string rr_open = "<redacted_reasoning>", rr_close = "</redacted_reasoning>";
  const std::string fence = "```";
  const std::string long_text = std::string(130, 'x');
  std::string chinese;
  // Each of these characters takes three bytes in UTF-8. The preview is limited to 120 characters,
  // not bytes, so the expected text below is 360 bytes long and must not end inside a character.
  for (int i = 0; i < 130; ++i) chinese += "字";
  struct Case {
    std::string input;
    std::string expected;  // the object text, or the failure text
  };
  const std::string no_object = "LLM 返回中未找到 JSON 对象。内容预览：";
  // Braces inside a quoted string do not count, escaped quotes included. The first opening brace
  // decides: if it never closes the result is a failure, even when a smaller balanced object
  // follows. An unfinished think block is left in place, so the object inside it is found.
  const std::vector<Case> cases = {
      {fence + "json\n{\"a\":1}\n" + fence, R"({"a":1})"},
      {think_open + "{\"draft\":1}" + think_close + "\n{\"ops\":[]}", R"({"ops":[]})"},
      {think_open + "still thinking {\"x\":1}", R"({"x":1})"},
      {"前文 {\"a\":\"}\"} 后文", R"({"a":"}"})"},
      {R"({"a":"say \"}\" ok","b":{"c":[1]}})", R"({"a":"say \"}\" ok","b":{"c":[1]}})"},
      {"see {word} then {\"a\":1}", "{word}"},
      {"{\"never\": {\"closes\": 1} {\"a\":1}", no_object + "{\"never\": {\"closes\": 1} {\"a\":1}"},
      {fence + "JSON\n{\"a\":2}\n" + fence, R"({"a":2})"},
      {fence + "\nno object\n" + fence + " text " + fence + fence + " {\"a\":3}", R"({"a":3})"},
      {" \n\u3000", no_object},
      {long_text, no_object + std::string(120, 'x')},
      {chinese, no_object + chinese.substr(0, 120 * 3)},
      {"{'a': 1}", "{'a': 1}"},
  };
  for (const auto& c : cases) {
    // The result is either the cut text or the failure text, so one comparison covers both
    // outcomes.
    const auto r = extract_json_object(c.input);
    EXPECT_EQ(r ? *r : r.error(), c.expected) << c.input;
  }
}

TEST(JsonExtract, ReasoningBlocks) {
  // Text around a block is joined with nothing between.
  EXPECT_EQ(strip_reasoning_blocks("前 <think>x</think> 后"), "前后");
  // The think pair stands twice in the table, ahead of the other pair.
  EXPECT_EQ(strip_reasoning_blocks("<think></think>a<think><redacted_reasoning></think></redacted_reasoning>"),
            "a</redacted_reasoning>");
  // Three blocks in a row all go, so removal must not stop after the first or second find.
  EXPECT_EQ(strip_reasoning_blocks("<think>1</think><think>2</think><think>3</think>z"), "z");
  // An unfinished block in the middle stays.
  EXPECT_EQ(strip_reasoning_blocks("a <think> b"), "a <think> b");
  // Tags are matched by exact case, so the upper-case pair stays as ordinary text.
  EXPECT_EQ(strip_reasoning_blocks("<THINK>x</THINK>"), "<THINK>x</THINK>");
  // The bracket inside the quoted string must not close the array. Without that rule the cut would
  // end early, at the "]" between the quotes.
  EXPECT_EQ(find_balanced_json_array("x [1, [2, \"]\"], 3] y"), "[1, [2, \"]\"], 3]");
  EXPECT_EQ(find_balanced_json_array("[1, 2"), std::nullopt);
}

TEST(AutoPunctuatePrompt, UserTextTable) {
  // The expected prompts are built from the real constants, so a change of their wording does not
  // break this test while a change of the layout does.
  const std::string instructions(kDefaultAutoPunctuateInstructions);
  const std::string header(kAutoPunctuateContextHeader);
  struct Case {
    std::vector<NeighborContextItem> context;
    std::vector<std::string> snippets;
    std::optional<std::string> override_text;
    std::string expected;
  };
  // The context header appears only when at least one line follows it. Labels match exactly:
  // "prev" is translated, "Prev" is printed as given, and an empty label gets a general one.
  // Snippets are numbered by position, so a blank first one leaves 片段2. They are used only when
  // the neighbour list is empty; a list with just a blank neighbour still keeps them out.
  const std::vector<Case> cases = {
      {{}, {}, std::nullopt, instructions + "\n当前语段：\n正文"},
      {{{"prev", "甲"}, {"next", " "}, {"", "乙"}},
       {"片"},
       std::nullopt,
       instructions + "\n" + header + "\n上一语段：甲\n上下文：乙\n当前语段：\n正文"},
      {{}, {"", " 丙 "}, std::nullopt, instructions + "\n" + header + "\n片段2：丙\n当前语段：\n正文"},
      {{{"Prev", "丁"}}, {}, std::nullopt, instructions + "\n" + header + "\nPrev：丁\n当前语段：\n正文"},
      {{{"next", "  "}}, {"ignored"}, std::nullopt, instructions + "\n当前语段：\n正文"},
      {{}, {}, "  自定义  ", "自定义\n当前语段：\n正文"},
      {{}, {}, " \u3000", instructions + "\n当前语段：\n正文"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_auto_punctuate_user_prompt("正文", c.context, c.snippets, c.override_text), c.expected);
  }
  EXPECT_EQ(auto_punctuate_system_prompt(std::nullopt), kDefaultAutoPunctuateSystem);
  EXPECT_EQ(auto_punctuate_system_prompt(" 系统 "), "系统");
}

TEST(OllamaMatch, Table) {
  // The list mixes tagged names with one bare name, because matching has to work in both
  // directions: a bare request against a tagged model, and a request with a tag against a bare
  // one.
  const std::vector<std::string> installed = {"llama3:8b", "qwen2.5:7b-instruct", "mistral"};
  EXPECT_TRUE(match_ollama_model(installed, "llama3"));
  EXPECT_TRUE(match_ollama_model(installed, " llama3:8b "));
  // A request for the latest tag is met by an installed name without a tag.
  EXPECT_TRUE(match_ollama_model(installed, "mistral:latest"));
  EXPECT_FALSE(match_ollama_model(installed, "llama3.1"));
  EXPECT_FALSE(match_ollama_model(installed, "Llama3"));
  EXPECT_TRUE(match_ollama_model(installed, "qwen2.5"));  // untagged: every tag of it
  EXPECT_FALSE(match_ollama_model(installed, "qwen2"));   // the colon must follow at once
  EXPECT_TRUE(match_ollama_model(installed, "qwen2.5:7b-instruct"));
  // A request that is blank after trimming matches nothing, whatever is installed.
  EXPECT_FALSE(match_ollama_model(installed, "  "));
  EXPECT_FALSE(match_ollama_model({}, "llama3"));
}

TEST(ProbeModelsUrl, Table) {
  // A chat path is replaced by its models path, and v1 is put in when the path lacks it. A URL
  // that already ends in models keeps its port and query unchanged, while an unfamiliar path just
  // gets models appended.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/v1/chat/completions", "https://h/v1/models"},
      {"https://h/chat/completions", "https://h/v1/models"},
      {"https://h/v1/chat/completions/", "https://h/v1/models"},
      {"https://h:8443/api/v1/models?x=1", "https://h:8443/api/v1/models?x=1"},
      {"https://h/custom", "https://h/custom/models"},
      {"https://h/", "https://h/v1/models"},
  };
  for (const auto& [chat, models] : cases) {
    // The parse result is dereferenced without a check, so a new case must hold a URL that parses.
    EXPECT_EQ(llm_models_url(*net::Url::parse(chat)).href(), models) << chat;
  }
}

TEST(PromptDefaults, OverridesReplaceOnlyWhenNotBlank) {
  EXPECT_EQ(prompt_or_default(std::nullopt, "d"), "d");
  // Whitespace alone counts as no override. Otherwise the override is used in trimmed form, and
  // the ideographic space is trimmed too.
  EXPECT_EQ(prompt_or_default(" \n", "d"), "d");
  EXPECT_EQ(prompt_or_default("\u3000x\u3000", "d"), "x");
}

}  // namespace
}  // namespace velto::postprocess
