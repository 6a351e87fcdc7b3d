#include "postprocess/polish_align.h"

#include "core/graphemes.h"
#include "core/running_text.h"
#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace velto::postprocess {

namespace {

// The most sent lines one reply line may stand for, and the most reply lines
// one sent line may come back as.
constexpr std::size_t kMaxGroup = 3;
// How far past the difference in count the alignment may stray from the
// diagonal: a merge here and a split there cancel out in number only.
constexpr std::ptrdiff_t kBandSlack = 8;
// A reply this far from the sent lines in number is no answer to them.
constexpr std::size_t kMaxCells = std::size_t{1} << 18;

bool is_separator(UChar32 c) {
  if (c < 0 || u_isUWhiteSpace(c)) return true;
  switch (u_charType(c)) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// What a text says, as a set: its words and characters (white space and
// punctuation left out, letters lower-cased) and every pair of neighbours
// among them, so that order counts as well as vocabulary.
using Features = std::vector<std::uint64_t>;

Features features_of(std::string_view text) {
  std::vector<std::uint64_t> units;
  for (const std::string_view unit : text::split_word_units(text)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(unit.data());
    const auto size = static_cast<std::int32_t>(unit.size());
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, i, size, c);
    if (is_separator(c)) continue;
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (;;) {
      h = (h ^ static_cast<std::uint32_t>(u_tolower(c))) * 0x100000001B3ULL;
      if (i >= size) break;
      U8_NEXT(bytes, i, size, c);
      if (c < 0) c = 0xFFFD;
    }
    units.push_back(h);
  }
  Features out;
  out.reserve(units.size() * 2);
  for (std::size_t k = 0; k < units.size(); ++k) {
    out.push_back(mix(units[k]));
    if (k > 0) out.push_back(mix(mix(units[k - 1]) ^ (units[k] << 17 | units[k] >> 47)));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Positive when the two share more than a third of what they say together
// (twice the shared over both sizes above 1/3), and the larger the more they
// share: a merged reply line scores higher against both its lines than
// against one of them.
std::int64_t similarity(const Features& a, const Features& b) {
  std::int64_t shared = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return 6 * shared - static_cast<std::int64_t>(a.size() + b.size());
}

// Features of every run of up to kMaxGroup lines from each line on.
std::vector<std::array<Features, kMaxGroup>> group_features(const std::vector<std::string>& lines) {
  std::vector<std::array<Features, kMaxGroup>> out(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string joined;
    for (std::size_t j = 0; j < kMaxGroup && i + j < lines.size(); ++j) {
      if (j > 0) joined += ' ';
      joined += lines[i + j];
      out[i][j] = features_of(joined);
    }
  }
  return out;
}

// A character of what a line says, with where it stands in the line.
struct KeyChar {
  UChar32 c;
  std::size_t from;
  std::size_t to;
};

std::vector<KeyChar> key_of(std::string_view s) {
  std::vector<KeyChar> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto size = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < size;) {
    const std::int32_t from = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, size, c);
    if (is_separator(c)) continue;
    out.push_back({u_tolower(c), static_cast<std::size_t>(from), static_cast<std::size_t>(i)});
  }
  return out;
}

// Where to cut `s` between its key characters p - 1 and p: before the first
// opening mark between them, which opens the next line, else right before p.
std::size_t cut_offset(std::string_view s, const std::vector<KeyChar>& key, std::size_t p) {
  if (p == 0) return 0;
  if (p >= key.size()) return s.size();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto end = static_cast<std::int32_t>(key[p].from);
  for (auto i = static_cast<std::int32_t>(key[p - 1].to); i < end;) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, end, c);
    const auto type = c < 0 ? 0 : u_charType(c);
    if (type == U_START_PUNCTUATION || type == U_INITIAL_PUNCTUATION) return static_cast<std::size_t>(at);
  }
  return key[p].from;
}

// One reply line that stands for several sent lines, cut between them where
// what they say shows the place: each cut needs the line before it found
// unchanged at the start of the reply line (after the lines found before it)
// or the line after it found unchanged at its end, and the two must agree
// where both are found. Nothing when a cut is not shown.
std::optional<std::vector<std::string>> split_merged_line(std::string_view line, const std::string* sent,
                                                          std::size_t count) {
  const auto key = key_of(line);
  std::vector<std::vector<UChar32>> own(count);
  for (std::size_t t = 0; t < count; ++t) {
    for (const auto& k : key_of(sent[t])) own[t].push_back(k.c);
  }
  const auto found_at = [&](std::size_t pos, const std::vector<UChar32>& w) {
    return !w.empty() && pos + w.size() <= key.size() &&
           std::equal(w.begin(), w.end(), key.begin() + static_cast<std::ptrdiff_t>(pos),
                      [](UChar32 a, const KeyChar& b) { return a == b.c; });
  };
  std::vector<std::optional<std::size_t>> left_end(count), right_start(count);
  for (std::size_t t = 0, pos = 0; t < count && found_at(pos, own[t]); ++t) {
    pos += own[t].size();
    left_end[t] = pos;
  }
  for (std::size_t t = count, pos = key.size(); t-- > 0;) {
    if (own[t].size() > pos || !found_at(pos - own[t].size(), own[t])) break;
    pos -= own[t].size();
    right_start[t] = pos;
  }
  std::vector<std::size_t> offsets{0};
  std::size_t last_cut = 0;
  for (std::size_t t = 0; t + 1 < count; ++t) {
    const auto& a = left_end[t];
    const auto& b = right_start[t + 1];
    if (!a && !b) return std::nullopt;
    if (a && b && *a != *b) return std::nullopt;
    const std::size_t cut = a ? *a : *b;
    if (cut < last_cut) return std::nullopt;
    last_cut = cut;
    offsets.push_back(cut_offset(line, key, cut));
  }
  offsets.push_back(line.size());
  std::vector<std::string> out;
  for (std::size_t t = 0; t < count; ++t) {
    const auto piece = text::trim(line.substr(offsets[t], offsets[t + 1] - offsets[t]));
    // A piece with nothing of its own to say is no polish of its line.
    out.emplace_back(key_of(piece).empty() ? sent[t] : std::string(piece));
  }
  return out;
}

// The lines a step took: reply lines and sent lines.
struct Step {
  std::uint8_t reply = 0;
  std::uint8_t sent = 0;
};

}  // namespace

std::optional<std::vector<std::string>> align_polish_lines_by_content(const std::vector<std::string>& reply,
                                                                      const std::vector<std::string>& sent) {
  const auto m = static_cast<std::ptrdiff_t>(reply.size());
  const auto n = static_cast<std::ptrdiff_t>(sent.size());
  // Cells (i, k): the first i reply lines placed on the first k sent lines,
  // kept only within a band around the diagonal from (0, 0) to (m, n).
  const std::ptrdiff_t lo = std::min<std::ptrdiff_t>(0, m - n) - kBandSlack;
  const std::ptrdiff_t hi = std::max<std::ptrdiff_t>(0, m - n) + kBandSlack;
  const std::ptrdiff_t width = hi - lo + 1;
  if (static_cast<std::size_t>((n + 1) * width) > kMaxCells) return std::nullopt;
  const auto cell = [&](std::ptrdiff_t i, std::ptrdiff_t k) -> std::ptrdiff_t {
    const std::ptrdiff_t d = i - k;
    return d < lo || d > hi ? -1 : k * width + (d - lo);
  };

  const auto r = group_features(reply);
  const auto s = group_features(sent);
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
  std::vector<std::int64_t> best(static_cast<std::size_t>((n + 1) * width), kNone);
  std::vector<Step> how(best.size());
  best[static_cast<std::size_t>(cell(0, 0))] = 0;
  const auto group = static_cast<std::ptrdiff_t>(kMaxGroup);
  for (std::ptrdiff_t k = 0; k <= n; ++k) {
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, k + lo); i <= std::min(m, k + hi); ++i) {
      const std::int64_t here = best[static_cast<std::size_t>(cell(i, k))];
      if (here == kNone) continue;
      // A step of a reply lines onto b sent lines; a match is tried before
      // a skip, so that it wins a tie.
      const auto relax = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        if (i + a > m || k + b > n) return;
        const std::ptrdiff_t to = cell(i + a, k + b);
        if (to < 0) return;
        const std::int64_t gain = a == 0 || b == 0 ? 0 : similarity(r[i][a - 1], s[k][b - 1]);
        auto& slot = best[static_cast<std::size_t>(to)];
        if (here + gain > slot) {
          slot = here + gain;
          how[static_cast<std::size_t>(to)] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
        }
      };
      relax(1, 1);
      for (std::ptrdiff_t j = 2; j <= group; ++j) {
        relax(1, j);
        relax(j, 1);
      }
      relax(1, 0);
      relax(0, 1);
    }
  }
  if (best[static_cast<std::size_t>(cell(m, n))] == kNone) return std::nullopt;

  std::vector<std::string> out(sent);
  for (std::ptrdiff_t i = m, k = n; i > 0 || k > 0;) {
    const Step step = how[static_cast<std::size_t>(cell(i, k))];
    i -= step.reply;
    k -= step.sent;
    const auto ri = static_cast<std::size_t>(i);
    const auto sk = static_cast<std::size_t>(k);
    if (step.reply == 0 || step.sent == 0) continue;
    if (step.sent == 1) {
      // One sent line, answered in one reply line or in several.
      std::string joined;
      for (std::size_t j = 0; j < step.reply; ++j) text::append_running_text(joined, reply[ri + j]);
      out[sk] = std::move(joined);
    } else if (auto pieces = split_merged_line(reply[ri], &sent[sk], step.sent)) {
      std::move(pieces->begin(), pieces->end(), out.begin() + k);
    }
  }
  return out;
}

}  // namespace velto::postprocess
