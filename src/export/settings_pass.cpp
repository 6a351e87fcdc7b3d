/*
 * Reads a package from memory, passes its settings part through Expat, and packs the entries into
 * a new archive in their old order. The parser's events serve to find byte offsets: Rewrite copies
 * input up to an offset, emits its own element and moves its `copied` mark past what that element
 * replaces. The tail after the last mark is appended once the parse has succeeded. An error in any
 * step ends the pass and discards the new archive.
 */
#include "export/settings_pass.h"

#include "export/zip_memory.h"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace velto::exporter {

namespace {

constexpr std::string_view kTrackElement = "<w:trackRevisions w:val=\"true\"/>";
constexpr std::string_view kViewElement = "<w:revisionView w:markup=\"true\" w:insDel=\"true\" w:formatting=\"true\"/>";

// Copies the input through, replacing byte ranges at the events that matter.
// Expat reports each event's offset and length in the input, and an empty
// element's end with length 0.
struct Rewrite {
  XML_Parser parser = nullptr;
  std::string_view in;
  std::string out;
  std::size_t copied = 0;  // input before this offset is already in `out`
  bool tracking_written = false;
  bool view_seen = false;
  int depth = 0;
  // The open w:trackRevisions being replaced: its depth and start offset.
  int skip_depth = -1;
  std::size_t skip_start = 0;
  // Taken at the start event, because an empty element's end event no longer carries the tag's
  // length.
  std::size_t skip_tag_length = 0;

  std::size_t here() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser)); }
  std::size_t length() const { return static_cast<std::size_t>(XML_GetCurrentByteCount(parser)); }
  // The mark only moves forward: an offset at or before it appends nothing, so no input byte is
  // written twice and a replaced range stays out.
  void copy_to(std::size_t offset) {
    if (offset > copied) out.append(in.substr(copied, offset - copied));
    copied = std::max(copied, offset);
  }

  void start(const char* name) {
    ++depth;
    // Within a replaced element only the depth is kept, so a nested start cannot move skip_start.
    if (skip_depth >= 0) return;
    if (std::strcmp(name, "w:trackRevisions") == 0) {
      skip_depth = depth;
      skip_start = here();
      skip_tag_length = length();
    }
  }

  void end(const char* name) {
    const bool empty_element = length() == 0;
    const int closing = depth--;
    if (skip_depth >= 0) {
      if (closing != skip_depth) return;
      // The whole element, content and end tag included, becomes ours.
      copy_to(skip_start);
      out += kTrackElement;
      tracking_written = true;
      // Copying resumes right after the old element. With a start at offset 100,
      // `<w:trackRevisions/>` (19 bytes) gives 119; written as an 18-byte start tag and a 19-byte
      // end tag at 118, it gives 137.
      copied = empty_element ? skip_start + skip_tag_length : here() + length();
      skip_depth = -1;
      return;
    }
    if (empty_element && std::strcmp(name, "w:revisionView") == 0) {
      view_seen = true;
    } else if (!empty_element && std::strcmp(name, "w:settings") == 0) {
      // Stops just before the end tag, so the missing elements land inside w:settings; the tag
      // itself follows with a later copy.
      copy_to(here());
      if (!tracking_written) out += kTrackElement;
      if (!view_seen) out += kViewElement;
      tracking_written = true;
      view_seen = true;
    }
  }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
  static_cast<Rewrite*>(data)->start(name);
}

void XMLCALL on_end(void* data, const XML_Char* name) { static_cast<Rewrite*>(data)->end(name); }

}  // namespace

std::expected<std::string, std::string> rewrite_settings_xml(std::string_view xml) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
  if (!parser) return std::unexpected(std::string("写入 settings.xml 失败: out of memory"));
  Rewrite r;
  r.parser = parser.get();
  r.in = xml;
  // The two elements take 32 + 69 = 101 bytes, so adding one of each fits without growing the
  // string.
  r.out.reserve(xml.size() + 128);
  XML_SetUserData(parser.get(), &r);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
    return std::unexpected(fmt::format("解析 settings.xml 失败: {} at line {}, column {}",
                                       XML_ErrorString(XML_GetErrorCode(parser.get())),
                                       XML_GetCurrentLineNumber(parser.get()),
                                       XML_GetCurrentColumnNumber(parser.get()) + 1));
  }
  r.copy_to(xml.size());
  return std::move(r.out);
}

// A package without word/settings.xml is repacked with no error and no tracking element.
std::expected<std::string, std::string> enable_track_revisions(std::string_view package) {
  auto reader = MemoryZipReader::open(package);
  if (!reader) return std::unexpected("读取 DOCX 失败: " + reader.error());
  MemoryZipWriter writer;
  for (std::uint64_t i = 0; i < reader->size(); ++i) {
    auto entry = reader->read(i);
    if (!entry) return std::unexpected("读取 DOCX 条目失败: " + entry.error().text);
    if (entry->name == "word/settings.xml") {
      auto rewritten = rewrite_settings_xml(entry->data);
      if (!rewritten) return std::unexpected(rewritten.error());
      entry->data = std::move(*rewritten);
    }
    // Stored entries stay stored; an entry with any other method is deflated.
    const std::int32_t method = entry->method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (auto added = writer.add(entry->name, std::move(entry->data), method, DosTime{}); !added) {
      return std::unexpected("写入 DOCX 失败: " + added.error());
    }
  }
  auto bytes = writer.finish();
  if (!bytes) return std::unexpected("写入 DOCX 失败: " + bytes.error());
  return std::move(*bytes);
}

}  // namespace velto::exporter
