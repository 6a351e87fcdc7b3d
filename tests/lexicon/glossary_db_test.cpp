// The glossary and the correction memory on a real database: the wrong-form
// guard, the commands' bodies, hot words, learning, promotion, hints and the
// memory's own commands.
#include "core/text.h"
#include "core/time.h"
#include "lexicon/correction_hints.h"
#include "lexicon/correction_learn.h"
#include "lexicon/correction_store.h"
#include "lexicon/glossary_commands.h"
#include "lexicon/hotwords.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

namespace velto::lexicon {
namespace {

using Strings = std::vector<std::string>;

// term and pair insert rows by SQL, without the trimming and the wrong-form guard of the commands.
// Tests can therefore set up texts with outer spaces, exact times and hit counts that the commands
// would not store.
class LexiconDb : public test::DataRootTest {
 protected:
  void term(const std::string& t, const std::string& aliases = "", std::int64_t updated = 1, int hot = 1) {
    auto c = conn();
    db::execute(*c,
                "INSERT INTO glossary_terms (term, aliases, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
                "(?1, ?2, ?3, 1, ?4)",
                t, aliases, hot, updated);
  }

  void pair(const std::string& before, const std::string& after, int hits = 1, int accepted = 0,
            std::int64_t updated = 1) {
    auto c = conn();
    db::execute(*c,
                "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
                "updated_at_ms) VALUES (?1, ?2, ?3, ?4, 1, ?5)",
                before, after, hits, accepted, updated);
  }

  // A failed build is recorded as a test failure and replaced by an empty result, so callers can
  // read the fields without dereferencing an error.
  GlossaryHotwords hotwords() {
    auto c = conn();
    auto hw = build_glossary_hotwords(*c);
    EXPECT_TRUE(hw) << hw.error();
    return hw ? *hw : GlossaryHotwords{};
  }

  std::expected<GlossaryTermDto, std::string> add(const std::string& t, const std::string& aliases = "") {
    return glossary_add(state, GlossaryTermFields{t, aliases, std::nullopt, std::nullopt, std::nullopt});
  }
};

// `n` counts copies, which equals characters only for a one-character unit. "词" takes three bytes
// in UTF-8, so limits in the tests below are in characters, not in size().
std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

TEST_F(LexiconDb, WrongFormGuardNamesTheEntryAndItsBestRightForm) {
  pair("abc", "ABD", 2, 0, 5);
  // Two rows hold the same wrong form once spaces are trimmed. The hint names 攻势二, whose row has 4
  // hits, although the row for 攻势 is newer.
  pair(" 公式 ", "攻势", 1, 0, 9);
  pair("公式", "攻势二", 4, 0, 1);
  // The right form is blank, so 「xyz」 is still refused but gets the general hint, there being no
  // form to suggest.
  pair("xyz", "  ", 3);
  const struct {
    const char* term;
    const char* aliases;
    const char* error;
  } cases[] = {
      // The set ignores case; the exact lookup does not, so ABC gets the fallback hint.
      {"ABC", "", "「ABC」是纠错记忆中的错形，不能写入转写词汇表。请填写纠错记忆中的正形，勿将 ASR 错形写入术语表。"},
      {"好词", "别名, abc", "「abc」是纠错记忆中的错形，不能写入转写词汇表。请使用正形「ABD」作为主术语。"},
      {"公式", "", "「公式」是纠错记忆中的错形，不能写入转写词汇表。请使用正形「攻势二」作为主术语。"},
      {"xyz", "", "「xyz」是纠错记忆中的错形，不能写入转写词汇表。请填写纠错记忆中的正形，勿将 ASR 错形写入术语表。"},
  };
  for (const auto& c : cases) {
    auto r = add(c.term, c.aliases);
    ASSERT_FALSE(r) << c.term;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(rows("SELECT COUNT(*) FROM glossary_terms"), "0;");
  // The guard compares whole forms: "abcd" merely contains the wrong form "abc" and is accepted.
  EXPECT_TRUE(add("abcd"));
}

TEST_F(LexiconDb, AddUpdateDeleteAndList) {
  EXPECT_EQ(add("  ").error(), "术语不能为空");
  ASSERT_TRUE(add("Foo"));
  EXPECT_EQ(add("foo").error(), "该术语已存在（忽略大小写）");
  ASSERT_TRUE(add("Äpfel"));
  // Only ASCII letters are matched without case, so Ä and ä make these two different terms.
  ASSERT_TRUE(add("äpfel", " x、y "));
  EXPECT_EQ(rows("SELECT term, aliases FROM glossary_terms ORDER BY id"), "Foo|;Äpfel|;äpfel|x、y;");

  // Sets the flag and creation time to values an insert would not give, so the update below can be
  // seen to keep both.
  exec("UPDATE glossary_terms SET hotword_enabled = 0, created_at_ms = 7 WHERE term = 'Foo'");
  const auto before = now_ms();
  auto up = glossary_update(state, 1, GlossaryTermFields{" Foo2 ", std::nullopt, "域", std::nullopt, std::nullopt});
  ASSERT_TRUE(up) << up.error();
  EXPECT_FALSE(up->hotword_enabled);  // an absent flag keeps the stored one
  EXPECT_EQ(up->created_at_ms, 7);
  EXPECT_GE(up->updated_at_ms, before);
  EXPECT_EQ(rows("SELECT term, domain, hotword_enabled FROM glossary_terms WHERE id = 1"), "Foo2|域|0;");
  // The Ä is identical and PFEL folds to pfel, so this does collide with the stored "Äpfel".
  EXPECT_EQ(glossary_update(state, 1, GlossaryTermFields{"ÄPFEL"}).error(), "该术语已存在（忽略大小写）");
  // An absent flag depends on the stored row's value and a given one does not; a missing row must
  // be reported alike in both cases.
  for (const auto flag : {std::optional<bool>{}, std::optional<bool>{true}}) {
    EXPECT_EQ(glossary_update(state, 99, GlossaryTermFields{"x", {}, {}, {}, flag}).error(), "未找到该术语");
  }
  EXPECT_EQ(glossary_delete(state, 99).error(), "未找到该术语");

  auto terms = [&](std::optional<std::string> search) {
    Strings out;
    const auto list = glossary_list(state, search);
    for (const auto& t : *list) out.push_back(t.term);
    return out;
  };
  EXPECT_EQ(terms(std::nullopt), (Strings{"Foo2", "Äpfel", "äpfel"}));
  EXPECT_EQ(terms("  "), terms(std::nullopt));
  EXPECT_EQ(terms("%"), terms(std::nullopt));
  EXPECT_EQ(terms(" Y "), (Strings{"äpfel"}));  // aliases are searched, ASCII case ignored
  EXPECT_EQ(terms("域"), Strings{"Foo2"});      // and the domain and the note
  exec("UPDATE glossary_terms SET note = '寺院' WHERE term = 'Äpfel'");
  EXPECT_EQ(terms("寺院"), Strings{"Äpfel"});
  ASSERT_TRUE(glossary_delete(state, 1));
  EXPECT_EQ(terms(std::nullopt).size(), 2u);
}

TEST_F(LexiconDb, BulkAddCountsAndRollsBackOnOtherErrors) {
  auto r = glossary_add_batch(state, {"A", " ", "a"}, std::nullopt);
  ASSERT_TRUE(r);
  // The blank entry counts in `parsed` but in neither skip counter, so the counters need not add
  // up: 3 parsed against 1 added and 1 duplicate.
  EXPECT_EQ(to_compact(to_json(*r)), R"({"parsed":3,"added":1,"skippedDup":1,"skippedWrongForm":0})");
  pair("坏词", "好词");
  // One entry for each outcome: a wrong form, a new term and a duplicate. The flag applies to the
  // whole batch; without one the term is stored as enabled, as the rows below show.
  r = glossary_add_batch(state, {"坏词", "新词", "A"}, false);
  EXPECT_EQ(to_compact(to_json(*r)), R"({"parsed":3,"added":1,"skippedDup":1,"skippedWrongForm":1})");
  EXPECT_EQ(rows("SELECT term, hotword_enabled, created_at_ms = updated_at_ms FROM glossary_terms ORDER BY id"),
            "A|1|1;新词|0|1;");

  // Duplicates and wrong forms are skipped, but any other database error ends the batch. "y" goes
  // in before "z" is refused, so a count still at 2 proves that the insert was rolled back.
  exec("CREATE TRIGGER no_z BEFORE INSERT ON glossary_terms WHEN NEW.term = 'z' BEGIN SELECT RAISE(ABORT, 'z refused'); "
       "END");
  EXPECT_EQ(glossary_add_batch(state, {"y", "z"}, std::nullopt).error(), "z refused");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM glossary_terms"), "2;");
}

TEST_F(LexiconDb, HotwordBatchIsAllOrNothing) {
  // With the loop's ids 1 to 1201 the list holds 1202 entries, of which 1201 are distinct rows.
  std::vector<std::int64_t> ids = {1};  // a repeat counts as requested, its row once
  for (int i = 0; i < 1201; ++i) {
    term("t" + std::to_string(i), "", 1, 0);
    ids.push_back(i + 1);
  }
  // The refusing row lies close to the end of the list, so rows ahead of it can already have been
  // changed when the error comes. Finding no enabled row afterwards shows that the whole batch was
  // undone.
  exec("CREATE TRIGGER no_flag BEFORE UPDATE ON glossary_terms WHEN OLD.id = 1150 BEGIN SELECT RAISE(ABORT, "
       "'flag refused'); END");
  EXPECT_EQ(glossary_set_hotword_batch(state, ids, true).error(), "flag refused");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM glossary_terms WHERE hotword_enabled = 1"), "0;");
  exec("DROP TRIGGER no_flag");
  auto r = glossary_set_hotword_batch(state, ids, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->requested, 1202u);
  EXPECT_EQ(r->affected, 1201u);
  // Rows were inserted with an update time of 1, so a larger value shows that the batch stamped
  // them as well.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM glossary_terms WHERE hotword_enabled = 1 AND updated_at_ms > 1"), "1201;");
  EXPECT_EQ(glossary_set_hotword_batch(state, {}, false)->affected, 0u);
}

TEST_F(LexiconDb, HotwordLimitCases) {
  const std::string cjk = "词";
  // The limit is 12000 characters, separators included. In the first case 11990 + 1 + 20 = 12011
  // is too long, so the second entry is skipped, and 11990 + 1 + 5 = 11996 fits; the joined count
  // is taken before dropping, 12015 plus two separators. The second case lands exactly on 12000. A
  // single entry that is too long is cut, not dropped: back to a space at 7000, but through the
  // word when the only space is as early as 5000.
  const struct {
    std::vector<std::string> entries;  // newest first
    std::uint64_t included, joined, submitted;
    bool truncated;
    std::size_t text_chars;
  } cases[] = {
      {{repeat(cjk, 11990), repeat("b", 20), repeat("c", 5)}, 2, 12017, 11996, true, 11996},
      {{repeat("a", 5999), repeat(cjk, 6000)}, 2, 12000, 12000, false, 12000},
      {{repeat(cjk, 12500)}, 1, 12500, 12000, true, 12000},
      {{repeat("a", 7000) + " " + repeat("b", 5499)}, 1, 12500, 7000, true, 7000},
      {{repeat("a", 5000) + " " + repeat("b", 7499)}, 1, 12500, 12000, true, 12000},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM glossary_terms");
    // Falling update times make the listed order the newest-first order in which entries are
    // considered.
    for (std::size_t i = 0; i < c.entries.size(); ++i) term(c.entries[i], "", 100 - static_cast<std::int64_t>(i));
    const auto hw = hotwords();
    const auto& n = hw.counts;
    EXPECT_EQ(n.term_count, c.entries.size());
    EXPECT_EQ(n.included_term_count, c.included);
    EXPECT_EQ(n.dropped_term_count, c.entries.size() - c.included);
    EXPECT_EQ(n.joined_char_count, c.joined);
    EXPECT_EQ(n.submitted_char_count, c.submitted);
    EXPECT_EQ(text::char_count(hw.text), c.text_chars);
    EXPECT_EQ(n.truncated, c.truncated);
    EXPECT_EQ(n.max_chars, 12000u);
    EXPECT_TRUE(hw.text.starts_with(text::take_chars(c.entries[0], 100)));
  }
  // 11990 + 20 + 5: the third still fits after the second was skipped.
  exec("DELETE FROM glossary_terms");
  term(repeat("a", 11990), "", 3);
  term(repeat("b", 20), "", 2);
  term("ccccc", "", 1);
  EXPECT_EQ(hotwords().text, repeat("a", 11990) + " ccccc");

  // The preview holds up to 240 characters; the ellipsis is added beyond them and appears only
  // when something was left out.
  const struct {
    std::size_t chars;
    std::string preview;
  } previews[] = {
      {240, repeat(cjk, 240)},
      {241, repeat(cjk, 240) + "…"},
  };
  for (const auto& p : previews) {
    exec("DELETE FROM glossary_terms");
    term(repeat(cjk, p.chars));
    EXPECT_EQ(hotwords().counts.preview, p.preview);
  }
}

TEST_F(LexiconDb, HotwordEntriesOrderRepeatsAndWrongForms) {
  const auto empty = hotwords();
  EXPECT_EQ(to_compact(to_json(empty.counts)),
            R"({"enabledEntryCount":0,"termCount":0,"includedTermCount":0,"droppedTermCount":0,"joinedCharCount":0,"submittedCharCount":0,"maxChars":12000,"truncated":false,"preview":""})");
  term("Alpha", "", 9);
  // Aliases join the list right after their term, split here at a full-width comma and a
  // semicolon. ALPHA repeats the newer "Alpha" apart from case and 坏词 is a stored wrong form, so
  // only gamma remains.
  term("beta", "ALPHA，坏词;gamma", 5);
  // Banana and apple share an update time; the tie is broken by text without regard to case, which
  // puts apple first.
  term("Banana", "", 3);
  term("apple", "", 3);
  // The newest row of all, but not enabled, so it adds neither to the text nor to the four counted
  // entries.
  term("off", "", 99, 0);
  pair(" 坏词 ", "好词");
  const auto hw = hotwords();
  EXPECT_EQ(hw.text, "Alpha beta gamma apple Banana");
  EXPECT_EQ(hw.counts.enabled_entry_count, 4u);
  EXPECT_EQ(hw.counts.term_count, 5u);
  // The five words have 25 characters and the four spaces between them bring the count to 29.
  EXPECT_EQ(hw.counts.joined_char_count, 29u);
  EXPECT_FALSE(hw.counts.truncated);
}

TEST_F(LexiconDb, ExplicitPairsLearnedByTheirRules) {
  // 31 ideographs and a digit make 32 characters, the longest text still kept; the next one has 33
  // and is refused.
  const std::string s32 = repeat("词", 31) + "1";
  const std::string s33 = repeat("词", 32) + "1";
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"的", "得"},   {"1", "一"},         {"colour", "color"}, {"Github", "GitHub"}, {"mp3", "MP3"},
      {"AI", "人工智能"}, {"天汽。", "天气"}, {"天 气", "天气!"},  {s32, "x1"},          {s33, "y1"},
      {"mp3", "MP3"},
  };
  auto c = conn();
  ASSERT_TRUE(learn_from_explicit_pairs(*c, pairs, 1000));
  // The pair given twice has two hits in one row. The digit in "mp3" exempts it from the
  // Latin-letters rule that refuses "colour" and "Github", and 1|一 is kept because just one side
  // is an ideograph. The full stop is trimmed from 天汽。 before storing.
  EXPECT_EQ(rows("SELECT before_text, after_text, hit_count, accepted_as_rule FROM correction_memory ORDER BY id"),
            "1|一|1|0;mp3|MP3|2|0;天汽|天气|1|0;" + s32 + "|x1|1|0;");
  // Each refusal names its rule.
  using R = CorrectionPairRefusal;
  EXPECT_EQ(keep_explicit_pair("prickly", "prudently"), std::unexpected(R::kLatinLettersOnly));
  // One side made up of Latin letters alone is enough for a refusal.
  EXPECT_EQ(keep_explicit_pair("AI", "人工智能"), std::unexpected(R::kLatinLettersOnly));
  // Once spaces and punctuation are set aside both sides read 天气, so no difference is left to
  // learn.
  EXPECT_EQ(keep_explicit_pair("天 气", "天气!"), std::unexpected(R::kNoPair));
  EXPECT_EQ(keep_explicit_pair(s33, "y1"), std::unexpected(R::kTooLong));
  EXPECT_EQ(keep_explicit_pair("的", "得"), std::unexpected(R::kSingleIdeographs));
  EXPECT_EQ(keep_explicit_pair(" 智控。", "制控"), (std::pair<std::string, std::string>{"智控", "制控"}));
}

TEST_F(LexiconDb, InferredHitsCountEachPairOncePerSave) {
  // Hits are counted only for pairs already in the memory. The third row has equal sides and can
  // never describe a correction, so segment h leaves it unchanged.
  pair("天汽", "天气", 1, 0, 5);
  pair(" 公式 ", " 攻势 ", 1, 0, 4);
  pair("同", "同", 1, 0, 3);
  const std::unordered_map<std::string, std::string> baseline = {
      {"a", "今天天汽很好"}, {"b", "天汽"}, {"c", "天汽"}, {"d", "天汽"}, {"e", "天汽"},
      {"f", "天汽与天汽"},   {"g", "公式"}, {"h", "同"},
  };
  // The edited segments are matched to the baseline by uid after trimming, which is how " a "
  // finds "a".
  const std::vector<EditedSegment> saved = {
      {" a ", "今天天气很好"}, {"b", "天气"}, {"c", "天气"}, {"d", "天气"}, {"e", "天气"},
      {"f", "天气与天汽"},     // still holds the wrong form
      {"g", "攻势"}, {"h", "同样"}, {"", "天气"}, {"new", "天气"},  // no uid, no baseline
  };
  auto c = conn();
  ASSERT_TRUE(count_rule_hits_in_edits(*c, baseline, saved, {}, 2000));
  // Segments a to e all show 天汽 corrected, yet the count rises by one, from 1 to 2. The hit for 公式
  // goes to a new row with trimmed texts, and the row stored with spaces keeps its count and time.
  EXPECT_EQ(rows("SELECT before_text, after_text, hit_count, updated_at_ms FROM correction_memory ORDER BY id"),
            "天汽|天气|2|2000; 公式 | 攻势 |1|4;同|同|1|3;公式|攻势|1|2000;");
  // A pair the same save already counted as an explicit pair counts once.
  const std::vector<std::pair<std::string, std::string>> counted = {{"天汽", "天气"}};
  ASSERT_TRUE(count_rule_hits_in_edits(*c, baseline, saved, counted, 3000));
  EXPECT_EQ(rows("SELECT before_text, after_text, hit_count FROM correction_memory WHERE before_text = '天汽'"),
            "天汽|天气|2;");
  // Two stored rows now trim to this same pair, yet the second save adds a single hit, from 1 to
  // 2.
  EXPECT_EQ(rows("SELECT hit_count FROM correction_memory WHERE before_text = '公式'"), "2;");
}

TEST_F(LexiconDb, ThirdHitPromotesTheRightForm) {
  auto c = conn();
  // The times run from 500 to 503. The third hit, at 502, creates the term; the fourth finds it
  // known and leaves its times alone.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(record_correction_hit(*c, "天汽", "天气", 500 + i));
  EXPECT_EQ(rows("SELECT term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms FROM glossary_terms"),
            "天气|||纠错记忆 3 次命中后自动加入|1|502|502;");

  // A right form that is itself a stored wrong form is never promoted.
  pair("好", "坏");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(record_correction_hit(*c, "x坏", "好", 600));
  // Alpha is stored; alpha is not recognised as known, and its insert fails on
  // the term's case-insensitive uniqueness without failing the hit.
  term("Alpha");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(record_correction_hit(*c, "alfa1", "alpha", 700));
  EXPECT_EQ(rows("SELECT term FROM glossary_terms ORDER BY id"), "天气;Alpha;");
  EXPECT_EQ(rows("SELECT hit_count FROM correction_memory WHERE after_text IN ('好', 'alpha') ORDER BY id"), "3;3;");
  // Called directly, the promotion returns the uniqueness error that recording a hit passes over.
  auto promoted = promote_correction_to_glossary(*c, "alpha", 3, 1);
  ASSERT_FALSE(promoted);
  EXPECT_NE(promoted.error().find("UNIQUE"), std::string::npos);
  // Nine hits do not help a blank text, and two are below the threshold of three. Both give false,
  // which means not promoted and is no error.
  EXPECT_EQ(promote_correction_to_glossary(*c, "  ", 9, 1), false);
  EXPECT_EQ(promote_correction_to_glossary(*c, "新", 2, 1), false);
}

TEST_F(LexiconDb, AcceptingKeepsHitsAndNeedsTwoDifferentTexts) {
  pair("旧", "新", 5);
  ASSERT_TRUE(correction_accept_rule(state, " 旧 ", "新"));
  ASSERT_TRUE(correction_accept_rule(state, "甲", "乙"));
  // The sides are compared after trimming, so these count as equal.
  EXPECT_EQ(correction_accept_rule(state, "同", " 同 ").error(), "纠错规则前后文本无效。");
  EXPECT_EQ(correction_accept_rule(state, "", "x").error(), "纠错规则前后文本无效。");
  EXPECT_EQ(rows("SELECT before_text, after_text, hit_count, accepted_as_rule FROM correction_memory ORDER BY id"),
            "旧|新|5|1;甲|乙|1|1;");
  // Accepting a rule does not promote its right form, even for the pair that already has 5 hits.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM glossary_terms"), "0;");
}

TEST_F(LexiconDb, HintsForStableWrongFormsStillPresent) {
  auto c = conn();
  // With nothing in the memory the result is an empty list, not an error.
  EXPECT_TRUE(load_correction_hints(*c, {"x"})->empty());
  // Statement order: accepted first, then hits, then newest.
  pair("w1", "r1", 3, 0, 1);
  pair("w2", "r2", 9, 0, 1);
  pair("w3", "r3", 1, 1, 1);
  pair("w4", "r4", 4, 0, 5);
  pair("w5", "r5", 4, 0, 6);
  pair("w6", "r6", 3, 0, 9);
  pair("w7", "r7", 2, 0, 9);  // not stable
  pair(" w8", "r8", 1, 1, 0);
  pair("w9", "r9", 8, 0, 0);
  // w9 is stable with 8 hits, but its right form r9 already stands in the same text, so it gives
  // no hint. " w8" is matched with its leading space, which the third text contains.
  const Strings texts = {"w1 w2 w3 w4 w5 w6 w7", "w9 r9", "x w8"};
  // The accepted w3 and " w8" lead despite one hit each, then w2 with 9; w5 comes before w4
  // because it is newer at the same 4 hits. The list ends at five, which leaves out w6 and w1
  // although both are stable and present. The skipped w9 does not use up a place.
  EXPECT_EQ(*load_correction_hints(*c, texts),
            (Strings{"correction_rule_hint:w3->r3", "correction_rule_hint: w8->r8", "correction_rule_hint:w2->r2",
                     "correction_rule_hint:w5->r5", "correction_rule_hint:w4->r4"}));
  // "xw8" has no space before w8, so the stored form " w8" does not occur in it.
  EXPECT_EQ(*load_correction_hints(*c, {"w9 r9", "xw8"}), Strings{});
}

TEST_F(LexiconDb, LearnPromptsAndMinedCandidatesSkipKnownTerms) {
  // 别名一 counts as known, but 、 does not split the list here, so 别名二 is still offered below.
  term("Alpha", "别名一，别名二、别名三\n别名四");
  pair("a1", "alpha", 3);
  pair("a2", "Alpha", 5);
  pair("b1", "别名二", 4);
  pair("b2", "别名一", 4);
  pair("c1", "abc", 3);
  pair("c2", "abc ", 6);
  pair("c0", "abc", 4);
  pair("d1", "ok", 1, 1);
  pair("e1", "two", 2);
  auto c = conn();
  auto as_text = [](const std::vector<GlossaryLearnPromptRow>& rows) {
    std::string out;
    for (const auto& r : rows) out += r.after_text + "|" + std::to_string(r.hit_count) + "|" + r.sample_before + ";";
    return out;
  };
  // Known terms are matched with their case: Alpha is skipped and alpha is offered. Rows with the
  // identical right form give one line with the highest count, so c0 stands for c1 as well. "abc "
  // was stored with a space and therefore gets its own line, though it prints as "abc". The pair
  // e1, with 2 hits, is too weak.
  EXPECT_EQ(as_text(*correction_glossary_learn_prompts(*c)), "abc|6|c2;abc|4|c0;别名二|4|b1;alpha|3|a1;");
  // Unlike the prompts, this list also takes accepted rules whatever their hits, and puts them
  // first: d1 leads with a single hit.
  EXPECT_EQ(as_text(*correction_glossary_mine_candidates(*c)), "ok|1|d1;abc|6|c2;abc|4|c0;别名二|4|b1;alpha|3|a1;");
}

TEST_F(LexiconDb, MemoryListsAndSaves) {
  // Rows whose wrong form is blank, or whose sides are equal after trimming, are left out of the
  // list even with the most hits. The others are returned trimmed.
  pair("  ", "x", 9, 0, 9);
  pair("same", " same ", 9, 0, 8);
  pair(" 旧 ", " 新 ", 3, 0, 7);
  pair("一", "二", 1, 1, 6);
  auto c = conn();
  auto list = correction_memory_list(*c);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(to_compact(to_json(list->at(0))),
            R"({"wrong":"旧","right":"新","hitCount":3,"acceptedAsRule":false,"updatedAtMs":7,"isStable":true})");
  auto rules = correction_stable_rules_list(*c);
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_EQ(rules->at(0).wrong, "旧");  // length(before_text) counts its spaces

  using P = CorrectionMemorySavePayload;
  EXPECT_EQ(save_correction_memory(state, P{" a ", "a", false}).error(), "错词与正词均不能为空，且不能相同。");
  ASSERT_TRUE(save_correction_memory(state, P{" 错 ", "对", true}));
  ASSERT_TRUE(save_correction_memory(state, P{"错", "对", false}));  // false never clears acceptance
  EXPECT_EQ(rows("SELECT hit_count, accepted_as_rule FROM correction_memory WHERE before_text = '错'"), "2|1;");
  // Replacing: the old pair goes with its hits; equal or partial replace fields delete nothing.
  ASSERT_TRUE(save_correction_memory(state, P{"错2", "对", false, "错", " 对 "}));
  // Naming the pair itself as the one to replace acts as a plain save and brings 错2 to two hits.
  ASSERT_TRUE(save_correction_memory(state, P{"错2", "对", false, "错2", "对"}));
  // Without the old right form no pair is identified, so 错2 stays and 错3 is simply added.
  ASSERT_TRUE(save_correction_memory(state, P{"错3", "对", false, "错2", std::nullopt}));
  EXPECT_EQ(rows("SELECT before_text, hit_count FROM correction_memory WHERE after_text = '对' ORDER BY id"),
            "错2|2;错3|1;");

  // A failing new pair keeps the pair it was to replace.
  exec("CREATE TRIGGER no_new BEFORE INSERT ON correction_memory WHEN NEW.before_text = '错4' BEGIN SELECT "
       "RAISE(ABORT, 'pair refused'); END");
  EXPECT_EQ(save_correction_memory(state, P{"错4", "对", true, "错2", "对"}).error(), "pair refused");
  // The removal of the old pair and the insert of the new one succeed or fail together: 错2 still
  // has its 2 hits after the refusal.
  EXPECT_EQ(rows("SELECT hit_count FROM correction_memory WHERE before_text = '错2'"), "2;");

  EXPECT_EQ(delete_correction_memory(state, " ", "x").error(), "请选择要删除的纠错记忆。");
  EXPECT_EQ(delete_correction_memory(state, "旧", "新").error(), "未找到该条纠错记忆。");  // stored with spaces
  ASSERT_TRUE(delete_correction_memory(state, " 错3 ", "对"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM correction_memory WHERE before_text = '错3'"), "0;");
}

}  // namespace
}  // namespace velto::lexicon
