/*
 * Turns one export request into a DocxDocument and, through build_docx_body, into packed bytes.
 * build_document appends in reading order: title, meta lines, body, appendix, footer. The mode and
 * the resolved PolishInput pick the body: verbatim segments, tracked revisions, plain polished
 * paragraphs, or the segments again when there is no polished text. The last two share
 * walk_delivery_units, which keeps the character budget and the time blocks and hands units to a
 * row writer. Notes travel beside the texts by index, so both lists must keep the same order.
 */
#include "export/docx_body.h"

#include "core/text.h"
#include "core/time.h"
#include "export/polish_alignment.h"
#include "export/polish_input.h"
#include "export/polish_track.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velto::exporter {

namespace {

constexpr std::string_view kGrey = "6B6B6B";
constexpr std::string_view kUntitled = "未命名";
constexpr std::string_view kMisalignedNote = "（未写入 Word 修订轨：语段行数与润色前未对齐，正文为润色定稿。）";
constexpr std::string_view kNoBodyText = "（无正文）";
constexpr std::string_view kAppendixHeading = "附录：修订摘要";
constexpr std::size_t kTitleChars = 200;
constexpr std::size_t kAuthorChars = 80;

// Returned by reference when an index has no notes; a temporary there would leave the caller with
// a dangling reference.
const Notes kNoNotes;

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// At most one note per segment; a missing or blank annotation gives an empty list, which means a
// paragraph without comments.
Notes segment_notes(const projects::SegmentDto& s) {
  if (!s.annotation) return {};
  const std::string_view note = text::trim(*s.annotation);
  if (note.empty()) return {};
  return {std::string(note)};
}

void add_title(DocxDocument& doc, std::string_view title) {
  doc.begin_paragraph();
  doc.add_run(title, RunFormat{.half_points = 40, .bold = true});
  doc.end_paragraph();
}

// The meta text cut at line feeds (one CR before each dropped by the trim).
void add_meta_lines(DocxDocument& doc, std::string_view meta) {
  std::size_t start = 0;
  while (start < meta.size()) {
    const std::size_t lf = meta.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? meta.size() : lf;
    // docx_add_grey_line drops blank text, so empty lines between two meta lines vanish and a
    // closing line feed adds nothing.
    docx_add_grey_line(doc, text::trim(meta.substr(start, end - start)), false);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

std::string revision_author(const DocxExportRequest& r) {
  const auto& a = r.options.polish_track_author;
  // A custom author counts only in clean mode and only when it is not blank; other cases use the
  // default.
  if (r.mode == ExportMode::kClean && a && !text::trim(*a).empty()) {
    return text::take_chars(text::strip_xml_invalid_chars(text::trim(*a)), kAuthorChars);
  }
  return std::string(kDefaultRevisionAuthor);
}

void write_verbatim_body(DocxDocument& doc, std::span<const projects::SegmentDto> segments) {
  std::size_t budget = kBodyBudget;
  for (const auto& s : segments) {
    const std::string unit = trimmed(s.text);
    const Notes notes = segment_notes(s);
    if (unit.empty() && notes.empty()) continue;
    if (budget == 0) {
      docx_add_paragraph(doc, kNoticeVerbatim);
      return;
    }
    if (!unit.empty()) {
      docx_add_grey_line(doc, fmt::format("[{} – {}]", format_clock_time(s.start_sec), format_clock_time(s.end_sec)),
                         false);
    }
    const std::size_t n = text::char_count(unit);
    const std::size_t take = std::min(budget, n);
    docx_add_annotated_paragraph(doc, take == n ? unit : text::take_chars(unit, take), notes);
    budget -= take;
    doc.add_blank_paragraph();
    // Only a unit cut in the middle ends the walk here. With 5 characters left, a unit of 8 prints
    // 5 and then the notice; a unit of 5 prints whole, and the notice appears only if another
    // segment with content follows.
    if (take > 0 && take < n) {
      docx_add_paragraph(doc, kNoticeVerbatim);
      return;
    }
  }
}

void write_segment_walk(DocxDocument& doc, std::span<const projects::SegmentDto> segments, bool clean,
                        std::span<const DocxDeliveryTimeBlockDto> blocks) {
  // Segments without content are no units at all: they neither print nor
  // count against a block.
  std::vector<std::string> texts;
  std::vector<Notes> notes;
  for (const auto& s : segments) {
    std::string unit = trimmed(s.text);
    Notes n = segment_notes(s);
    if (unit.empty() && n.empty()) continue;
    texts.push_back(std::move(unit));
    notes.push_back(std::move(n));
  }
  walk_delivery_units(
      doc, texts, [&](std::size_t i) -> const Notes& { return notes[i]; }, clean, blocks,
      [&](std::size_t i, std::string_view t) { docx_add_annotated_paragraph(doc, t, notes[i]); });
}

}  // namespace

std::string format_clock_time(double seconds) {
  if (!std::isfinite(seconds)) return "00:00:00";
  // Negative times become 0 first, since casting a double outside the range of the unsigned type
  // is undefined. 3725.9 becomes 3725 and prints as 01:02:05.
  const double v = std::floor(std::max(seconds, 0.0));
  // 2^64 as a double: anything at or above it saturates.
  constexpr double kLimit = 18446744073709551616.0;
  const std::uint64_t s = v >= kLimit ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

void docx_add_paragraph(DocxDocument& doc, std::string_view text) {
  doc.begin_paragraph();
  doc.add_run(text, RunFormat{});
  doc.end_paragraph();
}

void docx_add_annotated_paragraph(DocxDocument& doc, std::string_view text, const Notes& notes) {
  if (notes.empty()) {
    docx_add_paragraph(doc, text);
    return;
  }
  const std::string date = local_time_with_offset_now();
  doc.begin_paragraph();
  std::vector<std::uint32_t> ids;
  for (const auto& note : notes) {
    ids.push_back(doc.add_comment(kNoteAuthor, date, note));
    doc.comment_range_start(ids.back());
  }
  doc.add_run(text, RunFormat{.highlight_yellow = true});
  // Closed in reverse so that the ranges nest: ids 1 and 2 open as 1, 2 and close as 2, 1 around
  // the same run.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) doc.comment_range_end(*it);
  doc.end_paragraph();
}

void docx_add_grey_line(DocxDocument& doc, std::string_view text, bool right_aligned) {
  // Blank text prints no paragraph at all, so callers can pass optional lines without testing
  // them.
  if (text::trim(text).empty()) return;
  doc.begin_paragraph(right_aligned ? Align::kRight : Align::kDefault);
  doc.add_run(text, RunFormat{.half_points = 20, .color = kGrey});
  doc.end_paragraph();
}

void docx_add_block_start_line(DocxDocument& doc, double start_sec) {
  // The line is left out because format_clock_time would turn a non-finite time into 00:00:00,
  // which reads like a real start.
  if (!std::isfinite(start_sec)) return;
  docx_add_grey_line(doc, "起始时间：" + format_clock_time(start_sec), false);
}

void docx_add_block_end_line(DocxDocument& doc, double end_sec) {
  if (!std::isfinite(end_sec)) return;
  docx_add_grey_line(doc, "结束时间：" + format_clock_time(end_sec), true);
}

void walk_delivery_units(DocxDocument& doc, std::span<const std::string> texts,
                         const std::function<const Notes&(std::size_t)>& notes, bool clean,
                         std::span<const DocxDeliveryTimeBlockDto> blocks, const RowWriter& row) {
  std::size_t budget = kBodyBudget;
  // Writes unit i; true when the budget cut it.
  const auto write_unit = [&](std::size_t i) {
    const std::string& t = texts[i];
    const std::size_t n = text::char_count(t);
    const std::size_t take = std::min(budget, n);
    row(i, take == n ? std::string(t) : text::take_chars(t, take));
    budget -= take;
    if (clean) doc.add_blank_paragraph();
    // False for an empty text and for one that fits exactly, so only a real cut stops the walk at
    // this unit.
    return take > 0 && take < n;
  };
  const auto has_content = [&](std::size_t i) { return !texts[i].empty() || !notes(i).empty(); };

  if (blocks.empty()) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!has_content(i)) continue;
      // The order matters: with the budget spent, the test stops before write_unit, and the notice
      // takes the place of a row with no text.
      if (budget == 0 || write_unit(i)) {
        docx_add_paragraph(doc, kNoticeDelivery);
        return;
      }
    }
    return;
  }
  std::size_t cursor = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& block = blocks[b];
    docx_add_block_start_line(doc, block.start_sec);
    bool truncated = false;
    for (std::size_t u = 0; u < block.unit_count; ++u) {
      if (budget == 0) {
        truncated = true;
        break;
      }
      // Positions past the end write nothing and leave the budget as it is,
      // so the rest of the count changes nothing.
      if (cursor >= texts.size()) break;
      // The cursor moves over positions without content too, since unit_count includes them. A
      // block of 3 over "A", "", "B" prints two rows and leaves the cursor 3 further on.
      const std::size_t i = cursor++;
      if (has_content(i) && write_unit(i)) {
        truncated = true;
        break;
      }
    }
    docx_add_block_end_line(doc, block.end_sec);
    if (b + 1 < blocks.size()) doc.add_blank_paragraph();
    if (truncated) {
      docx_add_paragraph(doc, kNoticeDelivery);
      return;
    }
  }
}

void write_polished_paragraphs_body(DocxDocument& doc, std::span<const std::string> paragraphs,
                                    std::span<const Notes> paragraph_notes, bool clean,
                                    std::span<const DocxDeliveryTimeBlockDto> blocks) {
  std::vector<std::string> texts;
  texts.reserve(paragraphs.size());
  // Blank paragraphs stay in the list: dropping them would shift the indexes that paragraph_notes
  // and the block counts rely on.
  for (const auto& p : paragraphs) texts.push_back(trimmed(p));
  const auto notes = [&](std::size_t i) -> const Notes& {
    return i < paragraph_notes.size() ? paragraph_notes[i] : kNoNotes;
  };
  walk_delivery_units(doc, texts, notes, clean, blocks,
                      [&](std::size_t i, std::string_view t) { docx_add_annotated_paragraph(doc, t, notes(i)); });
}

// Works in two steps: segments with text are numbered so that each corrected line finds its notes,
// then the lines are dealt out to the paragraphs by comparing character counts. The result has one
// entry per paragraph, empty where there is nothing to attach.
std::vector<Notes> map_paragraph_notes(std::span<const projects::SegmentDto> segments,
                                       std::span<const std::string> paragraphs,
                                       std::span<const std::string> corrected_lines) {
  std::vector<Notes> out(paragraphs.size());
  if (paragraphs.empty() || corrected_lines.empty()) return out;
  // Corrected line k belongs to the k-th segment with text (characters a
  // Word body cannot hold count for nothing, as in the polish's lines).
  std::vector<Notes> line_notes;
  for (const auto& s : segments) {
    if (has_line_text(s.text)) line_notes.push_back(segment_notes(s));
  }
  const auto notes_of_line = [&](std::size_t k) -> const Notes& {
    return k < line_notes.size() ? line_notes[k] : kNoNotes;
  };
  const auto give = [&](std::size_t p, std::size_t k) {
    const Notes& n = notes_of_line(k);
    out[p].insert(out[p].end(), n.begin(), n.end());
  };
  const std::optional<LineAlignment> alignment = align_lines_to_paragraphs(corrected_lines, paragraphs);
  if (!alignment) {
    // Without an alignment, equal counts pair line i with paragraph i; with different counts every
    // entry stays empty.
    if (paragraphs.size() == corrected_lines.size()) {
      for (std::size_t i = 0; i < paragraphs.size(); ++i) give(i, i);
    }
    return out;
  }
  std::size_t k = 0;
  for (std::size_t p = 0; p < paragraphs.size() && k < corrected_lines.size(); ++p) {
    const std::size_t target = text::char_count(text::strip_line_breaks(paragraphs[p]));
    std::size_t sum = 0;
    const std::size_t first = k;
    // Lines are taken until their lengths reach the paragraph's. A paragraph of 11 characters made
    // of lines of 4 and 6 with a space between them counts 4, then 4 + 1 + 6 = 11, and stops. The
    // body runs before the test, so each paragraph reached takes at least one line.
    do {
      give(p, k);
      // A space before a line inside the paragraph is part of its length.
      if (k > first && alignment->spaced[k]) ++sum;
      sum += text::char_count(corrected_lines[k]);
      ++k;
    } while (sum < target && k < corrected_lines.size());
  }
  return out;
}

namespace {

// The polish comes in already resolved, so that build_docx_body can read its tracked flag
// afterwards without resolving the request twice.
DocxDocument build_document(const DocxExportRequest& r, const PolishInput& polish) {
  const auto& o = r.options;
  const std::string_view title_trimmed = text::trim(r.title);
  const std::string title =
      title_trimmed.empty() ? std::string(kUntitled) : text::take_chars(title_trimmed, kTitleChars);
  DocxDocument doc(title);
  add_title(doc, title);

  const bool has_segment_text =
      std::any_of(r.segments.begin(), r.segments.end(), [](const auto& s) { return !text::trim(s.text).empty(); });
  const bool has_polished_text = polish.has_text;
  const bool aligned = polish.tracked;

  std::string meta = o.export_meta_line.value_or("");
  // The note appears only when revisions were asked for and polished text exists but cannot be
  // shown as revisions. The line feed gives it a grey line of its own, because add_meta_lines
  // splits there; a blank meta text is replaced.
  if (o.polish_track_changes && has_polished_text && !aligned) {
    if (!text::trim(meta).empty()) {
      meta += "\n";
      meta += kMisalignedNote;
    } else {
      meta = std::string(kMisalignedNote);
    }
  }
  add_meta_lines(doc, meta);
  doc.add_blank_paragraph();

  if (r.mode == ExportMode::kVerbatim) {
    write_verbatim_body(doc, r.segments);
  } else {
    const bool clean = r.mode == ExportMode::kClean;
    const auto& paragraphs = polish.paragraphs;
    const auto& corrected = polish.corrected;
    const std::vector<Notes> paragraph_notes = map_paragraph_notes(r.segments, paragraphs, corrected);
    if (aligned) {
      write_polish_track_changes(doc, polish.before, corrected, paragraphs, paragraph_notes, clean,
                                 o.delivery_time_blocks, revision_author(r));
    } else if (!has_polished_text) {
      // No polished text (none sent, or every paragraph blank): the transcript.
      write_segment_walk(doc, r.segments, clean, o.delivery_time_blocks);
    } else {
      write_polished_paragraphs_body(doc, paragraphs, paragraph_notes, clean, o.delivery_time_blocks);
    }
  }

  if (!has_segment_text && !has_polished_text) docx_add_paragraph(doc, kNoBodyText);

  if (!o.appendix_lines.empty()) {
    doc.add_blank_paragraph();
    doc.begin_paragraph();
    doc.add_run(kAppendixHeading, RunFormat{.half_points = 28, .bold = true});
    doc.end_paragraph();
    doc.add_blank_paragraph();
    // The limit counts blank lines as well, although docx_add_grey_line prints nothing for them.
    const std::size_t n = std::min(o.appendix_lines.size(), kAppendixLineLimit);
    for (std::size_t i = 0; i < n; ++i) docx_add_grey_line(doc, text::trim(o.appendix_lines[i]), false);
  }

  std::vector<std::string> footer;
  footer.push_back("录音文件名称：" + trimmed(o.recording_file_name.value_or("")));
  if (o.footer_transcriber_name) footer.push_back("转录人：" + trimmed(*o.footer_transcriber_name));
  // A label alone keeps a line from being blank, so the file name line prints even without a name
  // and the transcriber line whenever its field is set. The time line needs a value that is not
  // blank.
  if (o.footer_transcribed_at && !text::trim(*o.footer_transcribed_at).empty()) {
    footer.push_back("转录时间：" + trimmed(*o.footer_transcribed_at));
  }
  doc.add_blank_paragraph();
  for (const auto& line : footer) docx_add_grey_line(doc, line, true);
  return doc;
}

}  // namespace

DocxDocument build_docx_document(const DocxExportRequest& r) { return build_document(r, resolve_polish_input(r)); }

std::expected<bool, std::string> build_docx_body(ByteSink& sink, const DocxExportRequest& request) {
  const PolishInput polish = resolve_polish_input(request);
  const DocxDocument doc = build_document(request, polish);
  if (auto packed = doc.pack(sink); !packed) return std::unexpected("生成 DOCX 失败: " + packed.error());
  // The flag goes back to the caller because the packed settings part holds only the zoom and does
  // not switch revision tracking on.
  return polish.tracked;
}

}  // namespace velto::exporter
