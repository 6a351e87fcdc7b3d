/*
 * Loads a bounded set of glossary terms and correction rules from the database and lays them out
 * with the segments as prompt text. The same context serves twice: the prompt shows it to the
 * model, and apply_stage_b_ops later holds the reply against it. Totals are counted by separate
 * queries without the limits, which is how a shortened lexicon is noticed.
 */
#include "postprocess/stage_b_lexicon.h"

#include "core/text.h"
#include "postprocess/prompts.h"
#include "postprocess/segment_ops.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace velto::postprocess {

namespace {

// COUNT(*) yields exactly one row, so a missing row is raised as a database error and reaches the
// caller through the catch in build_stage_b_lexicon_context.
std::int64_t count_rows(db::Connection& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st.step()) throw db::SqlError(0, "Query returned no rows");
  return st.integer(0);
}

}  // namespace

std::expected<StageBLexiconContext, std::string> build_stage_b_lexicon_context(db::Connection& c) {
  try {
    StageBLexiconContext ctx;
    const std::int64_t term_total = count_rows(c, "SELECT COUNT(*) FROM glossary_terms WHERE trim(term) != ''");
    {
      auto st = c.prepare(fmt::format(
          "SELECT term FROM glossary_terms WHERE trim(term) != '' ORDER BY term ASC LIMIT {}", kStageBMaxTerms));
      while (st.step()) {
        const auto term = text::trim(st.text_view(0));
        if (!term.empty()) ctx.terms.emplace_back(term);
      }
    }
    const std::int64_t rule_total =
        count_rows(c, "SELECT COUNT(*) FROM correction_memory WHERE accepted_as_rule = 1 OR hit_count >= 3");
    {
      auto st = c.prepare(
          "SELECT before_text, after_text, accepted_as_rule FROM correction_memory "
          "WHERE accepted_as_rule = 1 OR hit_count >= 3 "
          "ORDER BY accepted_as_rule DESC, hit_count DESC, updated_at_ms DESC LIMIT ?1");
      // Accepted rules sort first, then those with more hits, so the limit cuts the weakest. Rows
      // skipped below have already used up a place in it.
      st.bind_all(static_cast<std::int64_t>(kStageBMaxRules));
      while (st.step()) {
        const std::string before(text::trim(st.text_view(0)));
        const std::string after(text::trim(st.text_view(1)));
        const std::int64_t accepted = st.integer(2);
        // A value outside the 32-bit range fails the whole load instead of being cut down to fit.
        if (accepted < std::numeric_limits<std::int32_t>::min() || accepted > std::numeric_limits<std::int32_t>::max()) {
          throw db::SqlError(0, fmt::format("Integer {} out of range at index 2", accepted));
        }
        if (before.empty() || after.empty() || before == after) continue;
        ctx.rules.push_back({before, after, accepted != 0 ? "high" : "medium"});
      }
    }
    // The counts cover what was kept. `truncated` is set whenever fewer entries were kept than
    // rows matched: 50 matching rules against a limit of 40 set it, and so does one row skipped
    // for equal sides.
    ctx.pack_meta.glossary_count = ctx.terms.size();
    ctx.pack_meta.rules_count = ctx.rules.size();
    // A negative total cannot happen for COUNT(*); compare as unsigned all the same.
    if (ctx.terms.size() < static_cast<std::uint64_t>(term_total) ||
        ctx.rules.size() < static_cast<std::uint64_t>(rule_total)) {
      ctx.pack_meta.truncated = true;
    }
    return ctx;
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string stage_b_system_prompt(const std::optional<std::string>& override_text) {
  return prompt_or_default(override_text, kDefaultStageBSystem);
}

std::string build_stage_b_user_prompt(const std::vector<RefineSegmentItem>& segments,
                                      const StageBLexiconContext& context,
                                      const std::optional<std::string>& instructions_override) {
  // An override takes the place of the instructions alone; the word list, rules and segments
  // follow in either case.
  std::string out = prompt_or_default(instructions_override, kDefaultStageBInstructions);
  out += "\n词表 canonical：";
  if (context.terms.empty()) out += "\n（空）";
  for (const auto& t : context.terms) out += "\n- " + t;
  out += "\n纠错规则：";
  if (context.rules.empty()) out += "\n（空）";
  // Pairs are printed as "wrong→right" without spaces, the form Lexicon::rule_ref accepts when the
  // model quotes one back.
  for (const auto& r : context.rules) out += fmt::format("\n- [{}] {}→{}", r.confidence, r.wrong, r.right);
  out += "\n输入语段：";
  for (const auto& s : segments) {
    // A line reads "- uid=u1 [1.500,3.000] text". The uid is trimmed here and again when proposals
    // are matched, so both sides agree on it.
    out += fmt::format("\n- uid={} [{},{}] {}", text::trim(s.uid), format_sec3(s.start_sec), format_sec3(s.end_sec),
                       text::trim(s.text));
  }
  return out;
}

}  // namespace velto::postprocess
