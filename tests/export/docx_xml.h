/*
 * Parses the XML with pugixml, then takes the body's direct paragraphs in document order. The runs
 * of a paragraph build its text, while its alignment, formatting, revisions and comment ranges
 * choose the label put before that text. Authors, dates and ids of revisions are gathered in sets
 * for the whole document, so duplicates collapse and their order is lost.
 */
#pragma once
// Reads a written word/document.xml back as one line per paragraph, so that
// a whole layout compares as a list:
//   "blank", "title:T", "grey:…", "right:…", "heading:…", "body:…",
//   "note[1,2]:…" (yellow, with its comment ids),
//   "rev:plain[-deleted-]{+inserted+}" (with "note[..]" before the colon when
//   the paragraph carries comments).
#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velto::test {

struct DocxXmlView {
  std::vector<std::string> paragraphs;
  std::set<std::string> revision_authors;
  std::set<std::string> revision_dates;
  std::set<std::string> revision_ids;
};

inline DocxXmlView read_document_xml(const std::string& xml) {
  DocxXmlView view;
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(xml.data(), xml.size());
  EXPECT_TRUE(parsed) << parsed.description();
  for (const auto& p : doc.child("w:document").child("w:body").children("w:p")) {
    std::string text;
    bool any_run = false;
    bool bold = false;
    bool highlight = false;
    bool revision = false;
    std::string color;
    std::string size;
    std::string comments;
    const bool right = std::string(p.child("w:pPr").child("w:jc").attribute("w:val").value()) == "right";
    const auto take_run = [&](const pugi::xml_node& r, const char* open, const char* close) {
      const auto rpr = r.child("w:rPr");
      // A deleted run keeps its text in w:delText instead of w:t, so both are tried. A run with
      // neither is skipped and leaves the paragraph blank if no other run has text.
      const auto t = r.child("w:t") ? r.child("w:t") : r.child("w:delText");
      if (!t) return;
      // The first run with text decides bold, colour and size for the whole paragraph.
      if (!any_run) {
        bold = static_cast<bool>(rpr.child("w:b"));
        color = rpr.child("w:color").attribute("w:val").value();
        size = rpr.child("w:sz").attribute("w:val").value();
      }
      // Empty markers mean a plain run. The highlight of a tracked run is ignored, so it cannot
      // turn a revision into a note.
      if (std::string(open).empty()) highlight = highlight || static_cast<bool>(rpr.child("w:highlight"));
      any_run = true;
      text += open;
      text += t.text().get();
      text += close;
    };
    for (const auto& n : p.children()) {
      const std::string name = n.name();
      if (name == "w:r") {
        take_run(n, "", "");
      } else if (name == "w:ins" || name == "w:del") {
        revision = true;
        view.revision_authors.insert(n.attribute("w:author").value());
        view.revision_dates.insert(n.attribute("w:date").value());
        view.revision_ids.insert(n.attribute("w:id").value());
        const bool del = name == "w:del";
        take_run(n.child("w:r"), del ? "[-" : "{+", del ? "-]" : "+}");
      } else if (name == "w:commentRangeStart") {
        comments += (comments.empty() ? "" : ",") + std::string(n.attribute("w:id").value());
      }
    }
    std::string kind;
    if (!any_run) {
      view.paragraphs.push_back("blank");
      continue;
    }
    // The order of the tests is the priority: a right-aligned grey paragraph is "right". Sizes are
    // in half-points, so "40" is 20 pt and "28" is 14 pt.
    if (right) {
      kind = "right";
    } else if (color == "6B6B6B") {
      kind = "grey";
    } else if (bold && size == "40") {
      kind = "title";
    } else if (bold && size == "28") {
      kind = "heading";
    } else if (revision) {
      kind = comments.empty() ? "rev" : "rev note[" + comments + "]";
    } else if (highlight) {
      kind = "note[" + comments + "]";
    } else {
      kind = "body";
    }
    view.paragraphs.push_back(kind + ":" + text);
  }
  return view;
}

}  // namespace velto::test
