#pragma once
// The Word document of one transcript: title, grey meta lines, the body in
// the verbatim, lecture or clean layout (time blocks, budget, comments), the
// placeholder when there is no text, the revision appendix and the footer.
#include "export/docx_document.h"
#include "export/docx_requests.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::exporter {

// Characters of unit text one document carries before its body is cut.
inline constexpr std::size_t kBodyBudget = 2'000'000;
inline constexpr std::size_t kAppendixLineLimit = 120;

inline constexpr std::string_view kNoteAuthor = "备注";
inline constexpr std::string_view kDefaultRevisionAuthor = "Velto";
inline constexpr std::string_view kNoticeVerbatim = "…（正文过长已截断，请分批导出）";
inline constexpr std::string_view kNoticeDelivery = "…（正文过长已截断，请改用「逐字稿」导出或分批导出）";

// HH:MM:SS of whole seconds (hours uncapped); "00:00:00" when not finite.
std::string format_clock_time(double seconds);

using Notes = std::vector<std::string>;

void docx_add_paragraph(DocxDocument& doc, std::string_view text);
// With notes: one comment per note (author "备注", one date for the
// paragraph) around a yellow run; without: a body paragraph.
void docx_add_annotated_paragraph(DocxDocument& doc, std::string_view text, const Notes& notes);
void docx_add_grey_line(DocxDocument& doc, std::string_view text, bool right_aligned);
void docx_add_block_start_line(DocxDocument& doc, double start_sec);
void docx_add_block_end_line(DocxDocument& doc, double end_sec);

// Writes one unit of the body: the row writer gets the unit's index and its
// text as far as the budget reaches.
using RowWriter = std::function<void(std::size_t index, std::string_view text)>;

// The lecture and clean walk over units (paragraphs, or segments with
// content): without time blocks, units without text and notes are skipped;
// with blocks, each block consumes its count of positions. `texts` are the
// units' trimmed texts; notes(i) their notes.
void walk_delivery_units(DocxDocument& doc, std::span<const std::string> texts,
                         const std::function<const Notes&(std::size_t)>& notes, bool clean,
                         std::span<const DocxDeliveryTimeBlockDto> blocks, const RowWriter& row);

void write_polished_paragraphs_body(DocxDocument& doc, std::span<const std::string> paragraphs,
                                    std::span<const Notes> paragraph_notes, bool clean,
                                    std::span<const DocxDeliveryTimeBlockDto> blocks);

// Notes per polished paragraph, from the segments behind its corrected lines.
std::vector<Notes> map_paragraph_notes(std::span<const projects::SegmentDto> segments,
                                       std::span<const std::string> paragraphs,
                                       std::span<const std::string> corrected_lines);

// The whole document in memory, ready to pack.
DocxDocument build_docx_document(const DocxExportRequest& request);
// Builds and packs into the sink; fails only in packing: "生成 DOCX 失败: ...".
// True when the body shows the polish as tracked revisions, so that the
// document is to open with revision tracking on.
std::expected<bool, std::string> build_docx_body(ByteSink& sink, const DocxExportRequest& request);

}  // namespace velto::exporter
