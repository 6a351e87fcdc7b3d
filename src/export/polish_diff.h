#pragma once
// The character diff behind the polish's tracked revisions: one line before
// the polish against the same line after it, as equal, deleted and inserted
// runs. Small edits, punctuation-only edits and collapsed stutters are shown
// character by character; in a heavily rewritten line only small or harmless
// hunks are shown, the rest reads as plain new text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::exporter {

enum class DiffKind : std::uint8_t { kEqual = 0, kDelete = 1, kInsert = 2 };

struct DiffRun {
  DiffKind kind;
  std::string text;
  bool operator==(const DiffRun&) const = default;
};

// Appends text to a run list, extending the last run when it is of the same
// kind. Empty text appends nothing.
void append_run(std::vector<DiffRun>& runs, DiffKind kind, std::string_view text);

using EditOp = DiffKind;

// Alignment tables larger than this many cells fall back to the linear
// prefix-and-suffix rule.
inline constexpr std::size_t kDiffCellLimit = 2'500'000;

// LCS edit script; on ties the walk back prefers an insertion, so a stretch
// without common characters reads deletions first, then insertions.
std::vector<EditOp> lcs_edit_ops(std::span<const char32_t> a, std::span<const char32_t> b);
std::vector<DiffRun> char_diff_runs(std::string_view old_text, std::string_view new_text);

struct KeyDistance {
  std::size_t edits;
  std::size_t length;
};
// Edits between the texts' keys (white space and diff punctuation removed).
KeyDistance key_edit_distance(std::string_view old_text, std::string_view new_text);

// `text` with every run of three or more equal characters collapsed to one
// equals `other` byte for byte.
bool collapses_to(std::string_view text, std::string_view other);

std::vector<DiffRun> polish_line_diff(std::string_view old_line, std::string_view new_line);

}  // namespace velto::exporter
