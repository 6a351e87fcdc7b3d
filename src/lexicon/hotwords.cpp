/*
 * Gathers the enabled glossary entries into one space-separated text of limited length, along with
 * counts that explain what was left out. Control runs in two passes: the first reads rows, splits
 * them and filters out wrong forms and repeats; the second measures the surviving entries and
 * fills the text greedily. Lengths are in characters, while cuts are made at byte offsets that
 * prefix_bytes finds.
 */
#include "lexicon/hotwords.h"

#include "core/text.h"
#include "lexicon/glossary_terms.h"
#include "lexicon/wrong_form.h"

#include <unordered_set>

namespace velto::lexicon {

namespace {

constexpr std::size_t kMaxChars = 12000;
// Just over half of kMaxChars, so stepping back to a space gives up less than half of the room.
constexpr std::size_t kMinCutChars = 6001;
constexpr std::size_t kPreviewChars = 240;

const std::string kEnabledCountSql = "SELECT COUNT(*) FROM glossary_terms WHERE hotword_enabled = 1";
// The order decides who gets the limited room: the most recently changed terms come first, with
// ties settled by name.
const std::string kEnabledRowsSql =
    "SELECT term, aliases FROM glossary_terms WHERE hotword_enabled = 1 ORDER BY COALESCE(updated_at_ms, "
    "created_at_ms) DESC, term COLLATE NOCASE ASC";

// Byte offset just past the first n characters of s (s.size() when shorter).
std::size_t prefix_bytes(std::string_view s, std::size_t n) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped along with its first
  // byte. For "aéb" and n = 2 the result is 3, so the cut does not split the é.
  std::size_t i = 0;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i;
}

// The text of a first entry longer than the limit: its first 12000
// characters, cut back to the last space there when at least 6001 stay.
std::string cut_first_entry(std::string_view entry) {
  std::string_view cut = entry.substr(0, prefix_bytes(entry, kMaxChars));
  const auto space = cut.rfind(' ');
  if (space != std::string_view::npos && text::char_count(cut.substr(0, space)) >= kMinCutChars) {
    cut = cut.substr(0, space);
  }
  return std::string(cut);
}

}  // namespace

std::expected<GlossaryHotwords, std::string> build_glossary_hotwords(db::Connection& c) {
  auto wrong_forms = load_correction_wrong_forms(c);
  // A failed load ends the build here, unlike insert_glossary_rows, which counts the rows as
  // skipped.
  if (!wrong_forms) return std::unexpected(wrong_forms.error());

  GlossaryHotwords out;
  auto& n = out.counts;
  std::vector<std::string> entries;
  try {
    {
      auto st = c.cached(kEnabledCountSql);
      st.step();
      n.enabled_entry_count = static_cast<std::uint64_t>(st.integer(0));
    }
    std::unordered_set<std::string> seen;
    seen.reserve(n.enabled_entry_count * 2);
    entries.reserve(n.enabled_entry_count * 2);
    auto st = c.cached(kEnabledRowsSql);
    while (st.step()) {
      for (auto& entry : split_glossary_entries(st.text_view(0), st.text_view(1))) {
        if (!wrong_forms->empty() && wrong_forms->contains(entry.key)) continue;
        // Repeats across different terms meet here, and the first row in query order wins. The key
        // is moved away, so the wrong-form lookup has to come before.
        if (!seen.insert(std::move(entry.key)).second) continue;
        entries.push_back(std::move(entry.text));
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }

  n.term_count = entries.size();
  std::size_t text_chars = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t chars = text::char_count(entries[i]);
    // Every entry but the first adds one for its space: lengths 3, 4 and 5 give 3 + 5 + 6 = 14.
    n.joined_char_count += chars + (i > 0 ? 1 : 0);
    // Empty text marks the first entry reliably, as the splitter yields no blank entries and
    // cut_first_entry leaves at least 6001 characters.
    if (out.text.empty()) {
      if (chars <= kMaxChars) {
        out.text = entries[i];
        text_chars = chars;
      } else {
        out.text = cut_first_entry(entries[i]);
        text_chars = text::char_count(out.text);
      }
      ++n.included_term_count;
    } else if (text_chars + 1 + chars <= kMaxChars) {
      // An entry that does not fit is passed over without ending the loop. At 11990 characters an
      // entry of 12 would need 12003 and is dropped, yet a later one of 5 still fits, giving
      // 11996.
      out.text += ' ';
      out.text += entries[i];
      text_chars += 1 + chars;
      ++n.included_term_count;
    }
  }
  n.dropped_term_count = n.term_count - n.included_term_count;
  n.submitted_char_count = text_chars;
  n.max_chars = kMaxChars;
  n.truncated = n.joined_char_count > kMaxChars;
  // The ellipsis comes on top of the 240 characters.
  n.preview = text_chars <= kPreviewChars ? out.text : out.text.substr(0, prefix_bytes(out.text, kPreviewChars)) + "…";
  return out;
}

}  // namespace velto::lexicon
