#pragma once
// A Word document built in memory and packed as a DOCX package: paragraphs
// of formatted runs, tracked insertions and deletions, and comments. The
// markup is written by this code; only the properties asked for are set.
// Every text is cleaned of characters XML or Word refuse and of line breaks,
// then escaped.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::exporter {

// Where the packed package goes (the export's buffered temporary file).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
};

struct RunFormat {
  int half_points = 24;  // regular and complex-script size
  bool bold = false;     // regular and complex-script bold
  std::string_view color;
  bool highlight_yellow = false;
};

enum class Align : std::uint8_t { kDefault, kRight };
enum class RevisionKind : std::uint8_t { kInsert, kDelete };

// A run's text as it goes into the markup: XML-invalid characters and every
// CR and LF removed (a lone CR would come back from XML readers as LF).
std::string clean_run_text(std::string_view text);
// XML escaping for text and double-quoted attribute values.
void append_xml_escaped(std::string& out, std::string_view text);

class DocxDocument {
 public:
  explicit DocxDocument(std::string title = {});

  void begin_paragraph(Align align = Align::kDefault);
  void add_run(std::string_view text, const RunFormat& format);
  void add_revision(RevisionKind kind, std::string_view text, const RunFormat& format, std::string_view author,
                    std::string_view date);
  // Range start of a comment in the open paragraph; the end (with the
  // reference mark Word anchors the comment by) comes with comment_range_end.
  void comment_range_start(std::uint32_t id);
  void comment_range_end(std::uint32_t id);
  void end_paragraph();
  // A paragraph without runs.
  void add_blank_paragraph();

  // A comment of one paragraph (run size 20); takes the next comment id
  // (the first is 1) and gives it.
  std::uint32_t add_comment(std::string_view author, std::string_view date, std::string_view text);
  std::uint32_t comment_count() const { return comment_counter_; }

  std::string document_xml() const;
  std::string comments_xml() const;
  // Packs the package into `sink`; errors are the archive's or the sink's text.
  std::expected<void, std::string> pack(ByteSink& sink) const;

 private:
  std::string title_;
  std::string body_;
  // Offsets in body_ where a revision id goes; ids are numbered after the
  // comments when the part is written, so no two annotations share one.
  std::vector<std::size_t> revision_id_slots_;
  std::string comments_;
  std::uint32_t comment_counter_ = 0;
  bool in_paragraph_ = false;
};

}  // namespace velto::exporter
