#include "export/polish_track.h"

#include "core/running_text.h"
#include "core/text.h"
#include "export/polish_alignment.h"
#include "core/time.h"

#include <algorithm>

namespace velto::exporter {

namespace {

std::vector<std::string> trimmed_non_empty(std::span<const std::string> lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    const std::string_view t = text::trim(l);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::string concat(std::span<const std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// The output paragraphs' texts: the polished paragraphs when they hold the
// corrected lines, else the corrected text cut to the paragraphs' lengths.
std::vector<std::string> build_groups(std::span<const std::string> corrected, std::span<const std::string> paragraphs,
                                      bool aligned) {
  if (paragraphs.empty()) return trimmed_non_empty(corrected);
  if (aligned) return {paragraphs.begin(), paragraphs.end()};
  const auto chars = text::decode_utf8(concat(corrected));
  std::vector<std::string> groups;
  std::size_t y = 0;
  for (const auto& p : paragraphs) {
    const std::size_t z = text::char_count(text::strip_line_breaks(p));
    if (z == 0) continue;
    if (y >= chars.size()) break;
    const std::size_t end = std::min(y + z, chars.size());
    groups.push_back(text::encode_utf8(std::span(chars).subspan(y, end - y)));
    y = end;
  }
  if (y < chars.size()) {
    std::string rest = text::encode_utf8(std::span(chars).subspan(y));
    if (groups.empty()) {
      groups.push_back(std::move(rest));
    } else {
      groups.back() += rest;
    }
  }
  if (groups.empty()) return trimmed_non_empty(corrected);
  return groups;
}

bool has_revision(std::span<const DiffRun> runs) {
  return std::any_of(runs.begin(), runs.end(), [](const DiffRun& r) { return r.kind != DiffKind::kEqual; });
}

}  // namespace

void docx_add_revision_paragraph(DocxDocument& doc, std::span<const DiffRun> runs, const Notes& notes,
                                 std::string_view author, std::string_view date) {
  doc.begin_paragraph();
  std::vector<std::uint32_t> ids;
  if (!notes.empty()) {
    const std::string comment_date = local_time_with_offset_now();
    for (const auto& note : notes) {
      ids.push_back(doc.add_comment(kNoteAuthor, comment_date, note));
      doc.comment_range_start(ids.back());
    }
  }
  for (const auto& run : runs) {
    switch (run.kind) {
      case DiffKind::kDelete:
        doc.add_revision(RevisionKind::kDelete, run.text, RunFormat{}, author, date);
        break;
      case DiffKind::kInsert:
        doc.add_revision(RevisionKind::kInsert, run.text, RunFormat{}, author, date);
        break;
      case DiffKind::kEqual:
        if (!run.text.empty()) doc.add_run(run.text, RunFormat{.highlight_yellow = !notes.empty()});
        break;
    }
  }
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) doc.comment_range_end(*it);
  doc.end_paragraph();
}

void write_polish_track_changes(DocxDocument& doc, std::span<const std::string> before,
                                std::span<const std::string> corrected_lines,
                                std::span<const std::string> polished_paragraphs,
                                std::span<const Notes> paragraph_notes, bool clean,
                                std::span<const DocxDeliveryTimeBlockDto> blocks, std::string_view author) {
  if (corrected_lines.size() != before.size() || before.empty()) {
    write_polished_paragraphs_body(doc, polished_paragraphs, paragraph_notes, clean, blocks);
    return;
  }
  const std::string date = local_time_with_offset_now();
  const std::optional<LineAlignment> alignment =
      polished_paragraphs.empty() ? std::nullopt : align_lines_to_paragraphs(corrected_lines, polished_paragraphs);
  const std::vector<std::string> groups = build_groups(corrected_lines, polished_paragraphs, alignment.has_value());

  // Owner of each character of the groups' text, in order. Line breaks in a
  // paragraph are not characters of the corrected lines that the position
  // below counts, so they get no entry: a paragraph ending in a line feed
  // would otherwise pull the next line's changes into itself and its text
  // would be written twice.
  std::vector<std::uint32_t> owner;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    owner.insert(owner.end(), text::char_count(text::strip_line_breaks(groups[g])), static_cast<std::uint32_t>(g));
  }
  std::vector<std::vector<DiffRun>> group_runs(std::max<std::size_t>(groups.size(), 1));
  // The transcript's text of each group so far: its before lines as running
  // text, which is what rejecting every change must give back.
  std::vector<std::string> group_before(group_runs.size());

  const std::size_t group_count = std::max<std::size_t>(groups.size(), 1);
  const std::size_t line_count = std::max<std::size_t>(before.size(), 1);
  std::size_t p = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::vector<DiffRun> runs = polish_line_diff(before[i], corrected_lines[i]);
    if (alignment) p = alignment->start[i];
    const std::size_t g = p < owner.size() ? owner[p] : std::min(group_count - 1, i * group_count / line_count);
    auto& target = group_runs[g];
    // Where this line meets the one before it in the paragraph: the space
    // the polished paragraph holds there against the one the transcript's
    // running text has; a difference is a revision like any other.
    if (alignment && !group_before[g].empty()) {
      const std::string_view polished = alignment->spaced[i] && owner[p - 1] == g ? " " : "";
      const std::string_view transcript = text::running_text_separator(group_before[g], before[i]);
      if (polished == transcript) {
        append_run(target, DiffKind::kEqual, polished);
      } else {
        append_run(target, DiffKind::kDelete, transcript);
        append_run(target, DiffKind::kInsert, polished);
      }
      group_before[g] += transcript;
    }
    group_before[g] += before[i];
    if (runs.empty()) {
      append_run(target, DiffKind::kEqual, corrected_lines[i]);
      p += text::char_count(corrected_lines[i]);
      continue;
    }
    // All runs of a line stay in the group where the line starts.
    for (const auto& r : runs) {
      append_run(target, r.kind, r.text);
      if (r.kind != DiffKind::kDelete) p += text::char_count(r.text);
    }
  }

  std::vector<std::string> texts;
  texts.reserve(groups.size());
  for (const auto& g : groups) texts.emplace_back(text::trim(g));
  static const Notes kNone;
  const auto notes = [&](std::size_t i) -> const Notes& {
    return i < paragraph_notes.size() ? paragraph_notes[i] : kNone;
  };
  walk_delivery_units(doc, texts, notes, clean, blocks, [&](std::size_t r, std::string_view t) {
    const auto& runs = group_runs[r];
    if (has_revision(runs)) {
      // A paragraph with revisions is written whole, whatever the budget left.
      docx_add_revision_paragraph(doc, runs, notes(r), author, date);
    } else {
      docx_add_annotated_paragraph(doc, t, notes(r));
    }
  });
}

}  // namespace velto::exporter
