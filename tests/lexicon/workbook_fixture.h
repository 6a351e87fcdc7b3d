/*
 * Builds spreadsheet files for tests in two steps: xlsx_parts or ods_parts turns fragments of XML
 * into a list of part names and bodies, and write_zip packs that list into an archive on disk. The
 * fragments are pasted in without checks or escaping, so a test can plant broken markup on purpose
 * and must escape ordinary text itself. Archive errors are thrown as std::runtime_error.
 */
#pragma once
// Small hand-made workbooks for the reader tests: a ZIP written with libzip
// from named parts, and the minimal parts of an xlsx and an ods around given
// sheet XML.
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velto::test {

using Parts = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::filesystem::path& path, const Parts& parts) {
  int err = 0;
  // ZIP_TRUNCATE drops what an archive at this path held before, so a test may write the same name
  // twice.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, body] : parts) {
    // The final 0 leaves the buffer with the caller, and libzip does not copy it. The bodies are
    // read as late as zip_close, so `parts` must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
    if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add failed");
    }
  }
  // The archive is compressed and written here, so a full disk or a bad path may show up only now.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// Attribute text to paste into a root start tag. The second one binds the prefix that r:id in the
// sheet list needs.
inline constexpr const char* kMainNs = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
inline constexpr const char* kRelNs = R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

struct XlsxParts {
  std::string sheet_data;  // the inside of <sheetData>
  std::string shared_strings;  // the inside of <sst>; empty: no part
  std::string styles;          // the inside of <styleSheet>; empty: no part
  // rId1 is the relationship that xlsx_parts writes for sheet1.xml. Another id, such as rId9,
  // gives a listed sheet without a data part.
  std::string sheets = R"(<sheet name="术语" sheetId="1" r:id="rId1"/>)";
};

inline Parts xlsx_parts(const XlsxParts& x) {
  std::string rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)";
  // A reader follows a chain: _rels/.rels leads to xl/workbook.xml, whose r:id is looked up in
  // xl/_rels/workbook.xml.rels, whose target is relative to xl/.
  Parts parts = {
      {"[Content_Types].xml", R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml", std::string(R"(<?xml version="1.0"?><workbook )") + kMainNs + " " + kRelNs + "><sheets>" +
                              x.sheets + "</sheets></workbook>"},
      {"xl/worksheets/sheet1.xml",
       std::string(R"(<?xml version="1.0"?><worksheet )") + kMainNs + "><sheetData>" + x.sheet_data + "</sheetData></worksheet>"},
  };
  if (!x.shared_strings.empty()) {
    rels += R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    // This text becomes the entire part, XML declaration and root element included, as sst()
    // produces it. The styles below are wrapped in their root element here.
    parts.emplace_back("xl/sharedStrings.xml", x.shared_strings);
  }
  if (!x.styles.empty()) {
    rels += R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    parts.emplace_back("xl/styles.xml", std::string(R"(<?xml version="1.0"?><styleSheet )") + kMainNs + ">" + x.styles +
                                            "</styleSheet>");
  }
  // Added last, because the optional parts above append their own relationships to `rels`.
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return parts;
}

inline std::string sst(const std::string& items) {
  return std::string(R"(<?xml version="1.0"?><sst )") + kMainNs + ">" + items + "</sst>";
}

// `tables` holds whole table:table elements. The office, table and text prefixes are declared on
// the root, so they can be used without further declarations.
inline Parts ods_parts(const std::string& tables) {
  return {
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
      {"content.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)" +
           tables + "</office:spreadsheet></office:body></office:document-content>"},
  };
}

}  // namespace velto::test
