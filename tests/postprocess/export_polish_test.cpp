// Export polish as text work: batches and halves, the prompt texts, the
// template check, reply decoding and the merge, plus the runner's budget,
// time limits and retry classification.
#include "postprocess/export_polish.h"
#include "postprocess/export_polish_run.h"
#include "postprocess/prompts.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velto::postprocess {
namespace {

using Lines = std::vector<std::string>;
using Breaks = std::vector<std::uint64_t>;

// Builds n lines numbered from 0, with the separator only between them. There is no trailing
// separator that could be taken for an extra line.
std::string numbered_body(std::size_t n, std::string_view sep = "\n") {
  std::string body;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) body += sep;
    body += fmt::format("第{}行", i);
  }
  return body;
}

TEST(PolishLineModel, CountsAndBatches) {
  // U+001E separates the lines, and a newline next to it stays inside its line. The literal is
  // written in two pieces because "\x1Eb" would read the b as another hex digit.
  EXPECT_EQ(split_polish_body_lines("a\x1E" "b\nc"), (Lines{"a", "b\nc"}));
  // Blank lines are not counted, and a line holding only the ideographic space U+3000 is blank
  // too, which leaves a and b.
  EXPECT_EQ(count_body_lines("a\r\n \n\u3000\nb"), 2u);
  // A carriage return alone does not end a line.
  EXPECT_EQ(count_body_lines("a\rb"), 1u);

  struct Case {
    std::size_t lines;
    std::vector<std::size_t> batches;
  };
  // Up to 120 lines stay in one batch. From 121 on the cut comes after each 100 lines, so the last
  // batch may be as small as a single line, as with 201.
  for (const Case& c : {Case{1, {1}}, Case{120, {120}}, Case{121, {100, 21}}, Case{201, {100, 100, 1}},
                        Case{250, {100, 100, 50}}}) {
    const auto batches = split_polish_batches(numbered_body(c.lines));
    std::vector<std::size_t> sizes;
    for (const auto& b : batches) sizes.push_back(count_body_lines(b));
    EXPECT_EQ(sizes, c.batches) << c.lines;
  }
  const auto two = split_polish_batches(numbered_body(121));
  EXPECT_EQ(two[1].find('\n'), std::string::npos);  // rejoined by U+001E
  EXPECT_TRUE(two[1].starts_with("第100行\x1E第101行")) << two[1];
  EXPECT_TRUE(split_polish_batches(" \x1E\x1E ").empty());
}

TEST(PolishLineModel, Halves) {
  // A single line cannot be divided, and the empty result tells the caller that splitting has
  // reached its end.
  EXPECT_FALSE(halve_polish_batch("一行"));
  // The first half gets n / 2 rounded down: 25 lines become 12 and 13. Neither half is empty from
  // two lines on.
  for (const auto& [n, first] : {std::pair{24u, 12u}, std::pair{25u, 12u}, std::pair{2u, 1u}}) {
    const auto h = halve_polish_batch(numbered_body(n, "\x1E"));
    ASSERT_TRUE(h) << n;
    EXPECT_EQ(count_body_lines(h->first), first) << n;
    EXPECT_EQ(count_body_lines(h->second), n - first) << n;
  }
}

TEST(PolishPrompts, NoteHintsAndPlaceholderOrder) {
  // With no batch position and no template the built-in instructions are used, and both hint
  // sections stay out.
  const auto single = build_export_polish_prompts("甲\x1E乙", 2, "", "", std::nullopt, std::nullopt);
  EXPECT_NE(single.find("输入为 2 条语段（每行一条，不得增删行）。客户端"), std::string::npos);
  EXPECT_NE(single.find("仔细检查并大胆纠正。\n\n## 输出 JSON"), std::string::npos);  // empty batch note
  EXPECT_TRUE(single.ends_with("语段内换行保留）：\n甲\x1E乙")) << single;

  // A glossary of spaces counts as none, so only the rules section appears. The position is
  // printed as given, 2/3, and the body and the count fill the last two places.
  const auto batched =
      build_export_polish_prompts("b", 1, "x", "  ", PolishBatchPosition{2, 3}, "{batch_note}|{rule_hints}|{body}|{line_count}");
  EXPECT_EQ(batched,
            "\n\n【分批 2/3】下列为全稿按顺序切分的连续片段；break_after_line **仅相对本段** 0 起行下标。"
            "若非语义自然段结尾，**不要**在本段最后一行后分段。|\n\n项目稳定纠错规则（须在对应行落实，优先级高于你的推断）："
            "\nx|b|1");

  // Glossary before rules; a placeholder inside a hint is filled by a later
  // step, one inside the body is not.
  EXPECT_EQ(build_export_polish_prompts("{line_count}", 1, "r {body}", " 词 ", std::nullopt, " {rule_hints}/{body} "),
            "\n\n项目专名/术语词表（如遇疑似同音、形近误写且与下列词条相符，请改为词条写法）：\n词"
            "\n\n项目稳定纠错规则（须在对应行落实，优先级高于你的推断）：\nr {line_count}/{line_count}");

  // A blank setting selects the default text, and any other is trimmed before use.
  EXPECT_EQ(select_export_polish_system(" \n"), kDefaultExportPolishSystem);
  EXPECT_EQ(select_export_polish_system(" 系统 "), "系统");
}

TEST(PolishTemplate, NamesEveryMissingPlaceholder) {
  // A blank template passes although it contains no placeholder at all. Only a template with
  // content is checked for them.
  EXPECT_TRUE(validate_export_polish_template("   "));
  EXPECT_TRUE(validate_export_polish_template(kDefaultExportPolishInstructions));
  // The missing names appear in a fixed order, whatever the template looks like. The next case
  // shows the full list.
  EXPECT_EQ(validate_export_polish_template("{line_count}{rule_hints}").error(),
            "导出润色 User 指令缺少占位符：{batch_note}、{body}。");
  EXPECT_EQ(validate_export_polish_template("x").error(),
            "导出润色 User 指令缺少占位符：{line_count}、{batch_note}、{rule_hints}、{body}。");
}

TEST(PolishReplyDecoding, EveryShapeTheModelsUse) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t n;
    Lines lines;         // expected on success
    Breaks breaks;
    std::string error;   // prefix of the failure; empty: success
  };
  std::string plain95, plain94, plain101;
  for (int i = 0; i < 101; ++i) {
    // Each line ends in CRLF plus an empty line. If the empty lines counted, the 95 lines would
    // look like 190 and miss the range the decoder accepts.
    const std::string l = fmt::format("行{}\r\n\n", i);
    // The three texts sit at the edges for n = 100: 95 plain lines are accepted and padded, while
    // 94 and 101 are refused.
    if (i < 94) plain94 += l;
    if (i < 95) plain95 += l;
    plain101 += l;
  }
  // Breaks are handed on as the model gave them, so {7,3,3} stays unsorted and out of range here;
  // merge_polish_batches sorts and dedupes. Paragraph lengths turn into breaks by adding up
  // characters: 3 and 3 + 4 = 7 end at indexes 2 and 6, and the end of the last paragraph gives
  // none. For n = 5 the second break is held at 3, the line before the last.
  const Case cases[] = {
      {"whole object after a reasoning block", "<think>想</think> {\"lines\":[\" 甲 \",\"乙\"],\"break_after_line\":[7,3,3]}", 2,
       {"甲", "乙"}, {7, 3, 3}, ""},
      {"object in a fence with prose", "好的：\n```json\n{\"punct_lines\":[\"甲\"],\"breakAfterLine\":[0]}\n```\n完毕", 1,
       {"甲"}, {0}, ""},
      {"lines and punct_lines together", "{\"lines\":[\"a\"],\"punct_lines\":[\"b\"]}", 1, {}, {},
       "模型未返回可解析的 JSON（需 lines + break_after_line）：duplicate field `lines`"},
      {"one key twice", "{\"lines\":[\"a\"],\"lines\":[\"b\"]}", 1, {}, {},
       "模型未返回可解析的 JSON（需 lines + break_after_line）：duplicate field `lines`"},
      {"a line that is not a text", "{\"lines\":[\"a\",1]}", 2, {}, {},
       "模型未返回可解析的 JSON（需 lines + break_after_line）：invalid type"},
      {"breaks written as texts", "{\"lines\":[\"a\"],\"break_after_line\":[\"0\"]}", 1, {}, {},
       "模型未返回可解析的 JSON（需 lines + break_after_line）：invalid type"},
      {"other members passed over", "{\"note\":[\"x\"],\"lines\":[\"a\"],\"extra\":{\"k\":[1,\"y\"]}}", 1,
       {"a"}, {}, ""},
      {"negative break", "x {\"lines\":[\"a\"],\"break_after_line\":[-1]}", 1, {}, {},
       "模型未返回可解析的 JSON（需 lines + break_after_line）：invalid value"},
      {"only paragraphs", "{\"paragraphs\":[\"甲乙\"]}", 2, {}, {}, "模型未返回 lines（标点行）。请重试。"},
      {"paragraphs give breaks", "{\"lines\":[\"a\"],\"paragraphs\":[\"abc\",\"defg\",\"hijkl\"]}", 10,
       {"a", "", "", "", "", "", "", "", "", ""}, {2, 6}, ""},
      {"paragraphs capped by n", "{\"lines\":[\"a\"],\"paragraphs\":[\"abc\",\"defg\",\"hijkl\"]}", 5,
       {"a", "", "", "", ""}, {2, 3}, ""},
      {"array form of the object", "[[\"a\",\"b\"],[1]]", 2, {"a", "b"}, {1}, ""},
      {"bare array of strings", "[\"甲\",\"乙\"]", 3, {"甲", "乙", ""}, {}, ""},
      {"array inside prose", "结果 [\"甲\",\"乙\",\"丙\",\"丁\"] 完", 3, {"甲", "乙", "丙丁"}, {}, ""},
      {"CRLF inside a line", "{\"lines\":[\"a\\r\\nb\"]}", 1, {"a\nb"}, {}, ""},
      {"plain lines at the low edge", plain95, 100, {}, {}, ""},
      {"plain lines one short of the edge", plain94, 100, {}, {}, "LLM 返回中未找到 JSON 对象。预期约 100 行。预览：行0\r\n"},
      {"plain lines one too many", plain101, 100, {}, {}, "LLM 返回中未找到 JSON 对象。预期约 100 行。"},
      {"one plain line for three", "只有一行", 3, {"只有一行", "", ""}, {}, ""},
      {"nothing after the reasoning", "<think>想</think>", 3, {}, {}, "LLM 返回中未找到 JSON 对象。预期约 3 行。预览："},
  };
  for (const auto& c : cases) {
    const auto r = parse_export_polish_reply(c.content, c.n);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.name;
      // Compares a prefix, so the cases need not spell out the parser's own detail or the whole
      // preview.
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
      // Nothing below may run for an error case, since the result then holds no value.
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->lines.size(), c.n) << c.name;
    // An empty list in a successful case means the content is not compared, as with the 95 plain
    // lines. The line count above is still checked.
    if (!c.lines.empty()) {
      EXPECT_EQ(r->lines, c.lines) << c.name;
    }
    EXPECT_EQ(r->break_after_line, c.breaks) << c.name;
  }
  // The last line the model sent, free of its CRLF. Indexes 95 to 99 are padding.
  EXPECT_EQ(parse_export_polish_reply(plain95, 100)->lines[94], "行94");
  const std::string long_reply(300, 'x');
  // The preview stops after 120 characters, so a long reply cannot flood the message.
  EXPECT_EQ(parse_export_polish_reply(long_reply, 100).error(),
            "LLM 返回中未找到 JSON 对象。预期约 100 行。预览：" + std::string(120, 'x'));
}

TEST(PolishAlignment, FoldsPadsAndRestoresBlankLines) {
  // Surplus lines join the last one as running text.
  EXPECT_EQ(normalize_polish_lines({"1", "2", "3", "4", "5"}, 3), (Lines{"1", "2", "3 4 5"}));
  // Chinese text is joined without a space, whereas the digits above got one between them.
  EXPECT_EQ(normalize_polish_lines({"一。", "二", "三。"}, 2), (Lines{"一。", "二三。"}));
  // Since the count matches, lines keep their positions, and only the blank one is replaced by its
  // transcript line.
  EXPECT_EQ(align_polish_lines({"新一", " ", "新三"}, 3, "旧一\x1E旧二\x1E旧三"), (Lines{"新一", "旧二", "新三"}));
  // A batch that does not hold n lines leaves nothing to align by content.
  EXPECT_EQ(align_polish_lines({"新一"}, 3, "旧一\x1E旧二"), (Lines{"新一", "旧二", ""}));
  // Three reply lines for two sent: the last two are read as one split line and joined with a
  // space, as English needs.
  EXPECT_EQ(align_polish_lines({"a", "b was", "here."}, 2, "a\x1E" "b was here"), (Lines{"a", "b was here."}));

  // The decoder keeps the model's own lines beside the fitted ones only when
  // their number is not the batch's.
  const auto short_reply = parse_export_polish_reply(R"({"lines":[" 甲 ","乙"]})", 3);
  ASSERT_TRUE(short_reply);
  EXPECT_EQ(short_reply->lines, (Lines{"甲", "乙", ""}));
  // The model's own lines are trimmed but not padded, so the later alignment can see how many
  // there really were.
  EXPECT_EQ(short_reply->reply_lines, (Lines{"甲", "乙"}));
  EXPECT_TRUE(parse_export_polish_reply(R"(["甲","乙"])", 2)->reply_lines.empty());
}

// A reply of another line count, placed on the sent lines by what each line
// says, so that a merged, dropped or split line leaves the rest in place.
TEST(PolishAlignment, PlacesAReplyOfAnotherLineCountByContent) {
  // The ten transcript lines and the ten polished ones below match index by index. The cases are
  // derived from these two lists by small edits.
  const Lines sent = {"首先我们复习一下上节课的内容", "上节课我们讲了传统手工艺", "今天我们继续讲它的传承",
                      "大家都知道这门手艺很难学",     "老师傅一般只带一两个徒弟", "学徒要先从打杂开始",
                      "三年以后才能碰到核心工序",     "这种方式保证了手艺的质量", "但也让传承变得越来越难",
                      "所以我们今天要讨论怎么保护它"};
  const Lines polished = {"首先，我们复习一下上节课的内容。", "上节课我们讲了传统手工艺。", "今天，我们继续讲它的传承。",
                          "大家都知道，这门手艺很难学。",     "老师傅一般只带一两个徒弟。", "学徒要先从打杂开始，",
                          "三年以后才能接触到核心工序。",     "这种方式保证了手艺的质量，", "但也让传承变得越来越难。",
                          "所以，我们今天要讨论怎么保护它。"};
  // The polished lines with lines [at, at + count) replaced by `with`.
  const auto reply = [&](std::size_t at, std::size_t count, Lines with, Lines base = {}) {
    Lines out = base.empty() ? polished : base;
    // A count of 0 erases nothing and turns the edit into a plain insertion, which the preamble
    // case uses.
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + count));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
    return out;
  };
  // Starts from the polished lines and puts the given text at the named indexes, for places where
  // a transcript line must survive.
  const auto expect = [&](std::initializer_list<std::pair<std::size_t, std::string>> own_or_other) {
    Lines out = polished;
    for (const auto& [k, t] : own_or_other) out[k] = t;
    return out;
  };
  // Both sides of the merge changed: no place to cut is shown.
  const std::string unsplittable = "上节课我们讲的是传统手工艺，今天我们接着讲它的传承。";
  // The batch has to be joined with U+001E, the separator by which the aligner finds the
  // transcript lines again.
  std::string batch;
  for (const auto& l : sent) batch += (batch.empty() ? "" : "\x1E") + l;

  struct Case {
    const char* name;
    Lines reply;
    Lines expected;
  };
  // None of these replies has ten lines; they range from eight to eleven, so placement goes by
  // content. A merged line is cut where one side is still recognisable. If both sides changed,
  // both transcript lines are kept: unpolished text is accepted, lost or misplaced text is not.
  const Case cases[] = {
      {"merge at the start, cut where the first line ends", reply(0, 2, {polished[0] + polished[1]}), polished},
      {"merge in the middle, cut after the unchanged first line", reply(5, 2, {polished[5] + polished[6]}), polished},
      {"merge at the end", reply(8, 2, {polished[8] + polished[9]}), polished},
      {"merge with both lines changed keeps both transcript lines", reply(1, 2, {unsplittable}),
       expect({{1, sent[1]}, {2, sent[2]}})},
      {"two merges", reply(1, 2, {unsplittable}, reply(6, 2, {polished[6] + polished[7]})),
       expect({{1, sent[1]}, {2, sent[2]}})},
      {"three lines in one", reply(2, 3, {polished[2] + polished[3] + polished[4]}), polished},
      {"a dropped line keeps its transcript line", reply(4, 1, {}), expect({{4, sent[4]}})},
      {"two dropped lines", reply(7, 1, {}, reply(0, 1, {})), expect({{0, sent[0]}, {8, sent[8]}})},
      {"a line split in two is read as one", reply(3, 1, {"大家都知道，", "这门手艺很难学。"}), polished},
      {"a preamble before the lines is left out", reply(0, 0, {"好的，以下是润色后的文本："}), polished},
      {"two merges and a split",
       reply(6, 1, {"但也让传承", "变得越来越难。"},
             reply(2, 2, {polished[3] + polished[4]}, reply(0, 2, {polished[0] + polished[1]}))),
       polished},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(align_polish_lines(c.reply, sent.size(), batch), c.expected) << c.name;
  }

  // Each entry brings its own short transcript, for what the long example does not show: other
  // languages, opening marks and unrelated replies.
  struct Small {
    const char* name;
    std::string batch;
    Lines reply;
    Lines expected;
  };
  // In the English merge, "have been glad" is unchanged and marks where the reworded line before
  // it ends. In the last entry three reply lines meet two sent ones, and leaving out the blank one
  // makes them fit.
  const Small small[] = {
      {"a reply about something else keeps every line", "今天天气很好\x1E我们去公园\x1E看见很多人",
       {"Sorry, I cannot help with that."}, {"今天天气很好", "我们去公园", "看见很多人"}},
      {"English: the changed line is cut off by the unchanged one after it",
       "and mr john guess would\x1Ehave been glad\x1Eto see them all",
       {"And Mr John Dashwood would have been glad.", "To see them all."},
       {"And Mr John Dashwood would", "have been glad.", "To see them all."}},
      {"English: a dropped line", "so we went home\x1E" "and then we slept\x1E" "it was late",
       {"So we went home.", "It was late."}, {"So we went home.", "and then we slept", "It was late."}},
      {"Chinese and English in one line", "今天我们讲 machine learning\x1E它的应用很广\x1E" "and it is everywhere",
       {"今天我们讲 Machine Learning，它的应用很广。", "And it is everywhere."},
       {"今天我们讲 Machine Learning，", "它的应用很广。", "And it is everywhere."}},
      {"an opening mark goes with the line it opens", "他说\x1E你好吗\x1E我说很好",
       {"他说：「你好吗？」", "我说：很好。"}, {"他说：", "「你好吗？」", "我说：很好。"}},
      {"a filler line the model dropped keeps its own", "嗯\x1E我们开始吧\x1E先看第一页",
       {"我们开始吧。"}, {"嗯", "我们开始吧。", "先看第一页"}},
      {"a blank reply line is no answer", "甲乙丙\x1E丁戊己", {"", "甲乙丙。", "丁戊己。"}, {"甲乙丙。", "丁戊己。"}},
  };
  for (const auto& c : small) {
    // The number of sent lines is taken from the expected list, so an entry must expect exactly
    // one line for each transcript line.
    EXPECT_EQ(align_polish_lines(c.reply, c.expected.size(), c.batch), c.expected) << c.name;
  }

  // A reply of exactly n lines stays where it is, even with a merge in it:
  // there the model kept count, and only blank lines are filled.
  Lines kept_count = reply(1, 2, {polished[1] + polished[2]});
  // The merge left nine lines, and the blank one brings the count back to ten, which switches off
  // placement by content.
  kept_count.push_back("");
  Lines positional = kept_count;
  // Only the blank last line is filled from the transcript. The merged line stays whole at index
  // 1, and the lines after it stay one place early.
  positional.back() = sent.back();
  EXPECT_EQ(align_polish_lines(kept_count, sent.size(), batch), positional);
}

TEST(PolishMerge, OffsetsDropsInnerTailBreaksSortsAndDedupes) {
  // The second batch is shifted by 100, so its breaks 0 and 99 become 100 and 199. Break 99 of the
  // first batch is dropped, because the end of a batch is not the end of a paragraph. The final
  // batch keeps its last break.
  const auto m = merge_polish_batches({{Lines(100, "a"), {5, 99}}, {Lines(100, "b"), {0, 99}}}, {100, 100});
  EXPECT_EQ(m.break_after_line, (Breaks{5, 100, 199}));
  EXPECT_EQ(m.lines.size(), 200u);
  // Sorting and removing duplicates happen here even for a single batch, as the decoder leaves
  // both undone.
  EXPECT_EQ(merge_polish_batches({{Lines{"a"}, {7, 3, 3}}}, {10}).break_after_line, (Breaks{3, 7}));
  // An index beyond its batch lands in the next one.
  EXPECT_EQ(merge_polish_batches({{{}, {12}}, {{}, {1}}}, {10, 10}).break_after_line, (Breaks{11, 12}));
}

TEST(PolishRunner, TokenBudgetAndTimeLimits) {
  EXPECT_EQ(polish_max_tokens(10, 300), 1488u);
  EXPECT_EQ(polish_max_tokens(1, 10), 1280u);
  EXPECT_EQ(polish_max_tokens(100, 20'000), 28'000u);
  // The flag alone raises the limit for the same text from 47 to 126. Without it, 1499 stays at 45
  // and 3000 adds 2. A size of one million shows the ceilings, 900 with the flag and 180 without.
  EXPECT_EQ(polish_time_limit(3'000, true).count(), 126);
  EXPECT_EQ(polish_time_limit(3'000, false).count(), 47);
  EXPECT_EQ(polish_time_limit(1'499, false).count(), 45);
  EXPECT_EQ(polish_time_limit(1'000'000, true).count(), 900);
  EXPECT_EQ(polish_time_limit(1'000'000, false).count(), 180);
}

TEST(PolishRunner, JsonModeRetryClassesAndQuotes) {
  Json local = Json::object(), hosted = Json::object(), off = Json::object();
  // The first flag selects which member asks for JSON, and the second whether one is added at all.
  // With the second off, the request is left untouched.
  add_json_mode(local, true, true);
  add_json_mode(hosted, false, true);
  add_json_mode(off, false, false);
  EXPECT_EQ(local.dump(), R"({"format":"json"})");
  EXPECT_EQ(hosted.dump(), R"({"response_format":{"type":"json_object"}})");
  EXPECT_EQ(off.dump(), "{}");

  // Errors are classified by their text, so rewording one of these messages can silently change
  // whether it is retried. The last one has text in front of the known phrase, so a match at the
  // start alone is not enough.
  for (const char* retryable : {"LLM 返回中未找到 JSON 对象。预期约 3 行。", "模型未返回可解析的 JSON（需 lines + break_after_line）：x",
                                "模型未返回 lines（标点行）。请重试。", "润色返回格式无法解析。",
                                "x 模型输出被截断（finish_reason=length，max_tokens=1280），请缩小导出范围或改用云端 LLM。"}) {
    EXPECT_TRUE(is_retryable_polish_error(retryable)) << retryable;
  }
  // These concern the service, the user's cancel or the transport, and not the form of the model's
  // answer, so they must not be retried.
  for (const char* final : {"润色服务返回异常（HTTP 500），请检查 provider 配置或稍后重试。", "大模型润色请求已取消。",
                            "润色返回缺少 choices。", "润色返回体读取失败。", "大模型润色超时，请检查网络或稍后重试。"}) {
    EXPECT_FALSE(is_retryable_polish_error(final)) << final;
  }
  // Exactly 160 characters pass unchanged, without an ellipsis.
  EXPECT_EQ(truncate_chars_160(std::string(160, 'x')), std::string(160, 'x'));
  std::string chinese;
  for (int i = 0; i < 161; ++i) chinese += "字";
  // One character more, and the text is cut to 160 characters, which are 480 bytes here, with the
  // ellipsis added on top.
  EXPECT_EQ(truncate_chars_160(chinese), chinese.substr(0, 160 * 3) + "…");
}

}  // namespace
}  // namespace velto::postprocess

namespace velto::postprocess {
namespace {

TEST(ExportPolishResponse, TextWrittenStraightMatchesTheTree) {
  // The values aim at places where a hand-written serialiser can differ from the tree: empty
  // lists, quotes, control characters, the largest 64-bit number and invalid UTF-8. In the last
  // case a three-byte character is divided between two lines, and joining them before mending
  // would wrongly make it whole.
  const PostprocessExportPolishResponse cases[] = {
      {{}, {}, "ollama", 0},
      {{"第一行，“引号”\"\\", "", "tab\there\n", "bad\xff byte", std::string(40, 'x') + "\x01"},
       {0, 3, 18446744073709551615ULL},
       "openai\"compatible",
       12345},
      // Valid lines only, and a character cut across two lines (each half mended on its own).
      {{"一行", "二行"}, {1}, "ollama", 7},
      {{"尾\xE4", "\xB8\xAD头"}, {}, "ollama", 7},
  };
  for (const auto& r : cases) EXPECT_EQ(to_json_text(r), to_compact(to_json(r)));
  // The lines written ahead batch by batch give the same text.
  for (auto r : cases) {
    // Taken before punct_lines_json is set, so it serves as the reference for the version written
    // ahead.
    const std::string whole = to_json_text(r);
    // Five lines divide into two and three. With no lines both parts are empty, and the result
    // must still match.
    const std::size_t half = r.punct_lines.size() / 2;
    std::string ahead;
    append_punct_lines_json(ahead, {r.punct_lines.begin(), r.punct_lines.begin() + static_cast<std::ptrdiff_t>(half)});
    // Continues the same string, so the separator between the two parts has to come from the
    // function itself.
    append_punct_lines_json(ahead, {r.punct_lines.begin() + static_cast<std::ptrdiff_t>(half), r.punct_lines.end()});
    r.punct_lines_json = ahead;
    // The lines are still in punct_lines as well, so equality also shows that they are not written
    // twice.
    EXPECT_EQ(to_json_text(r), whole);
  }
}

}  // namespace
}  // namespace velto::postprocess
