// Stage-B proofreading without the network: the lexicon read from a real
// database, the prompts, the forgiving reply reader and the grounding gate.
#include "postprocess/prompts.h"
#include "postprocess/stage_b_grounding.h"
#include "postprocess/stage_b_lexicon.h"
#include "postprocess/stage_b_reply.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velto::postprocess {
namespace {

// Rows are written with plain SQL, so the tests can store values that need trimming or skipping
// and watch how the lexicon builder treats them.
class StageBLexicon : public test::DataRootTest {
 protected:
  void term(const std::string& t) {
    auto c = conn();
    db::execute(*c, "INSERT INTO glossary_terms (term, created_at_ms) VALUES (?1, 1)", t);
  }
  // The creation time is fixed at 1 and only the update time varies, because that is the value
  // that breaks ties between rules with equal hits.
  void correction(const std::string& before, const std::string& after, int hits, int accepted, int updated = 1) {
    auto c = conn();
    db::execute(*c,
                "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
                "updated_at_ms) VALUES (?1, ?2, ?3, ?4, 1, ?5)",
                before, after, hits, accepted, updated);
  }
  StageBLexiconContext build() {
    auto c = conn();
    auto ctx = build_stage_b_lexicon_context(*c);
    // Throwing is needed because the fatal gtest assertions can only be used in functions that
    // return void. gtest reports the exception as a failure of the running test.
    if (!ctx) throw std::runtime_error(ctx.error());
    return *ctx;
  }
};

TEST_F(StageBLexicon, EmptyTablesGiveEmptyListsAndTheEmptyMarks) {
  const auto ctx = build();
  EXPECT_TRUE(ctx.terms.empty());
  EXPECT_TRUE(ctx.rules.empty());
  // The truncated member is left out of the JSON unless something was cut or skipped, so two
  // counts are the whole object here.
  EXPECT_EQ(to_compact(to_json(ctx.pack_meta)), R"({"glossaryCount":0,"rulesCount":0})");
  // An empty list still gets its heading, with a mark below it, so the prompt keeps the same
  // sections whether or not the lexicon has entries.
  const auto prompt = build_stage_b_user_prompt({{"u", 2.5, 3, " 文本 "}}, ctx, std::nullopt);
  EXPECT_EQ(prompt, std::string(kDefaultStageBInstructions) +
                        "\n词表 canonical：\n（空）\n纠错规则：\n（空）\n输入语段：\n- uid=u [2.500,3.000] 文本");
}

// A rule is kept when it was accepted by hand or has at least three hits: 二次 with two hits is left
// out. Accepted rules come first whatever their hits, then more hits, then the later update, so 天汽
// updated at 9 stands before 三次 updated at 5.
TEST_F(StageBLexicon, StableRulesFirstByAcceptanceHitsAndAge) {
  term("beta");
  term("Alpha");
  term("\t");  // counted by SQL's trim, skipped by ours
  correction("二次", "二字", 2, 0);            // not stable
  correction("三次", "三字", 3, 0, 5);         // medium
  correction("五次", "五字", 5, 0, 1);         // medium, more hits
  correction("接受", "接收", 1, 1);            // high, first
  correction(" 天汽 ", "天气", 3, 0, 9);       // same hits as 三次, newer
  const auto ctx = build();
  // The terms come back sorted although beta was inserted first, and the tab term is gone.
  EXPECT_EQ(ctx.terms, (std::vector<std::string>{"Alpha", "beta"}));
  // This must stop the test on a wrong size, because the next lines index four rules directly.
  ASSERT_EQ(ctx.rules.size(), 4u);
  const std::vector<std::string> order = {ctx.rules[0].wrong, ctx.rules[1].wrong, ctx.rules[2].wrong,
                                          ctx.rules[3].wrong};
  EXPECT_EQ(order, (std::vector<std::string>{"接受", "五次", "天汽", "三次"}));
  EXPECT_EQ(ctx.rules[0].confidence, "high");
  EXPECT_EQ(ctx.rules[1].confidence, "medium");
  // The counts are those of the entries that were kept: three terms and five corrections were
  // inserted, but two terms and four rules are reported.
  EXPECT_EQ(to_compact(to_json(ctx.pack_meta)), R"({"glossaryCount":2,"rulesCount":4,"truncated":true})");

  // With no segments the prompt ends at the segment heading, without a line break after it. The
  // override replaces the default instructions and is trimmed first.
  const auto prompt = build_stage_b_user_prompt({}, ctx, " 指令 ");
  EXPECT_EQ(prompt,
            "指令\n词表 canonical：\n- Alpha\n- beta\n纠错规则：\n- [high] 接受→接收\n- [medium] 五次→五字\n"
            "- [medium] 天汽→天气\n- [medium] 三次→三字\n输入语段：");
}

TEST_F(StageBLexicon, LimitsAndSkippedRowsSetTruncated) {
  {
    auto c = conn();
    // One transaction holds all the inserts, so SQLite commits once instead of 201 times. They
    // become visible to the connection that build opens only after the commit.
    db::Transaction tx(*c);
    for (int i = 0; i < 201; ++i) {
      // The zero padding makes text order equal number order. Of t000 to t200 the first 200 are
      // kept, so the last one must be t199; without padding, t99 would sort after t199.
      db::execute(*c, "INSERT INTO glossary_terms (term, created_at_ms) VALUES (?1, 1)", fmt::format("t{:03}", i));
    }
    tx.commit();
  }
  auto ctx = build();
  EXPECT_EQ(ctx.terms.size(), 200u);
  EXPECT_EQ(ctx.terms.back(), "t199");
  EXPECT_EQ(ctx.pack_meta.truncated, true);

  auto c = conn();
  // The glossary is emptied so that the truncated mark checked below can only come from the
  // skipped correction.
  c->exec("DELETE FROM glossary_terms");
  correction("同", " 同 ", 1, 1);  // equal sides after trimming
  ctx = build();
  EXPECT_TRUE(ctx.rules.empty());
  EXPECT_EQ(ctx.pack_meta.truncated, true);
}

TEST_F(StageBLexicon, DatabaseFailuresAreItsOwnText) {
  auto c = conn();
  c->exec("DROP TABLE correction_memory");
  // The builder is called directly here because the fixture's build turns an error into an
  // exception. The error must be SQLite's own message with nothing added in front.
  const auto r = build_stage_b_lexicon_context(*c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no such table: correction_memory");
}

TEST(StageBPrompts, BlankOverridesFallBack) {
  EXPECT_EQ(stage_b_system_prompt(std::nullopt), kDefaultStageBSystem);
  EXPECT_EQ(stage_b_system_prompt("  "), kDefaultStageBSystem);
  EXPECT_EQ(stage_b_system_prompt(" 系统 "), "系统");
}

// Flattens a reply to one line for comparison. Each operation ends with a semicolon and the
// malformed count comes last, so a reply without operations gives just "m=0".
std::string ops_summary(const StageBReply& r) {
  std::string s;
  for (const auto& op : r.ops) s += op.op + "|" + op.uid + "|" + op.text + "|" + op.evidence.type + ":" + op.evidence.ref + ";";
  return s + fmt::format("m={}", r.malformed_count);
}

TEST(StageBReplyParse, ProposalsEvidenceAndSalvage) {
  struct Case {
    const char* name;
    std::string content;
    // An empty summary can stand for failure because a successful reply never produces one: its
    // summary contains at least the "m=" part.
    std::string summary;  // empty: fails
  };
  // The first sample is complete. The second leaves out op and evidence, so it also shows the
  // defaults: update_text, and punctuation evidence with a fixed reference.
  const std::string a = R"({"op":"update_text","uid":"a","text":"甲。","evidence":{"type":"rule","ref":"x→y"}})";
  const std::string b = R"({"uid":"b","text":"乙。"})";
  // A missing or non-string op becomes update_text, while another string is trimmed and kept for
  // the later gate to drop. Names for the evidence type are tried in turn, and the first one
  // present decides: the number 3 under "type" makes the operation malformed, though
  // "evidenceType" holds a usable value. In a cut reply, complete objects are rescued one by one.
  // The unfinished tail and an object with a trailing comma are passed over uncounted, but a
  // readable object without a uid counts as malformed.
  const Case cases[] = {
      {"no evidence is punctuation", R"({"ops":[)" + b + "]}", "update_text|b|乙。|punctuation:补标点;m=0"},
      {"second names of evidence",
       R"({"ops":[{"uid":"u","text":"t","evidence":{"evidence_type":"glossary","reference":"术语","evidenceType":"x"}}]})",
       "update_text|u|t|glossary:术语;m=0"},
      {"evidenceType only when the others are absent",
       R"({"ops":[{"uid":"u","text":"t","evidence":{"evidenceType":" rule ","ref":" r "}}]})",
       "update_text|u|t|rule:r;m=0"},
      {"a non-string type is not skipped",
       R"({"ops":[{"uid":"u","text":"t","evidence":{"type":3,"evidenceType":"rule"}}]})", "m=1"},
      {"type without ref", R"({"ops":[{"uid":"u","text":"t","evidence":{"type":"rule"}}]})", "update_text|u|t|rule:;m=0"},
      {"ref without type, null evidence, numeric uid, blank text",
       R"({"ops":[{"uid":"u","text":"t","evidence":{"ref":"r"}},{"uid":"u","text":"t","evidence":null},)"
       R"({"uid":1,"text":"t"},{"uid":"u","text":" "},)" + b + "]}",
       "update_text|b|乙。|punctuation:补标点;m=4"},
      {"op forms", R"({"ops":[{"op":7,"uid":"u","text":"t"},{"op":" merge ","uid":"u","text":"t"}]})",
       "update_text|u|t|punctuation:补标点;merge|u|t|punctuation:补标点;m=0"},
      {"no ops member", R"({"rationale":"r"})", "m=0"},
      {"cut inside the third op", "前言 {\"ops\":[" + a + "," + b + ",{\"op\":\"update_text\",\"uid\":\"c\",\"te",
       "update_text|a|甲。|rule:x→y;update_text|b|乙。|punctuation:补标点;m=0"},
      {"salvage skips an invalid object and counts one without uid",
       "{\"ops\":[" + a + ",{\"uid\":\"z\",\"text\":\"t\",},{\"text\":\"t\"}", "update_text|a|甲。|rule:x→y;m=1"},
      {"unbalanced array and no complete object", R"({"ops":[{"uid":"a")", ""},
      {"no ops key and no object", "没有 JSON", ""},
  };
  for (const auto& c : cases) {
    const auto r = parse_stage_b_reply(c.content);
    if (c.summary.empty()) {
      ASSERT_FALSE(r) << c.name;
      // Every failing reply gets the same message, whether the array was cut or there was no JSON
      // at all.
      EXPECT_EQ(r.error(), "智能改稿返回格式不完整，已跳过该批次中无法解析的部分。") << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(ops_summary(*r), c.summary) << c.name;
    }
  }
  // Unlike uids and evidence, the rationale is not trimmed. A reply that had to be rescued from a
  // cut array has no rationale, because only its operations are read.
  const auto kept = parse_stage_b_reply(R"({"ops":[],"rationale":"  有空格  "})");
  EXPECT_EQ(kept->rationale, "  有空格  ");
  EXPECT_FALSE(parse_stage_b_reply("{\"ops\":[" + a)->rationale);
}

StageBLexiconContext lexicon(std::vector<std::string> terms, std::vector<std::pair<std::string, std::string>> rules) {
  StageBLexiconContext ctx;
  ctx.terms = std::move(terms);
  // Each rule gets the confidence "high", so the grounding tests do not look at confidence levels.
  for (auto& [w, r] : rules) ctx.rules.push_back({w, r, "high"});
  return ctx;
}

// The op comes last with a default, so a case names it only when it tests a different operation.
StageBReplyOp proposal(std::string uid, std::string text, std::string type, std::string ref,
                       std::string op = "update_text") {
  return {std::move(op), std::move(uid), std::move(text), {std::move(type), std::move(ref)}};
}

TEST(CorrectionPairs, ArrowFormsAndTheEmptyWrongSide) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  // The two arrow forms follow different rules. With "→" an empty wrong side or two equal sides
  // give no pair; with "->" both are accepted.
  EXPECT_EQ(parse_correction_pair(" 天汽 → 天气 "), (Pair{{"天汽", "天气"}}));
  EXPECT_EQ(parse_correction_pair("→天气"), Pair{});
  EXPECT_EQ(parse_correction_pair("同→同"), Pair{});
  EXPECT_EQ(parse_correction_pair("->天气"), (Pair{{"", "天气"}}));
  EXPECT_EQ(parse_correction_pair("同->同"), (Pair{{"同", "同"}}));
  EXPECT_EQ(parse_correction_pair("天气"), Pair{});

  // An empty wrong side inserts the right side at every boundary, ends included.
  EXPECT_TRUE(pair_explains_edit("甲乙", "X甲X乙X", "->X"));
  // The replacement has to be made at every place at once. Inserting X only at the front leaves
  // two boundaries unchanged, so the pair does not explain this edit.
  EXPECT_FALSE(pair_explains_edit("甲乙", "X甲乙", "->X"));
  // An empty text has a single boundary, so exactly one X is inserted.
  EXPECT_TRUE(pair_explains_edit("", "X", "->X"));
  // Both occurrences are replaced and the added comma is ignored, since punctuation does not count
  // when the two texts are compared.
  EXPECT_TRUE(pair_explains_edit("天汽天汽", "天气，天气", "天汽→天气"));
  EXPECT_FALSE(pair_explains_edit("天汽", "天汽。", "天汽→天汽。"));  // only punctuation changed
}

TEST(StageBGrounding, EachKindOfBackingAndEachDrop) {
  // The lexicon holds two terms and two rules. The references in the cases either name one of
  // these entries or deliberately miss them all.
  const auto ctx = lexicon({"天气", "量子计算"}, {{"天汽", "天气"}, {"恋爱", "练爱"}});
  struct Case {
    const char* name;
    std::string old_text;
    StageBReplyOp p;
    std::string evidence;  // "type:ref" accepted, "" dropped
    std::string warning;   // expected warning, "" none
  };
  // The evidence that comes out can differ from what the model claimed. A change of punctuation
  // alone is accepted under any claim; Chinese type names are mapped to fixed ones; and a wrong
  // reference is replaced when a rule from the lexicon explains the edit, as with 恋爱→练爱. In the
  // mismatch case the rule exists, but applying it to the old text gives a full sentence rather
  // than the two characters proposed.
  const Case cases[] = {
      {"punctuation only, whatever the evidence", "今天天汽很好", proposal("u", "今天，天汽很好。", "rule", "x→y"),
       "punctuation:补标点", ""},
      {"trailing spaces of the segment", "今天天汽很好  ", proposal("u", "今天天汽很好", "rule", ""),
       "punctuation:补标点", ""},
      {"rule written in Chinese", "今天天汽很好", proposal("u", "今天天气很好", "规则", "天汽→天气"), "rule:天汽→天气",
       ""},
      {"rule found by the scan", "我在恋爱", proposal("u", "我在练爱", "homophone", "别的→东西"), "rule:恋爱→练爱", ""},
      {"glossary term in the new text", "量子机算好", proposal("u", "量子计算很好", "术语", "量子计算"),
       "glossary:量子计算", ""},
      {"glossary pair to a term", "今天天汽", proposal("u", "今天天气", "glossary", "天汽->天气"), "glossary:天汽->天气",
       ""},
      {"inconsistent term", "量子机算", proposal("u", "量子计算", "不一致", "统一为：量子计算"),
       "inconsistent_term:统一为：量子计算", ""},
      {"homophone guess of similar length", "他去北京", proposal("u", "她去北京", "homophone", ""),
       "llm_homophone:模型同音推测", ""},
      {"guess keeps the model's reference", "他去北京", proposal("u", "她去北京", "同音", "他→她"), "llm_homophone:他→她",
       ""},
      {"ungrounded: no letters left", "他去北京", proposal("u", "。。", "x", "y"), "",
       "丢弃无依据 op uid=u evidence=x:y"},
      {"mismatch: grounded but not this edit", "天汽不错但是今天很冷啊", proposal("u", "天气", "rule", "天汽→天气"), "",
       "丢弃依据与语段不符 op uid=u evidence=rule:天汽→天气"},
      {"op other than update_text", "a", proposal("u", "b", "rule", "", "upd"), "", "丢弃非 update_text op：upd"},
      {"unknown uid", "a", proposal(" q ", "b", "rule", ""), "", "丢弃未知 uid：q"},
  };
  for (const auto& c : cases) {
    // Each case runs alone against a single segment with uid u, so at most one operation and one
    // warning can result.
    const auto r = apply_stage_b_ops(ctx, {{"u", 0, 1, c.old_text}}, {c.p});
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    if (c.evidence.empty()) {
      EXPECT_TRUE(r->ops.empty()) << c.name;
    } else {
      ASSERT_EQ(r->ops.size(), 1u) << c.name;
      EXPECT_EQ(r->ops[0].evidence.type + ":" + r->ops[0].evidence.ref, c.evidence) << c.name;
      EXPECT_EQ(r->ops[0].text, c.p.text) << c.name;
    }
    // Accepted operations must not warn, and each dropped one must give exactly this warning.
    EXPECT_EQ(r->warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
        << c.name;
  }
}

TEST(StageBGrounding, LengthTestBounds) {
  // With no terms or rules to back an edit, and with a text that changes its letters, only the
  // guess based on similar length can accept the proposal.
  const StageBLexiconContext empty;
  auto letters = [](std::size_t n) { return std::string(n, 'a'); };
  auto accepted = [&](const std::string& old_text, std::size_t new_len) {
    const auto r = apply_stage_b_ops(empty, {{"u", 0, 1, old_text}}, {proposal("u", std::string(new_len, 'b'), "x", "")});
    return r && r->ops.size() == 1;
  };
  // 20 letters before: 14 and 27 after pass, 13 and 28 fail.
  EXPECT_TRUE(accepted(letters(20), 14));
  // Of 20 letters, 14 is a ratio of 0.7 and 27 is 1.35. The failing lengths lie just one letter
  // further out, so a small change of either bound shows up here.
  EXPECT_TRUE(accepted(letters(20), 27));
  EXPECT_FALSE(accepted(letters(20), 13));
  EXPECT_FALSE(accepted(letters(20), 28));
  // No letters before: up to 32 after.
  EXPECT_TRUE(accepted("。。", 32));
  // The two full stops are not letters, so the old length counts as zero and a ratio cannot be
  // used. A fixed limit on the new length applies instead.
  EXPECT_FALSE(accepted("。。", 33));
}

TEST(StageBGrounding, CountsOrderAndTheSegmentCheck) {
  const auto ctx = lexicon({}, {});
  const std::vector<RefineSegmentItem> segs = {{"a", 0, 1, "甲"}, {"b", 1, 2, "乙"}, {"c", 2, 3, "丙"}};
  // Eight proposals give three operations. The second for b replaces the first, and 甲 for a is
  // unchanged and dropped. The later "。" for c is ungrounded but does not remove the accepted 丁.
  // The last two are invalid: one has an unknown uid and the other the wrong op.
  const auto r = apply_stage_b_ops(ctx, segs,
                                   {proposal("b", "乙。", "punctuation", ""), proposal("a", "甲", "punctuation", ""),
                                    proposal("c", "丁", "同音", ""), proposal("b", "乙！", "punctuation", ""),
                                    proposal("c", "。", "x", ""), proposal("a", "甲。", "punctuation", ""),
                                    proposal("z", "x", "x", ""), proposal("a", "甲", "merge", "", "merge")});
  ASSERT_TRUE(r) << r.error();
  // b first (its first acceptance), later replaced in place; then c, then a.
  ASSERT_EQ(r->ops.size(), 3u);
  EXPECT_EQ(r->ops[0].uid + r->ops[0].text, "b乙！");
  EXPECT_EQ(r->ops[1].uid + r->ops[1].text, "c丁");
  EXPECT_EQ(r->ops[2].uid + r->ops[2].text, "a甲。");
  // The invalid count of 2 covers the unknown uid and the merge. The homophone count concerns an
  // accepted operation, not a drop. The unchanged proposal is counted but gives no warning, which
  // is why only three warnings follow.
  EXPECT_EQ(to_compact(to_json(r->drop_stats)),
            R"({"parseMalformed":0,"unchanged":1,"invalid":2,"ungrounded":1,"evidenceMismatch":0,"llmHomophone":1})");
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"丢弃无依据 op uid=c evidence=x:", "丢弃未知 uid：z",
                                                   "丢弃非 update_text op：merge"}));

  const auto dup = apply_stage_b_ops(ctx, {{"a", 0, 1, "甲"}, {" a", 1, 2, "乙"}}, {proposal("a", "甲", "x", "")});
  // Uids are compared after trimming, so " a" repeats "a". Bad segments fail the whole call, while
  // a bad proposal is merely dropped with a warning.
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "重复 uid：a");
}

}  // namespace
}  // namespace velto::postprocess
