#include "export/polish_diff.h"

#include "core/text.h"

#include <algorithm>
#include <limits>

namespace velto::exporter {

namespace {

bool is_large(KeyDistance d) { return d.edits >= 5 && 100 * d.edits > 12 * d.length; }

// Only white space and diff punctuation.
bool key_is_empty(std::string_view s) { return text::strip_whitespace(s).empty(); }

// The hunk filter of a heavily rewritten line.
std::vector<DiffRun> filter_hunks(const std::vector<DiffRun>& runs) {
  std::vector<DiffRun> out;
  std::size_t i = 0;
  while (i < runs.size()) {
    if (runs[i].kind == DiffKind::kEqual) {
      append_run(out, DiffKind::kEqual, runs[i].text);
      ++i;
      continue;
    }
    std::string del;
    std::string ins;
    for (; i < runs.size() && runs[i].kind != DiffKind::kEqual; ++i) {
      (runs[i].kind == DiffKind::kDelete ? del : ins) += runs[i].text;
    }
    const std::size_t del_chars = text::char_count(del);
    const std::size_t ins_chars = text::char_count(ins);
    bool shown = false;
    if (del_chars + ins_chars > 10) {
      shown = false;
    } else if (collapses_to(del, ins)) {
      shown = true;
    } else if (key_is_empty(del) && key_is_empty(ins)) {
      shown = del != ins;
    } else if (!del.empty() && !ins.empty()) {
      shown = !is_large(key_edit_distance(del, ins));
    } else if (!ins.empty()) {
      shown = ins_chars <= 2 || key_is_empty(ins);
    } else {
      // Only a deletion: a longer one disappears without a mark.
      if (del_chars <= 2) append_run(out, DiffKind::kDelete, del);
      continue;
    }
    if (shown) {
      append_run(out, DiffKind::kDelete, del);
      append_run(out, DiffKind::kInsert, ins);
    } else {
      append_run(out, DiffKind::kEqual, ins);
    }
  }
  return out;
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
  const bool overflows = n != 0 && m > std::numeric_limits<std::size_t>::max() / n;
  if (overflows || n * m > kDiffCellLimit) {
    std::size_t p = 0;
    while (p < n && p < m && a[p] == b[p]) ++p;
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

std::vector<DiffRun> char_diff_runs(std::string_view old_text, std::string_view new_text) {
  std::vector<DiffRun> runs;
  if (old_text == new_text) return runs;
  const auto a = text::decode_utf8(old_text);
  const auto b = text::decode_utf8(new_text);
  std::size_t i = 0;
  std::size_t j = 0;
  std::string one;
  for (const EditOp op : lcs_edit_ops(a, b)) {
    one.clear();
    if (op == EditOp::kInsert) {
      text::append_utf8(one, b[j++]);
    } else {
      text::append_utf8(one, a[i++]);
      if (op == EditOp::kEqual) ++j;
    }
    append_run(runs, op, one);
  }
  return runs;
}

KeyDistance key_edit_distance(std::string_view old_text, std::string_view new_text) {
  const auto a = text::decode_utf8(text::strip_whitespace(old_text));
  const auto b = text::decode_utf8(text::strip_whitespace(new_text));
  if (a == b) return {0, std::max<std::size_t>(a.size(), 1)};
  std::size_t edits = 0;
  for (const EditOp op : lcs_edit_ops(a, b)) edits += op != EditOp::kEqual ? 1 : 0;
  return {edits, std::max(a.size(), b.size())};
}

bool collapses_to(std::string_view text, std::string_view other) {
  const auto chars = text::decode_utf8(text);
  std::string collapsed;
  collapsed.reserve(text.size());
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t run = 1;
    while (i + run < chars.size() && chars[i + run] == chars[i]) ++run;
    const std::size_t keep = run >= 3 ? 1 : run;
    for (std::size_t k = 0; k < keep; ++k) text::append_utf8(collapsed, chars[i]);
    i += run;
  }
  return collapsed == other;
}

std::vector<DiffRun> polish_line_diff(std::string_view old_line, std::string_view new_line) {
  if (old_line == new_line) return {};
  if (collapses_to(old_line, new_line) || text::strip_whitespace(old_line) == text::strip_whitespace(new_line) ||
      !is_large(key_edit_distance(old_line, new_line))) {
    return char_diff_runs(old_line, new_line);
  }
  return filter_hunks(char_diff_runs(old_line, new_line));
}

}  // namespace velto::exporter
