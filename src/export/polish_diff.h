#pragma once
// The diff behind the polish's tracked revisions: one line before the polish
// against the same line after it, as equal, deleted and inserted runs. Every
// change is a revision, so that equal and deleted runs spell the old line and
// equal and inserted runs the new one, byte for byte: rejecting every change
// in Word gives the transcript back, accepting every change gives the polish.
// Lines are compared by word in scripts written with spaces (a reviewer sees
// "guess" become "Dashwood", not letters) and by character in Chinese.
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

// LCS edit script over units (one number per unit, equal units equal
// numbers); on ties the walk back prefers an insertion, so a stretch without
// common units reads deletions first, then insertions.
std::vector<EditOp> lcs_edit_ops(std::span<const char32_t> a, std::span<const char32_t> b);

// The runs of two lines over their word units (text::split_word_units): each
// stretch of changes between two equal runs is one deletion of the old text
// followed by one insertion of the new. Empty when the lines are
// byte-identical.
std::vector<DiffRun> polish_line_diff(std::string_view old_line, std::string_view new_line);

}  // namespace velto::exporter
