/*
 * Compares two lines by cutting them into units, numbering the units, aligning the two number
 * sequences and gathering the steps back into text runs. The numbers stand in for the texts only
 * during alignment; the runs are spelled from the units themselves, which the steps consume in
 * order.
 */
#include "export/polish_diff.h"

#include "core/graphemes.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace velto::exporter {

namespace {

// The units of both lines as numbers, equal units the same number.
struct NumberedUnits {
  std::vector<char32_t> a;
  std::vector<char32_t> b;
};

// Both lines share one map, which is what makes the numbers comparable: units x, y against y, z
// become 0, 1 against 1, 2. The map's keys are views, so the lines' bytes must stay alive
// meanwhile.
NumberedUnits number_units(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  std::unordered_map<std::string_view, char32_t> ids;
  ids.reserve(a.size() + b.size());
  const auto number = [&](std::span<const std::string_view> units) {
    std::vector<char32_t> out;
    out.reserve(units.size());
    for (const auto u : units) out.push_back(ids.try_emplace(u, static_cast<char32_t>(ids.size())).first->second);
    return out;
  };
  NumberedUnits n;
  n.a = number(a);
  n.b = number(b);
  return n;
}

}  // namespace

void append_run(std::vector<DiffRun>& runs, DiffKind kind, std::string_view text) {
  if (text.empty()) return;
  if (!runs.empty() && runs.back().kind == kind) {
    runs.back().text += text;
  } else {
    runs.push_back(DiffRun{kind, std::string(text)});
  }
}

std::vector<EditOp> lcs_edit_ops(std::span<const char32_t> a, std::span<const char32_t> b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  std::vector<EditOp> ops;
  if (n == 0 && m == 0) return ops;
  // Tested by division, because the product itself could wrap and slip under the limit.
  const bool overflows = n != 0 && m > std::numeric_limits<std::size_t>::max() / n;
  if (overflows || n * m > kDiffCellLimit) {
    std::size_t p = 0;
    while (p < n && p < m && a[p] == b[p]) ++p;
    // The suffix stops where the prefix ended, so no unit counts twice: x, x against x gives a
    // prefix of 1, a suffix of 0 and one deletion.
    std::size_t s = 0;
    while (n - s > p && m - s > p && a[n - 1 - s] == b[m - 1 - s]) ++s;
    ops.reserve(n + m - p - s);
    ops.insert(ops.end(), p, EditOp::kEqual);
    ops.insert(ops.end(), n - p - s, EditOp::kDelete);
    ops.insert(ops.end(), m - p - s, EditOp::kInsert);
    ops.insert(ops.end(), s, EditOp::kEqual);
    return ops;
  }
  const std::size_t w = m + 1;
  // Cell (i, j) holds the length of the longest common subsequence of the first i units of a and
  // the first j of b. Row and column 0 stay zero, so the loops start at 1.
  std::vector<std::uint32_t> L((n + 1) * w, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    std::uint32_t* row = &L[i * w];
    const std::uint32_t* up = &L[(i - 1) * w];
    const char32_t ai = a[i - 1];
    for (std::size_t j = 1; j <= m; ++j) {
      row[j] = ai == b[j - 1] ? up[j - 1] + 1 : std::max(up[j], row[j - 1]);
    }
  }
  ops.reserve(n + m);
  std::size_t i = n;
  std::size_t j = m;
  // Steps are collected from the ends backwards and reversed afterwards. For x against y both
  // neighbours are 0, so the insertion is taken first, then the deletion, and the reversal puts
  // the deletion in front.
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
      ops.push_back(EditOp::kEqual);
      --i;
      --j;
    } else if (j == 0) {
      ops.push_back(EditOp::kDelete);
      --i;
    } else if (i == 0) {
      ops.push_back(EditOp::kInsert);
      --j;
    } else if (L[i * w + j - 1] < L[(i - 1) * w + j]) {
      ops.push_back(EditOp::kDelete);
      --i;
    } else {
      ops.push_back(EditOp::kInsert);
      --j;
    }
  }
  std::reverse(ops.begin(), ops.end());
  return ops;
}

std::vector<DiffRun> polish_line_diff(std::string_view old_line, std::string_view new_line) {
  std::vector<DiffRun> runs;
  if (old_line == new_line) return runs;
  const std::vector<std::string_view> a = text::split_word_units(old_line);
  const std::vector<std::string_view> b = text::split_word_units(new_line);
  const NumberedUnits n = number_units(a, b);
  // A changed stretch reads as the old text struck out, then the new text.
  std::string del;
  std::string ins;
  const auto close_stretch = [&] {
    append_run(runs, DiffKind::kDelete, del);
    append_run(runs, DiffKind::kInsert, ins);
    del.clear();
    ins.clear();
  };
  std::size_t i = 0;
  std::size_t j = 0;
  // Deletions and insertions gather separately, so even steps that alternate within a stretch give
  // one run of each kind.
  for (const EditOp op : lcs_edit_ops(n.a, n.b)) {
    switch (op) {
      case EditOp::kEqual:
        // Pending changes must be written before the equal text they precede.
        close_stretch();
        append_run(runs, DiffKind::kEqual, a[i++]);
        ++j;
        break;
      case EditOp::kDelete:
        del += a[i++];
        break;
      case EditOp::kInsert:
        ins += b[j++];
        break;
    }
  }
  // A change at the end of the line has no equal unit after it to close it.
  close_stretch();
  return runs;
}

}  // namespace velto::exporter
