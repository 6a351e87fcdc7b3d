/*
 * Writes the XML parts of a Word document and zips them. DocxDocument collects two growing
 * strings: paragraphs, runs and revisions go to the body, comment texts to the comments, tied
 * together by the id that add_comment returns. Runs belong between begin_paragraph and
 * end_paragraph. Revision ids stay blank in the body, with their positions remembered, until
 * document_xml numbers them after the last comment id. pack builds the parts in memory, adds them
 * to one archive and hands its bytes to the sink in a single write.
 */
#include "export/docx_document.h"

#include "core/text.h"
#include "export/zip_memory.h"

#include <fmt/format.h>

namespace velto::exporter {

namespace {

constexpr std::string_view kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The elements follow the order of the WordprocessingML schema: bold, colour, size, highlight.
// Sizes are half-points, so 20 means 10 pt; w:szCs repeats the size for complex scripts.
void append_run_properties(std::string& out, const RunFormat& f) {
  out += "<w:rPr>";
  if (f.bold) out += "<w:b/><w:bCs/>";
  if (!f.color.empty()) fmt::format_to(std::back_inserter(out), "<w:color w:val=\"{}\"/>", f.color);
  fmt::format_to(std::back_inserter(out), "<w:sz w:val=\"{0}\"/><w:szCs w:val=\"{0}\"/>", f.half_points);
  if (f.highlight_yellow) out += "<w:highlight w:val=\"yellow\"/>";
  out += "</w:rPr>";
}

void append_run(std::string& out, std::string_view text, const RunFormat& f, bool deleted) {
  out += "<w:r>";
  append_run_properties(out, f);
  // Deleted text must sit in w:delText, other text in w:t. xml:space keeps spaces at either end,
  // which a reader could otherwise drop.
  out += deleted ? "<w:delText xml:space=\"preserve\">" : "<w:t xml:space=\"preserve\">";
  append_xml_escaped(out, clean_run_text(text));
  out += deleted ? "</w:delText></w:r>" : "</w:t></w:r>";
}

std::string attr(std::string_view text) {
  std::string out;
  append_xml_escaped(out, text::strip_xml_invalid_chars(text));
  return out;
}

std::string content_types(bool with_comments) {
  std::string s(kXmlDecl);
  s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "<Override PartName=\"/word/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
       "<Override PartName=\"/word/settings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
  if (with_comments) {
    s += "<Override PartName=\"/word/comments.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>";
  }
  s += "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
       "</Types>";
  return s;
}

std::string package_rels() {
  std::string s(kXmlDecl);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Targets resolve from the package root here but from the word folder in document_rels, hence
  // the "word/" prefix in one and not in the other.
  fmt::format_to(std::back_inserter(s), "<Relationship Id=\"rId1\" Type=\"{}officeDocument\" Target=\"word/document.xml\"/>",
                 kRelBase);
  s += "<Relationship Id=\"rId2\" "
       "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
       "Target=\"docProps/core.xml\"/></Relationships>";
  return s;
}

std::string document_rels(bool with_comments) {
  std::string s(kXmlDecl);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  fmt::format_to(std::back_inserter(s), "<Relationship Id=\"rId1\" Type=\"{}styles\" Target=\"styles.xml\"/>", kRelBase);
  fmt::format_to(std::back_inserter(s), "<Relationship Id=\"rId2\" Type=\"{}settings\" Target=\"settings.xml\"/>",
                 kRelBase);
  if (with_comments) {
    fmt::format_to(std::back_inserter(s), "<Relationship Id=\"rId3\" Type=\"{}comments\" Target=\"comments.xml\"/>",
                   kRelBase);
  }
  s += "</Relationships>";
  return s;
}

std::string core_properties(std::string_view title) {
  std::string s(kXmlDecl);
  s += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>";
  append_xml_escaped(s, clean_run_text(title));
  s += "</dc:title><dc:creator>Velto</dc:creator></cp:coreProperties>";
  return s;
}

std::string styles() {
  std::string s(kXmlDecl);
  fmt::format_to(std::back_inserter(s), "<w:styles xmlns:w=\"{}\">", kNsW);
  // The default size reaches what states none of its own, such as blank paragraphs; runs from
  // append_run carry their own w:sz.
  s += "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/>"
       "<w:lang w:val=\"en-US\" w:eastAsia=\"zh-CN\" w:bidi=\"ar-SA\"/></w:rPr></w:rPrDefault>"
       "<w:pPrDefault/></w:docDefaults>"
       "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
       "</w:style></w:styles>";
  return s;
}

// Only elements that may precede revision tracking in the settings schema,
// so that the settings pass can append its two elements at the end.
std::string settings() {
  std::string s(kXmlDecl);
  fmt::format_to(std::back_inserter(s), "<w:settings xmlns:w=\"{}\"><w:zoom w:percent=\"100\"/></w:settings>", kNsW);
  return s;
}

}  // namespace

std::string clean_run_text(std::string_view text) {
  return text::strip_line_breaks(text::strip_xml_invalid_chars(text));
}

void append_xml_escaped(std::string& out, std::string_view text) {
  // Going byte by byte works for UTF-8, because these five characters are ASCII and never occur
  // inside a multi-byte sequence. Both quotes are escaped, so the result fits attribute values as
  // well as element text.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

DocxDocument::DocxDocument(std::string title) : title_(std::move(title)) {}

void DocxDocument::begin_paragraph(Align align) {
  // Paragraphs cannot nest, so one left open is closed first.
  if (in_paragraph_) end_paragraph();
  body_ += "<w:p>";
  // w:pPr has to come before the runs in w:p, so the alignment is fixed when the paragraph opens.
  if (align == Align::kRight) body_ += "<w:pPr><w:jc w:val=\"right\"/></w:pPr>";
  in_paragraph_ = true;
}

void DocxDocument::add_run(std::string_view text, const RunFormat& format) {
  append_run(body_, text, format, false);
}

void DocxDocument::add_revision(RevisionKind kind, std::string_view text, const RunFormat& format,
                                std::string_view author, std::string_view date) {
  const bool del = kind == RevisionKind::kDelete;
  body_ += del ? "<w:del w:id=\"" : "<w:ins w:id=\"";
  // Marks the spot between the quotes of w:id where document_xml puts the number. It stays valid
  // because body_ only ever grows at its end.
  revision_id_slots_.push_back(body_.size());
  body_ += "\" w:author=\"";
  body_ += attr(author);
  body_ += "\" w:date=\"";
  body_ += attr(date);
  body_ += "\">";
  append_run(body_, text, format, del);
  body_ += del ? "</w:del>" : "</w:ins>";
}

void DocxDocument::comment_range_start(std::uint32_t id) {
  fmt::format_to(std::back_inserter(body_), "<w:commentRangeStart w:id=\"{}\"/>", id);
}

void DocxDocument::comment_range_end(std::uint32_t id) {
  // The range end is followed by a run holding the comment's reference mark, under the same id as
  // the range and the comment.
  fmt::format_to(std::back_inserter(body_), "<w:commentRangeEnd w:id=\"{0}\"/><w:r><w:commentReference w:id=\"{0}\"/></w:r>",
                 id);
}

void DocxDocument::end_paragraph() {
  // Does nothing without an open paragraph, so add_blank_paragraph can call it in either state.
  if (!in_paragraph_) return;
  body_ += "</w:p>";
  in_paragraph_ = false;
}

void DocxDocument::add_blank_paragraph() {
  end_paragraph();
  body_ += "<w:p/>";
}

std::uint32_t DocxDocument::add_comment(std::string_view author, std::string_view date, std::string_view text) {
  // Only the comment's text is stored here, apart from the body. The caller ties it to a passage
  // by passing the returned id to comment_range_start and comment_range_end.
  const std::uint32_t id = ++comment_counter_;
  fmt::format_to(std::back_inserter(comments_), "<w:comment w:id=\"{}\" w:author=\"{}\" w:date=\"{}\"><w:p>", id,
                 attr(author), attr(date));
  append_run(comments_, text, RunFormat{.half_points = 20}, false);
  comments_ += "</w:p></w:comment>";
  return id;
}

std::string DocxDocument::document_xml() const {
  std::string s(kXmlDecl);
  s.reserve(body_.size() + revision_id_slots_.size() * 8 + 1024);
  fmt::format_to(std::back_inserter(s), "<w:document xmlns:w=\"{}\" xmlns:r=\"{}\"><w:body>", kNsW, kNsR);
  std::size_t from = 0;
  // Revision ids continue after the last comment id, so the two do not share numbers: with 2
  // comments the revisions get 3, 4 and so on. This is why numbering waits until the comments are
  // counted.
  std::uint64_t id = comment_counter_;
  for (const std::size_t slot : revision_id_slots_) {
    // Copies the body up to the slot, adds the number and goes on from the same spot. Slots 10 and
    // 50 copy bytes 0 to 9, an id, bytes 10 to 49, an id; the rest follows the loop.
    s.append(body_, from, slot - from);
    fmt::format_to(std::back_inserter(s), "{}", ++id);
    from = slot;
  }
  s.append(body_, from);
  // This method is const, so a paragraph still open is closed in the output only and the document
  // can grow further.
  if (in_paragraph_) s += "</w:p>";
  // A4 portrait with Word's usual margins.
  s += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
       "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  return s;
}

std::string DocxDocument::comments_xml() const {
  std::string s(kXmlDecl);
  fmt::format_to(std::back_inserter(s), "<w:comments xmlns:w=\"{}\">", kNsW);
  s += comments_;
  s += "</w:comments>";
  return s;
}

std::expected<void, std::string> DocxDocument::pack(ByteSink& sink) const {
  // One flag decides the content type, the relationship and the part together; if they disagreed,
  // the package would name a part it does not hold.
  const bool with_comments = comment_counter_ > 0;
  MemoryZipWriter zip;
  struct Part {
    std::string_view name;
    std::string data;
  };
  std::vector<Part> parts;
  parts.push_back({"[Content_Types].xml", content_types(with_comments)});
  parts.push_back({"_rels/.rels", package_rels()});
  parts.push_back({"docProps/core.xml", core_properties(title_)});
  parts.push_back({"word/document.xml", document_xml()});
  parts.push_back({"word/_rels/document.xml.rels", document_rels(with_comments)});
  parts.push_back({"word/styles.xml", styles()});
  parts.push_back({"word/settings.xml", settings()});
  if (with_comments) parts.push_back({"word/comments.xml", comments_xml()});
  for (auto& p : parts) {
    // The first part that fails ends the packing with its error. The sink is not written to until
    // finish has succeeded.
    if (auto r = zip.add(p.name, std::move(p.data), ZIP_CM_DEFLATE); !r) return r;
  }
  auto bytes = zip.finish();
  if (!bytes) return std::unexpected(bytes.error());
  return sink.write(*bytes);
}

}  // namespace velto::exporter
