/*
 * Decides which model proposals become edits and what evidence each one carries. apply_stage_b_ops
 * first screens out unknown operations, unknown uids and unchanged texts, then looks for a reason
 * to accept: punctuation only, evidence that is grounded and backs the edit, a stored rule, and
 * last a similar length. The first reason found is the one recorded, so the order of the tests
 * matters. Grounding asks whether a ref points at something in the lexicon; backing asks whether
 * it accounts for the difference between old and new text. Both compare canonical type names, so
 * evidence is normalized before either runs.
 */
#include "postprocess/stage_b_grounding.h"

#include "core/text.h"
#include "postprocess/segment_ops.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace velto::postprocess {

namespace {

constexpr std::string_view kArrow = "→";

struct TypeAlias {
  std::string_view written;
  std::string_view canonical;
};
// Matched exactly against trimmed, lower-cased text, so a new `written` entry must itself be lower
// case. The `canonical` values are the type names that grounded() tests for; a type absent from
// this table passes through unmapped and is never grounded.
constexpr TypeAlias kTypeAliases[] = {
    {"rule", "rule"},           {"规则", "rule"},
    {"纠错", "rule"},           {"纠错记忆", "rule"},
    {"punct", "punctuation"},   {"punctuation", "punctuation"},
    {"标点", "punctuation"},    {"补标点", "punctuation"},
    {"homophone", "homophone"}, {"同音", "homophone"},
    {"同音推测", "homophone"},  {"同音猜测", "homophone"},
    {"glossary", "glossary"},   {"术语", "glossary"},
    {"词表", "glossary"},       {"术语表", "glossary"},
    {"inconsistent_term", "inconsistent_term"}, {"不一致", "inconsistent_term"},
    {"术语统一", "inconsistent_term"},
};

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // With an empty `from`, find would return `pos` itself and the loop below would never advance.
  // Here "ab" with "x" becomes "xaxbx"; decoding first keeps insertions out of the middle of a
  // multi-byte character.
  if (from.empty()) {
    // Every character boundary, both ends included.
    const auto chars = text::decode_utf8(s);
    out.append(to);
    for (const char32_t c : chars) {
      text::append_utf8(out, c);
      out.append(to);
    }
    return out;
  }
  // Matches are taken left to right without overlap, and inserted text is not searched again:
  // replacing "aa" by "b" in "aaa" gives "ba", and replacing "a" by "aa" still ends.
  std::size_t pos = 0;
  while (true) {
    const auto at = s.find(from, pos);
    if (at == std::string_view::npos) break;
    out.append(s.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// Lookups over one lexicon context. It keeps a reference to the context and copies only the terms,
// into a set for exact matches, so the context must outlive it.
class Lexicon {
 public:
  explicit Lexicon(const StageBLexiconContext& ctx) : ctx_(ctx), terms_(ctx.terms.begin(), ctx.terms.end()) {}
  bool is_term(std::string_view t) const { return terms_.contains(std::string(t)); }
  // Accepts only the exact bytes of a stored rule joined by either arrow, without spaces around
  // it. The size test keeps the prefix, arrow and suffix from overlapping: "teh→the" must be 3 + 3
  // + 3 = 9 bytes, as "→" takes three in UTF-8.
  bool rule_ref(std::string_view r) const {
    for (const auto& rule : ctx_.rules) {
      const auto n = rule.wrong.size() + rule.right.size();
      if (r.size() == n + kArrow.size() && r.starts_with(rule.wrong) && r.ends_with(rule.right) &&
          r.substr(rule.wrong.size(), kArrow.size()) == kArrow) {
        return true;
      }
      if (r.size() == n + 2 && r.starts_with(rule.wrong) && r.ends_with(rule.right) &&
          r.substr(rule.wrong.size(), 2) == "->") {
        return true;
      }
    }
    return false;
  }
  // A correction pair whose right side is a glossary term.
  bool pair_to_term(std::string_view r) const {
    const auto pair = parse_correction_pair(r);
    if (!pair) return false;
    const auto right = text::trim(pair->second);
    return !right.empty() && is_term(right);
  }
  bool some_term_in(std::string_view a) const {
    return std::any_of(ctx_.terms.begin(), ctx_.terms.end(),
                       [&](const std::string& t) { return a.find(t) != std::string_view::npos; });
  }
  bool some_term_in_both(std::string_view a, std::string_view b) const {
    return std::any_of(ctx_.terms.begin(), ctx_.terms.end(), [&](const std::string& t) {
      return a.find(t) != std::string_view::npos && b.find(t) != std::string_view::npos;
    });
  }
  const StageBLexiconContext& context() const { return ctx_; }

 private:
  const StageBLexiconContext& ctx_;
  std::unordered_set<std::string> terms_;
};

// Looks at the ref alone, not at the edit, so a true result does not justify a change by itself. A
// rule or homophone may also cite a pair that is no stored rule, provided its right side is a
// glossary term.
bool grounded(const Lexicon& lex, const LexiconEvidence& e) {
  const std::string& t = e.type;
  const std::string& r = e.ref;
  if (r.empty()) return false;
  if (t == "rule" || t == "homophone") return lex.rule_ref(r) || lex.pair_to_term(r);
  if (t == "glossary") return lex.is_term(r) || lex.pair_to_term(r);
  if (t == "punctuation") return r.find("标点") != std::string::npos;
  if (t == "inconsistent_term") return lex.some_term_in(r);
  return false;
}

// Expects evidence that grounded() has accepted, since a rule ref is not looked up again here.
// Punctuation evidence falls through to false: edits limited to punctuation are accepted before
// this is called, so it cannot justify changed letters.
bool backs_change(const Lexicon& lex, const LexiconEvidence& e, std::string_view old_text, std::string_view new_text) {
  const std::string& t = e.type;
  const std::string& r = e.ref;
  if (t == "rule" || t == "homophone") return pair_explains_edit(old_text, new_text, r);
  if (t == "glossary") {
    if (const auto pair = parse_correction_pair(r)) {
      const auto right = text::trim(pair->second);
      return pair_explains_edit(old_text, new_text, r) && !right.empty() && lex.is_term(right);
    }
    return lex.is_term(r) && new_text.find(r) != std::string_view::npos;
  }
  if (t == "inconsistent_term") return lex.some_term_in_both(r, new_text);
  return false;
}

// Counts letters and digits only. From 10 characters, 7 to 13 pass (0.7 to 1.3) and 14 fails
// (1.4). A new text with none is refused, and an old text with none, which would divide by zero,
// allows up to 32.
bool length_plausible(std::string_view old_text, std::string_view new_text) {
  const auto a = text::char_count(text::keep_alphanumeric(old_text));
  const auto b = text::char_count(text::keep_alphanumeric(new_text));
  if (b == 0) return false;
  if (a == 0) return b <= 32;
  const double ratio = static_cast<double>(b) / static_cast<double>(a);
  return ratio >= 0.7 && ratio <= 1.35;
}

}  // namespace

bool same_alphanumeric(std::string_view a, std::string_view b) {
  return text::keep_alphanumeric(a) == text::keep_alphanumeric(b);
}

std::optional<std::pair<std::string, std::string>> parse_correction_pair(std::string_view ref) {
  const auto r = text::trim(ref);
  // The first "→" decides: if either side of it is empty, or both are equal, the result is
  // nothing, even when "->" also occurs. "a→b→c" splits into "a" and "b→c".
  if (const auto at = r.find(kArrow); at != std::string_view::npos) {
    std::string wrong(text::trim(r.substr(0, at)));
    std::string right(text::trim(r.substr(at + kArrow.size())));
    if (wrong.empty() || right.empty() || wrong == right) return std::nullopt;
    return std::pair{std::move(wrong), std::move(right)};
  }
  if (const auto at = r.find("->"); at != std::string_view::npos) {
    return std::pair{std::string(text::trim(r.substr(0, at))), std::string(text::trim(r.substr(at + 2)))};
  }
  return std::nullopt;
}

// With "teh→the", "teh cat, teh dog" must become "the cat, the dog"; correcting just one of the
// two fails, and so does any further change to letters or digits. An empty wrong side passes the
// search below because an empty string is found at position 0.
bool pair_explains_edit(std::string_view old_text, std::string_view new_text, std::string_view ref) {
  const auto pair = parse_correction_pair(ref);
  if (!pair) return false;
  const auto& [wrong, right] = *pair;
  if (old_text.find(wrong) == std::string_view::npos) return false;
  if (same_alphanumeric(old_text, new_text)) return false;
  const std::string replaced = replace_all(old_text, wrong, right);
  return replaced == new_text || same_alphanumeric(replaced, new_text);
}

LexiconEvidence normalize_evidence(const LexiconEvidence& evidence) {
  LexiconEvidence out;
  out.type = text::unicode_lower(text::trim(evidence.type));
  for (const auto& alias : kTypeAliases) {
    if (out.type == alias.written) {
      out.type = alias.canonical;
      break;
    }
  }
  out.ref = text::trim(evidence.ref);
  // The filled-in ref contains "标点", which grounded() looks for; an empty ref would be refused.
  if (out.type == "punctuation" && out.ref.empty()) out.ref = "补标点";
  return out;
}

bool evidence_is_grounded(const StageBLexiconContext& lexicon, const LexiconEvidence& evidence) {
  const Lexicon lex(lexicon);
  // Trims and lower-cases but does not map aliases or fill in an empty ref, so a type written as
  // "术语" is not grounded here although normalize_evidence would turn it into "glossary".
  LexiconEvidence e{text::unicode_lower(text::trim(evidence.type)), std::string(text::trim(evidence.ref))};
  return grounded(lex, e);
}

std::expected<StageBGroundingResult, std::string> apply_stage_b_ops(const StageBLexiconContext& lexicon,
                                                                    const std::vector<RefineSegmentItem>& segments,
                                                                    const std::vector<StageBReplyOp>& proposals) {
  const Lexicon lex(lexicon);
  // uid -> text of the first segment with that uid.
  std::unordered_map<std::string, std::string_view> text_of;
  for (const auto& s : segments) {
    const std::string uid(text::trim(s.uid));
    if (!uid.empty()) text_of.emplace(uid, s.text);
  }

  StageBGroundingResult out;
  std::unordered_map<std::string, std::size_t> slot_of;
  // `slot_of` holds each uid's index in `out.ops`. Entries are overwritten in place and never
  // erased, so the stored indexes stay valid.
  auto accept = [&](const std::string& uid, const std::string& text, LexiconEvidence evidence) {
    const auto [it, fresh] = slot_of.emplace(uid, out.ops.size());
    if (fresh) {
      out.ops.push_back({uid, text, std::move(evidence)});
    } else {
      out.ops[it->second] = {uid, text, std::move(evidence)};
    }
  };
  auto& stats = out.drop_stats;

  for (const auto& p : proposals) {
    const std::string op(text::trim(p.op));
    if (op != "update_text") {
      out.warnings.push_back("丢弃非 update_text op：" + op);
      ++stats.invalid;
      continue;
    }
    const std::string uid(text::trim(p.uid));
    const auto seg = text_of.find(uid);
    if (seg == text_of.end()) {
      out.warnings.push_back("丢弃未知 uid：" + uid);
      ++stats.invalid;
      continue;
    }
    const std::string_view old_text = seg->second;
    const std::string& new_text = p.text;
    if (old_text == new_text) {
      ++stats.unchanged;
      continue;
    }
    // Tested before the evidence, so a punctuation-only edit is accepted and labelled as such
    // whatever the model cited for it.
    if (same_alphanumeric(old_text, new_text)) {
      accept(uid, new_text, {"punctuation", "补标点"});
      continue;
    }
    const LexiconEvidence e = normalize_evidence(p.evidence);
    const bool is_grounded = grounded(lex, e);
    if (is_grounded && backs_change(lex, e, old_text, new_text)) {
      accept(uid, new_text, e);
      continue;
    }
    // The cited evidence did not carry the edit, but a stored rule still may. Rules are tried in
    // lexicon order, and the first that explains the edit replaces the model's evidence.
    bool by_rule = false;
    for (const auto& rule : lexicon.rules) {
      std::string s = rule.wrong + std::string(kArrow) + rule.right;
      if (pair_explains_edit(old_text, new_text, s)) {
        accept(uid, new_text, {"rule", std::move(s)});
        by_rule = true;
        break;
      }
    }
    if (by_rule) continue;
    // The last way to be accepted. The type is overwritten to mark a guess, while a ref given by
    // the model is kept as its explanation.
    if (length_plausible(old_text, new_text)) {
      ++stats.llm_homophone;
      accept(uid, new_text, {"llm_homophone", e.ref.empty() ? std::string("模型同音推测") : e.ref});
      continue;
    }
    if (is_grounded) {
      out.warnings.push_back("丢弃依据与语段不符 op uid=" + uid + " evidence=" + e.type + ":" + e.ref);
      ++stats.evidence_mismatch;
    } else {
      out.warnings.push_back("丢弃无依据 op uid=" + uid + " evidence=" + e.type + ":" + e.ref);
      ++stats.ungrounded;
    }
  }

  // Runs even when nothing was accepted, because the segments themselves are checked too: a
  // repeated uid gets through the map above but fails here.
  std::vector<SegmentRefineOp> check;
  check.reserve(out.ops.size());
  for (const auto& g : out.ops) check.push_back({SegmentRefineOp::UpdateText{g.uid, g.text}});
  if (auto valid = validate_refine_ops(segments, check); !valid) return std::unexpected(valid.error());
  return out;
}

}  // namespace velto::postprocess
