#pragma once
// The lecture and clean body with the polish shown as tracked revisions:
// the document reads as the polished text, laid out in the polished
// paragraphs, and each line's changes are Word insertions and deletions
// that the reader accepts or rejects.
#include "export/docx_body.h"
#include "export/polish_diff.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::exporter {

// `before` holds the transcript's lines, one per corrected line.
void write_polish_track_changes(DocxDocument& doc, std::span<const std::string> before,
                                std::span<const std::string> corrected_lines,
                                std::span<const std::string> polished_paragraphs,
                                std::span<const Notes> paragraph_notes, bool clean,
                                std::span<const DocxDeliveryTimeBlockDto> blocks, std::string_view author);

// One paragraph of runs: equal text plain (yellow when there are notes),
// deletions and insertions as revisions with the author and date; the notes
// as comments around the whole paragraph.
void docx_add_revision_paragraph(DocxDocument& doc, std::span<const DiffRun> runs, const Notes& notes,
                                 std::string_view author, std::string_view date);

}  // namespace velto::exporter
