// Stage-B prompt building and grounding for 5,000 segments against a full
// lexicon (200 terms, 40 rules), with a reply that proposes a change for
// every segment in each of the kinds grounding tells apart. Goal: under 50 ms.
#include "postprocess/stage_b_grounding.h"
#include "postprocess/stage_b_lexicon.h"
#include "postprocess/stage_b_reply.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace pp = velto::postprocess;

// Times the three stage-B steps over the same synthetic input: building the prompt, parsing the
// reply and grounding its operations. The lexicon, segments and serialized reply are made once up
// front. Each round then runs the steps in order, with grounding fed by the operations parsed in
// that round. The medians per step are printed at the end, along with the sum that the goal
// applies to.
int main() {
  constexpr int kSegments = 5000;
  constexpr int kRounds = 20;
  pp::StageBLexiconContext ctx;
  for (int i = 0; i < 200; ++i) ctx.terms.push_back(fmt::format("术语{}号", i));
  for (int i = 0; i < 40; ++i) ctx.rules.push_back({fmt::format("错{}字", i), fmt::format("对{}字", i), "high"});
  ctx.pack_meta = {200, 40, std::nullopt};

  std::vector<pp::RefineSegmentItem> segments;
  velto::Json ops = velto::Json::array();
  for (int i = 0; i < kSegments; ++i) {
    const std::string uid = fmt::format("seg-{}", i);
    // The numbers wrap so that each segment holds a wrong form and a term from the lexicon:
    // segment 241 carries 错1字 and 术语41号.
    const std::string text = fmt::format("今天我们讨论错{}字的问题以及术语{}号在第{}段中的用法", i % 40, i % 200, i);
    segments.push_back({uid, i * 2.0, i * 2.0 + 1.9, text});
    std::string proposed;
    velto::Json evidence;
    // The remainder picks the kind of evidence, so each kind gets 1,000 of the 5,000 operations.
    // Segment 41 falls in case 1: 41 % 40 is 1, so it turns 错1字 into 对1字 and cites exactly that
    // rule. The default case rewrites the whole text with evidence of an unknown type.
    switch (i % 5) {
      case 0: proposed = text + "。", evidence = {{"type", "punctuation"}, {"ref", "补标点"}}; break;
      case 1:
        proposed = fmt::format("今天我们讨论对{}字的问题以及术语{}号在第{}段中的用法", i % 40, i % 200, i);
        evidence = {{"type", "规则"}, {"ref", fmt::format("错{}字→对{}字", i % 40, i % 40)}};
        break;
      case 2: proposed = text + "了", evidence = {{"type", "glossary"}, {"ref", fmt::format("术语{}号", i % 200)}}; break;
      case 3: proposed = "今天" + text, evidence = {{"type", "homophone"}, {"ref", ""}}; break;
      default: proposed = "完全不同", evidence = {{"type", "x"}, {"ref", "y"}};
    }
    ops.push_back({{"op", "update_text"}, {"uid", uid}, {"text", proposed}, {"evidence", evidence}});
  }
  // Serialized outside the rounds, so the parsing time doesn't include building the JSON.
  const std::string reply = velto::Json{{"ops", ops}, {"rationale", "bench"}}.dump();

  std::vector<double> prompt_ms, parse_ms, ground_ms;
  std::size_t sink = 0;
  for (int r = 0; r < kRounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    const auto prompt = pp::build_stage_b_user_prompt(segments, ctx, std::nullopt);
    auto t1 = std::chrono::steady_clock::now();
    const auto parsed = pp::parse_stage_b_reply(reply);
    auto t2 = std::chrono::steady_clock::now();
    const auto grounded = pp::apply_stage_b_ops(ctx, segments, parsed->ops);
    auto t3 = std::chrono::steady_clock::now();
    if (!grounded) {
      std::fprintf(stderr, "grounding failed: %s\n", grounded.error().c_str());
      return 1;
    }
    // Using both results keeps the compiler from dropping the measured work; the exit code depends
    // on the sum as well.
    sink += prompt.size() + grounded->ops.size();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    prompt_ms.push_back(ms(t0, t1));
    parse_ms.push_back(ms(t1, t2));
    ground_ms.push_back(ms(t2, t3));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // With 20 rounds this is index 10, the upper of the two middle values.
    return v[v.size() / 2];
  };
  const double prompt = median(prompt_ms), parse = median(parse_ms), ground = median(ground_ms);
  std::printf("stage-B, %d segments, 200 terms, 40 rules (median of %d rounds):\n", kSegments, kRounds);
  std::printf("  prompt building %.2f ms, reply parsing %.2f ms, grounding %.2f ms\n", prompt, parse, ground);
  std::printf("  prompt building + grounding: %.2f ms (goal < 50 ms); with parsing %.2f ms\n", prompt + ground,
              prompt + parse + ground);
  return sink == 0 ? 1 : 0;
}
