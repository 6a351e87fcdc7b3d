/*
 * Reads the first worksheet of a spreadsheet file into rows of typed cells. XLSX and ODS files are
 * opened as ZIP archives, and each needed part is inflated, parsed as XML and walked into cells;
 * XLS content comes through FreeXL row by row. Kept cells and rows are charged to a SheetBudget
 * before they are stored, and rows without a kept cell are dropped. Failures come back as values
 * that say whether the file, its lack of sheets or one named sheet is the cause. The general entry
 * at the end hands XLS files to the child reader, while the two in-process XLS functions do the
 * FreeXL work where they are called.
 */
#include "lexicon/workbook.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "lexicon/xls_reader.h"

#include <fmt/format.h>
#include <freexl.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <new>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace velto::lexicon {

namespace fs = std::filesystem;

// Binary search, so `cells` must be in ascending column order; the readers here build it that way.
// When a column occurs twice the first entry is found. The pointer leads into the row itself and
// holds only until `cells` changes.
const WorkbookCell* WorksheetRow::at(std::uint32_t column) const {
  const auto it = std::lower_bound(cells.begin(), cells.end(), column,
                                   [](const auto& entry, std::uint32_t c) { return entry.first < c; });
  return it != cells.end() && it->first == column ? &it->second : nullptr;
}

namespace {

using Failure = WorkbookFailure;
using Kind = WorkbookCell::Kind;

// Exclusive bound for 0-based column numbers: 16777215 is the last one accepted. It also keeps
// every stored column well within the 32-bit type the rows use.
constexpr std::uint64_t kMaxColumn = 1u << 24;

// For causes that concern the file as a whole, so no sheet name goes with it. Limits hit while
// reading a sheet are reported this way too.
Failure open_failure(std::string reason) { return Failure{Failure::Kind::kOpen, "", std::move(reason)}; }
Failure sheet_failure(std::string sheet, std::string reason) {
  return Failure{Failure::Kind::kSheet, std::move(sheet), std::move(reason)};
}

// ---- ZIP containers ------------------------------------------------------

class ZipFile {
 public:
  // The file is opened first and libzip gets the descriptor, so the archive that is read is the
  // very file that was opened, even if the path is replaced meanwhile.
  static std::expected<ZipFile, std::string> open(const fs::path& path) {
    auto fd = core::open_regular_file(path);
    if (!fd) return std::unexpected("无法读取文件（" + core::io_error_text(fd.error()) + "）");
    int err = 0;
    zip_t* z = zip_fdopen(fd->get(), 0, &err);
    if (z != nullptr) fd->release();  // the archive owns the descriptor now
    // When libzip refuses the file it has not taken the descriptor, which therefore stays with
    // `fd`. The error object must be finished with zip_error_fini, and its text copied before
    // that.
    if (z == nullptr) {
      zip_error_t ze;
      zip_error_init_with_code(&ze, err);
      std::string msg = zip_error_strerror(&ze);
      zip_error_fini(&ze);
      return std::unexpected("不是可读取的压缩表格文件（" + msg + "）");
    }
    return ZipFile(z);
  }
  // The source is left null so that only one object discards the archive. The moves happen when
  // open() wraps its result in std::expected.
  ZipFile(ZipFile&& o) noexcept : z_(std::exchange(o.z_, nullptr)) {}
  ZipFile& operator=(ZipFile&&) = delete;
  ~ZipFile() {
    // zip_discard closes the archive without writing anything back, which suits an archive that is
    // only read.
    if (z_ != nullptr) zip_discard(z_);
  }

  // Uses the same lookup as read(), including the fallback on letter case, so a name found here is
  // found there too.
  bool has(const std::string& name) const { return locate(name) >= 0; }

  // The part's bytes, streamed with the caps checked on what was actually
  // inflated (the sizes in the directory are not trusted).
  std::expected<std::string, std::string> read(const std::string& name, const WorkbookLimits& limits) const {
    const zip_int64_t index = locate(name);
    if (index < 0) return std::unexpected("缺少 " + name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z_, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
      return std::unexpected(name + "：" + zip_strerror(z_));
    }
    // libzip flags in `valid` which fields it could fill. An unknown compressed size becomes 0
    // here and counts as 1 byte in the ratio test below.
    const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? st.comp_size : 0;
    zip_file_t* f = zip_fopen_index(z_, static_cast<zip_uint64_t>(index), 0);
    if (f == nullptr) return std::unexpected(name + "：" + zip_strerror(z_));
    std::string out;
    // The declared size is only a hint for the first allocation. A directory that claims 4 GiB
    // reserves 64 MiB, and beyond that the string grows only with bytes that really arrive.
    if ((st.valid & ZIP_STAT_SIZE) != 0) out.reserve(std::min<std::uint64_t>(st.size, 64ull << 20));
    char buf[1 << 16];
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) {
        std::string msg = zip_error_strerror(zip_file_get_error(f));
        zip_fclose(f);
        return std::unexpected(name + "：" + msg);
      }
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      // Checked after each chunk, so the output can pass the cap by at most one 64 KiB buffer
      // before reading stops.
      if (out.size() > limits.max_part_bytes) {
        zip_fclose(f);
        return std::unexpected(
            fmt::format("{} 解压后超过 {} MiB 的上限，可能是压缩炸弹", name, limits.max_part_bytes >> 20));
      }
      // Small parts may compress extremely well, so the ratio counts only above `ratio_floor`.
      // With a max_ratio of 100, a part stored in 1,000 bytes is refused once it is past both the
      // floor and 100,000 bytes.
      if (out.size() > limits.ratio_floor && out.size() > limits.max_ratio * std::max<std::uint64_t>(compressed, 1)) {
        zip_fclose(f);
        return std::unexpected(
            fmt::format("{} 的压缩比超过 {}:1 的上限，可能是压缩炸弹", name, limits.max_ratio));
      }
    }
    zip_fclose(f);
    return out;
  }

 private:
  explicit ZipFile(zip_t* z) : z_(z) {}
  zip_int64_t locate(const std::string& name) const {
    // The exact spelling goes first, so it wins when two entries differ only in case. The second
    // lookup accepts archives whose entry names differ in case from the names that refer to them.
    // A negative result means absent.
    zip_int64_t i = zip_name_locate(z_, name.c_str(), 0);
    if (i < 0) i = zip_name_locate(z_, name.c_str(), ZIP_FL_NOCASE);
    return i;
  }
  zip_t* z_;
};

// ---- XML -----------------------------------------------------------------

// Elements a part opens, counted on its bytes before any node is built (each
// costs a node or two of memory however short its markup). Comments and
// CDATA that hold "<" count too: an upper bound is all this needs.
std::uint64_t opening_tags(std::string_view bytes) {
  std::uint64_t n = 0;
  for (std::size_t i = bytes.find('<'); i != std::string_view::npos; i = bytes.find('<', i + 1)) {
    // Closing tags, processing instructions, comments and declarations are left out by the
    // character after "<": "<a><b/></a>" counts as 2.
    if (i + 1 < bytes.size() && bytes[i + 1] != '/' && bytes[i + 1] != '?' && bytes[i + 1] != '!') ++n;
  }
  return n;
}

// Stops at the first node deeper than the limit.
class DepthProbe : public pugi::xml_tree_walker {
 public:
  explicit DepthProbe(std::uint64_t max) : max_(max) {}
  // pugixml numbers the children of the traversed node from depth 0, hence the + 1. With a limit
  // of 3, the innermost element of a/b/c/d has depth 3, and 3 + 1 exceeds the limit. Text nodes
  // count as a level as well. The walk itself is iterative in pugixml, so a deep tree does not
  // exhaust the stack here.
  bool for_each(pugi::xml_node&) override {
    if (static_cast<std::uint64_t>(depth()) + 1 <= max_) return true;
    too_deep = true;
    return false;
  }
  bool too_deep = false;

 private:
  std::uint64_t max_;
};

// Parses a part in place. A DOCTYPE is refused outright: no DTD, internal or
// external, and so no entity, is ever looked at. The readers walk elements
// recursively, so nesting is bounded before they see the tree.
std::expected<std::unique_ptr<pugi::xml_document>, std::string> parse_xml(const std::string& name, std::string& bytes,
                                                                          const WorkbookLimits& limits) {
  // Must come before the parse, because the tree is what costs the memory this limit is meant to
  // bound.
  if (opening_tags(bytes) > limits.max_xml_elements) {
    return std::unexpected(fmt::format("{} 的元素超过 {} 个的上限", name, limits.max_xml_elements));
  }
  auto doc = std::make_unique<pugi::xml_document>();
  // parse_doctype turns a DOCTYPE into a node; without it pugixml skips the declaration and the
  // loop below would find nothing to refuse. parse_ws_pcdata_single keeps text made of blanks
  // alone when it is an element's only child, so a cell holding one space does not lose it.
  const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
  // The parser rewrites `bytes` and the tree's names and values point into it. Callers must keep
  // the string alive and unchanged for as long as they use the document.
  const auto r = doc->load_buffer_inplace(bytes.data(), bytes.size(), flags);
  if (!r) return std::unexpected(fmt::format("{} 不是有效的 XML（{}，偏移 {}）", name, r.description(), r.offset));
  for (const auto& n : doc->children()) {
    if (n.type() == pugi::node_doctype) {
      return std::unexpected(name + " 含有 DTD 或实体声明，已拒绝读取");
    }
  }
  DepthProbe probe(limits.max_xml_depth);
  doc->traverse(probe);
  if (probe.too_deep) return std::unexpected(fmt::format("{} 的元素嵌套超过 {} 层", name, limits.max_xml_depth));
  return doc;
}

// Cuts the prefix: "x:row" and "row" both give "row". The view points into the argument's
// characters, so it lasts no longer than they do.
std::string_view local_name(const char* qualified) {
  std::string_view n(qualified);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool is(const pugi::xml_node& n, std::string_view local) { return n.type() == pugi::node_element && local_name(n.name()) == local; }

// First matching child, or a null node. A null node has no children of its own, so nested calls
// may run through a missing level and simply end in a null node.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view local) {
  for (auto c : parent.children()) {
    if (is(c, local)) return c;
  }
  return {};
}

// Attribute by local name (prefixes vary between writers).
pugi::xml_attribute attr(const pugi::xml_node& n, std::string_view local) {
  for (auto a : n.attributes()) {
    if (local_name(a.name()) == local) return a;
  }
  return {};
}

// An attribute with exactly this (possibly prefixed) name, else by local name.
pugi::xml_attribute attr_exact_or_local(const pugi::xml_node& n, const char* exact, std::string_view local) {
  // The exact name has priority because an element may carry both a plain "id" and a prefixed
  // "r:id", and a search by local name would take whichever is written first.
  if (auto a = n.attribute(exact)) return a;
  return attr(n, local);
}

// The whole text must be a number: " +1.5 " gives 1.5, "12abc" and "" give nothing, and so does a
// value out of double's range. from_chars ignores the locale but accepts neither blanks nor a
// leading plus, hence the two steps before it.
std::optional<double> parse_double(std::string_view s) {
  s = text::trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// For unsigned types, where from_chars refuses a minus sign. Blanks are not trimmed, so callers
// that may meet them trim first. Empty text, trailing characters and overflow all give nothing.
template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
  T v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// What a sheet may hold, counted on the cells actually kept: a repeated row
// or cell costs each time, so a small file that repeats one long text
// thousands of times is refused before the copies are made.
class SheetBudget {
 public:
  // Keeps a reference, so the limits must outlive the budget.
  explicit SheetBudget(const WorkbookLimits& limits) : limits_(limits) {}
  // `copies` times `cells` cells holding `text_bytes` of text between them.
  std::expected<void, std::string> cells(std::uint64_t copies, std::uint64_t cells, std::uint64_t text_bytes) {
    // Written as a division because `copies * cells` could overflow with a repeat count taken from
    // the file. With a limit of 100 and 90 cells used, copies of 3 cells fit 10 / 3 = 3 times; a
    // fourth is refused. The subtraction cannot wrap, since the count is never raised past the
    // limit.
    if (cells > 0 && copies > (limits_.max_cells - cells_) / cells) {
      return std::unexpected(fmt::format("有值的单元格超过 {} 个的上限", limits_.max_cells));
    }
    cells_ += copies * cells;
    // Same form as above; the zero test avoids the division for cells without text. The cells are
    // already charged when this refuses, which does no harm as callers abandon the sheet on an
    // error.
    if (text_bytes > 0 && copies > (limits_.max_text_bytes - text_) / text_bytes) {
      return std::unexpected(fmt::format("单元格文字合计超过 {} MiB 的上限", limits_.max_text_bytes >> 20));
    }
    text_ += copies * text_bytes;
    return {};
  }
  // Counts rows separately from their cells, so a caller with a repeated row has to charge both.
  std::expected<void, std::string> rows(std::uint64_t count) {
    if (count > limits_.max_rows - rows_) {
      return std::unexpected(fmt::format("有值的行超过 {} 行的上限", limits_.max_rows));
    }
    rows_ += count;
    return {};
  }

 private:
  const WorkbookLimits& limits_;
  std::uint64_t cells_ = 0;
  std::uint64_t text_ = 0;
  std::uint64_t rows_ = 0;
};

// Only text is weighed. Numbers, flags and dates are bounded by the cell count alone.
std::uint64_t text_bytes_of(const WorkbookCell& cell) { return cell.text.size(); }

// ---- Office Open XML -------------------------------------------------------

std::string join_part(std::string_view base_dir, std::string_view target) {
  // A leading slash means the path starts at the archive root, so the base directory is ignored
  // and the rest is used as written.
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::vector<std::string> parts;
  auto push_path = [&parts](std::string_view p) {
    std::size_t start = 0;
    while (start <= p.size()) {
      const auto slash = p.find('/', start);
      const auto piece = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      // A step up from the root is ignored, so the result stays inside the archive. Base "xl" with
      // target "../docProps/./app.xml" becomes "docProps/app.xml".
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.emplace_back(piece);
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  push_path(base_dir);
  push_path(target);
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// "xl/workbook.xml" gives "xl"; a part at the root gives an empty string, which join_part treats
// as the root.
std::string dir_of(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part name gives "_rels/.rels",
// the relationships of the package itself.
std::string rels_of(std::string_view part) {
  const auto slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

struct Relationship {
  std::string type;
  std::string target;
};

std::expected<std::map<std::string, Relationship>, std::string> read_rels(const ZipFile& zip, const std::string& part,
                                                                          const WorkbookLimits& limits) {
  std::map<std::string, Relationship> out;
  const std::string name = rels_of(part);
  // A part need not have relationships, so a missing file gives an empty map and no error. A file
  // that exists but cannot be read or parsed is an error.
  if (!zip.has(name)) return out;
  auto bytes = zip.read(name, limits);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = parse_xml(name, *bytes, limits);
  if (!doc) return std::unexpected(doc.error());
  for (auto r : child(**doc, "Relationships").children()) {
    if (!is(r, "Relationship")) continue;
    // External targets are addresses outside the archive and must not be turned into part names.
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    // Targets are relative to the directory of the part that owns the relationships, not to the
    // "_rels" directory. If an id occurs twice, the later entry replaces the earlier.
    out[r.attribute("Id").value()] = Relationship{r.attribute("Type").value(), join_part(dir_of(part), r.attribute("Target").value())};
  }
  return out;
}

// Compares the end only, because the strict and transitional forms of the format use different URI
// prefixes for the same relationship.
bool type_is(const Relationship& r, std::string_view suffix) { return std::string_view(r.type).ends_with(suffix); }

// Text of a string item: its own <t>, or the <t> of each rich run; phonetic
// runs (<rPh>) are reading aids, not content.
std::string string_item_text(const pugi::xml_node& si) {
  std::string out;
  for (auto c : si.children()) {
    if (is(c, "t")) {
      out += c.text().get();
    } else if (is(c, "r")) {
      for (auto t : c.children()) {
        if (is(t, "t")) out += t.text().get();
      }
    }
  }
  return out;
}

// Number formats that show a date or time (built-in ids and custom codes).
enum class NumberShape : std::uint8_t { kNumber, kDate, kDuration };

// Used only for ids the file does not define itself. Id 14 is a date, 46 an elapsed time, and an
// id outside these ranges is taken as a plain number.
NumberShape builtin_shape(unsigned id) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return NumberShape::kDate;
  if (id >= 45 && id <= 47) return NumberShape::kDuration;
  return NumberShape::kNumber;
}

// Looks for date letters outside literals: "yyyy-mm-dd" is a date, "[h]:mm" a duration, and 0.00"
// days" a number because the quoted part is skipped. An unclosed quote or bracket ends the scan
// and what was found so far decides.
NumberShape custom_shape(std::string_view code) {
  bool date = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char ch = code[i];
    if (ch == '"') {
      const auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (ch == '\\' || ch == '_' || ch == '*') {
      // Each of these marks makes the next character a literal, a padding width or a filler, so a
      // letter there says nothing about dates.
      ++i;
    } else if (ch == '[') {
      const auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      const std::string inner = text::ascii_lower(code.substr(i + 1, end - i - 1));
      // Brackets holding only h, m or s mean elapsed time and settle the matter at once. Others
      // are skipped whole, so the "d" in "[Red]0.00" does not make a date.
      if (!inner.empty() && inner.find_first_not_of("hms") == std::string::npos) return NumberShape::kDuration;
      i = end;
    } else if (std::strchr("dmyhsDMYHS", ch) != nullptr && ch != '\0') {
      date = true;
    }
  }
  return date ? NumberShape::kDate : NumberShape::kNumber;
}

struct Styles {
  std::vector<NumberShape> xf_shapes;  // by cell style index
  // A cell without a style uses style 0, the default of the format. An index past the table reads
  // as a plain number.
  NumberShape shape(std::optional<std::size_t> style) const {
    const std::size_t s = style.value_or(0);
    return s < xf_shapes.size() ? xf_shapes[s] : NumberShape::kNumber;
  }
};

Styles read_styles(const pugi::xml_document& doc) {
  Styles out;
  const auto sheet = child(doc, "styleSheet");
  std::map<unsigned, NumberShape> custom;
  for (auto f : child(sheet, "numFmts").children()) {
    if (!is(f, "numFmt")) continue;
    // A later definition of the same id replaces the earlier one, and these are consulted before
    // the built-in ids.
    custom[f.attribute("numFmtId").as_uint()] = custom_shape(f.attribute("formatCode").value());
  }
  for (auto xf : child(sheet, "cellXfs").children()) {
    if (!is(xf, "xf")) continue;
    const unsigned id = xf.attribute("numFmtId").as_uint();
    const auto it = custom.find(id);
    // Cells refer to these entries by position, so exactly one shape is pushed per xf element, in
    // file order.
    out.xf_shapes.push_back(it != custom.end() ? it->second : builtin_shape(id));
  }
  return out;
}

// "BC12" -> column 54 (0-based), row 12; either part may be missing.
// The 0-based column of a reference such as "BC12" (54); nothing without letters.
std::optional<std::uint64_t> reference_column(std::string_view ref) {
  std::size_t i = 0;
  std::uint64_t c = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // `| 0x20` lowers an ASCII letter, so "bc" equals "BC": 2 * 26 + 3 = 55, less 1 is 54. The
    // clamp keeps a very long run of letters from overflowing; after the subtraction it yields
    // kMaxColumn, which the caller refuses.
    c = std::min<std::uint64_t>(c * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1), kMaxColumn + 1);
    ++i;
  }
  if (i == 0) return std::nullopt;
  return c - 1;
}

// `sheet_names` and `sheet_parts` run in parallel, one entry per sheet in workbook order. `shared`
// is addressed by index from the cells.
struct XlsxBook {
  std::vector<std::string> sheet_names;
  std::vector<std::string> sheet_parts;
  std::vector<std::string> shared;
  Styles styles;
};

std::expected<XlsxBook, std::string> open_xlsx(const ZipFile& zip, const WorkbookLimits& limits) {
  // Stays in force when the package relationships are missing or name no office document.
  std::string workbook_part = "xl/workbook.xml";
  if (auto root = read_rels(zip, "", limits); !root) {
    return std::unexpected(root.error());
  } else {
    for (const auto& [id, r] : *root) {
      if (type_is(r, "/officeDocument")) workbook_part = r.target;
    }
  }
  auto wb_bytes = zip.read(workbook_part, limits);
  if (!wb_bytes) return std::unexpected(wb_bytes.error());
  auto wb = parse_xml(workbook_part, *wb_bytes, limits);
  if (!wb) return std::unexpected(wb.error());
  auto rels = read_rels(zip, workbook_part, limits);
  if (!rels) return std::unexpected(rels.error());

  XlsxBook book;
  for (auto s : child(child(**wb, "workbook"), "sheets").children()) {
    if (!is(s, "sheet")) continue;
    book.sheet_names.emplace_back(s.attribute("name").value());
    const auto rel = rels->find(attr_exact_or_local(s, "r:id", "id").value());
    // An empty string marks a sheet whose relationship is not found, so both lists keep the same
    // length. It becomes an error only when the sheet is the one being read.
    book.sheet_parts.push_back(rel != rels->end() ? rel->second.target : std::string());
  }
  for (const auto& [id, r] : *rels) {
    if (type_is(r, "/sharedStrings")) {
      auto bytes = zip.read(r.target, limits);
      if (!bytes) return std::unexpected(bytes.error());
      auto doc = parse_xml(r.target, *bytes, limits);
      if (!doc) return std::unexpected(doc.error());
      // The table is kept once; what the cells copy out of it is budgeted
      // where they are read.
      std::uint64_t text = 0;
      for (auto si : child(**doc, "sst").children()) {
        if (!is(si, "si")) continue;
        // Blank items are kept as well; dropping one would shift the index of all that follow.
        book.shared.push_back(string_item_text(si));
        text += book.shared.back().size();
        // Tested after each item, so a table over the limit stops growing at once.
        if (book.shared.size() > limits.max_cells || text > limits.max_text_bytes) {
          return std::unexpected(fmt::format("{} 的共享字符串超过上限", r.target));
        }
      }
    } else if (type_is(r, "/styles")) {
      auto bytes = zip.read(r.target, limits);
      if (!bytes) return std::unexpected(bytes.error());
      auto doc = parse_xml(r.target, *bytes, limits);
      if (!doc) return std::unexpected(doc.error());
      book.styles = read_styles(**doc);
    }
  }
  return book;
}

// The "t" attribute selects how <v> is read; without a known type the value is a number whose
// style may make it a date or duration. Errors are returned only for a bad shared string index.
std::expected<WorkbookCell, std::string> xlsx_cell(const pugi::xml_node& c, const XlsxBook& book) {
  WorkbookCell cell;
  const std::string_view type = c.attribute("t").value();
  const auto v = child(c, "v");
  const std::string_view value = v ? v.text().get() : "";
  if (type == "inlineStr") {
    // Inline text lives in <is>, not <v>, so this case has to come before the test for a missing
    // <v>.
    const auto is_node = child(c, "is");
    if (!is_node) return cell;
    cell.kind = Kind::kText;
    cell.text = string_item_text(is_node);
    return cell;
  }
  if (!v) return cell;
  if (type == "s") {
    const auto index = parse_unsigned<std::size_t>(text::trim(value));
    // Indexes start at 0: with 3 shared strings, 2 is the last valid one. A bad index fails the
    // sheet instead of quietly losing a term.
    if (!index || *index >= book.shared.size()) {
      return std::unexpected(fmt::format("共享字符串索引 {} 不存在", value));
    }
    cell.kind = Kind::kText;
    cell.text = book.shared[*index];
  } else if (type == "str") {
    cell.kind = Kind::kText;
    cell.text = std::string(value);
  } else if (type == "b") {
    cell.kind = Kind::kBool;
    cell.flag = text::trim(value) != "0";
  } else if (type == "e") {
    cell.kind = Kind::kError;
    cell.text = std::string(value);
  } else if (type == "d") {
    // Only the kind is recorded for dates, here and in the style cases below; the value itself is
    // not kept.
    cell.kind = Kind::kDateTime;
  } else {
    const auto number = parse_double(value);
    if (!number) {
      // An unreadable number marks this one cell as an error and reading goes on.
      cell.kind = Kind::kError;
      return cell;
    }
    const auto style = c.attribute("s") ? std::optional<std::size_t>(c.attribute("s").as_uint()) : std::nullopt;
    switch (book.styles.shape(style)) {
      case NumberShape::kDate: cell.kind = Kind::kDateTime; break;
      case NumberShape::kDuration: cell.kind = Kind::kDuration; break;
      case NumberShape::kNumber:
        // Whole numbers arrive as doubles too, since the format does not separate them.
        cell.kind = Kind::kFloat;
        cell.number = *number;
        break;
    }
  }
  return cell;
}

std::expected<Worksheet, Failure> read_xlsx(const fs::path& path, const WorkbookLimits& limits) {
  auto zip = ZipFile::open(path);
  if (!zip) return std::unexpected(open_failure(zip.error()));
  auto book = open_xlsx(*zip, limits);
  if (!book) return std::unexpected(open_failure(book.error()));
  if (book->sheet_names.empty()) return std::unexpected(Failure{Failure::Kind::kNoSheet, "", ""});
  Worksheet sheet;
  sheet.name = book->sheet_names.front();
  const std::string& part = book->sheet_parts.front();
  // From here on the sheet's name is known, so faults in its structure carry it, while exceeded
  // limits are still reported against the file.
  if (part.empty()) return std::unexpected(sheet_failure(sheet.name, "工作簿中找不到该工作表的数据部件"));
  auto bytes = zip->read(part, limits);
  if (!bytes) {
    // A missing part is a broken sheet; a cap is the file's own fault.
    if (!zip->has(part)) return std::unexpected(sheet_failure(sheet.name, bytes.error()));
    return std::unexpected(open_failure(bytes.error()));
  }
  auto doc = parse_xml(part, *bytes, limits);
  if (!doc) {
    // The cause is recognised by words in parse_xml's messages: limits, nesting and DTD count
    // against the file, any other parse error against the sheet. Rewording those messages changes
    // which failure the user sees.
    if (doc.error().find("DTD") != std::string::npos || doc.error().find("上限") != std::string::npos ||
        doc.error().find("嵌套") != std::string::npos) {
      return std::unexpected(open_failure(doc.error()));
    }
    return std::unexpected(sheet_failure(sheet.name, doc.error()));
  }
  SheetBudget budget(limits);
  // Rows come in sheet order; only their order matters here, not their numbers.
  for (auto row : child(child(**doc, "worksheet"), "sheetData").children()) {
    if (!is(row, "row")) continue;
    WorksheetRow out;
    std::uint64_t next_col = 0;
    for (auto c : row.children()) {
      if (!is(c, "c")) continue;
      // A cell without a reference follows its predecessor: "C1", an unnamed cell and "F1" land in
      // columns 2, 3 and 5.
      const std::uint64_t at = reference_column(c.attribute("r").value()).value_or(next_col);
      if (at >= kMaxColumn) return std::unexpected(sheet_failure(sheet.name, "列号超出范围"));
      // Advanced before empty cells are skipped, so they still take up their column.
      next_col = at + 1;
      auto cell = xlsx_cell(c, *book);
      if (!cell) return std::unexpected(sheet_failure(sheet.name, cell.error()));
      if (cell->kind == Kind::kEmpty) continue;
      if (auto ok = budget.cells(1, 1, text_bytes_of(*cell)); !ok) return std::unexpected(open_failure(ok.error()));
      out.cells.emplace_back(static_cast<std::uint32_t>(at), std::move(*cell));
    }
    // Rows without content disappear, so the first stored row is the first one holding a value.
    // The table import relies on this when it looks for a header there.
    if (out.cells.empty()) continue;
    if (auto ok = budget.rows(1); !ok) return std::unexpected(open_failure(ok.error()));
    // Cells may be written out of order, but lookup needs them ascending. The sort is stable so
    // that, of two cells claiming one column, the one written first is found.
    std::stable_sort(out.cells.begin(), out.cells.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sheet.rows.push_back(std::move(out));
  }
  return sheet;
}

// ---- OpenDocument ----------------------------------------------------------

void append_paragraph_text(const pugi::xml_node& n, std::string& out) {
  for (auto c : n.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      const auto name = local_name(c.name());
      if (name == "s") {
        // A run of spaces is stored as one element with a count, 1 when absent. The clamp turns 0
        // into 1 and 5000 into 1024, so a short element cannot expand into a huge text.
        const unsigned count = std::clamp(c.attribute("text:c").as_uint(1), 1u, 1024u);
        out.append(count, ' ');
      } else if (name == "tab") {
        out += '\t';
      } else if (name == "line-break") {
        out += '\n';
      } else if (name == "annotation" || name == "note" || name == "ruby-text") {
        // Comments and reading aids are not the cell's content.
      } else {
        // Spans, links and other wrappers contribute the text inside them. The recursion is
        // bounded by the depth limit parse_xml applied.
        append_paragraph_text(c, out);
      }
    }
  }
}

WorkbookCell ods_cell(const pugi::xml_node& c) {
  WorkbookCell cell;
  const std::string_view type = attr_exact_or_local(c, "office:value-type", "value-type").value();
  if (type == "float" || type == "percentage" || type == "currency") {
    const auto v = parse_double(attr_exact_or_local(c, "office:value", "value").value());
    if (v) {
      cell.kind = Kind::kFloat;
      cell.number = *v;
    } else {
      // A numeric type without a readable value marks the cell as an error instead of falling back
      // to the displayed text.
      cell.kind = Kind::kError;
    }
  } else if (type == "date") {
    cell.kind = Kind::kDateTime;
  } else if (type == "time") {
    cell.kind = Kind::kDuration;
  } else if (type == "boolean") {
    cell.kind = Kind::kBool;
    cell.flag = std::string_view(attr_exact_or_local(c, "office:boolean-value", "boolean-value").value()) == "true";
  } else {
    // Text cells and cells without a known type end here. `any` records that a paragraph was seen
    // even if it was empty.
    bool any = false;
    std::string out;
    for (auto p : c.children()) {
      if (!is(p, "p")) continue;
      // Paragraphs "a" and "b" give two lines. Testing `any` instead of `out` keeps the break
      // after an empty first paragraph.
      if (any) out += '\n';
      any = true;
      append_paragraph_text(p, out);
    }
    // An explicit string value replaces the paragraphs, which are only its display form.
    if (auto sv = attr_exact_or_local(c, "office:string-value", "string-value")) {
      out = sv.value();
      any = true;
    }
    // A cell declared as a string is kept even with empty text, and so costs a cell of the budget.
    // One with neither a type nor a paragraph is left as constructed.
    if (type == "string" || any) {
      cell.kind = Kind::kText;
      cell.text = std::move(out);
    }
  }
  return cell;
}

// An absent, zero or unreadable count means 1, so an element always stands for at least itself.
std::uint64_t repeat_count(const pugi::xml_node& n, const char* exact, std::string_view local) {
  const auto a = attr_exact_or_local(n, exact, local);
  if (!a) return 1;
  return std::max<std::uint64_t>(1, parse_unsigned<std::uint64_t>(a.value()).value_or(1));
}

// State of one walk over a table. The methods return nothing; an error is put in `failure`, which
// ends the walk. `out` is borrowed and must outlive it.
struct OdsWalk {
  std::string sheet;
  SheetBudget budget;
  Worksheet* out;
  std::optional<Failure> failure;

  void rows(const pugi::xml_node& parent) {
    for (auto n : parent.children()) {
      // Checked before each child, so after a failure inside a nested group the outer levels stop
      // as well.
      if (failure) return;
      const auto name = local_name(n.name());
      if (n.type() != pugi::node_element) continue;
      if (name == "table-row") {
        row(n);
      } else if (name == "table-row-group" || name == "table-header-rows" || name == "table-rows") {
        // Groups and header blocks only wrap rows, so their rows are taken in document order like
        // the others.
        rows(n);
      }
    }
  }

  void row(const pugi::xml_node& r) {
    WorksheetRow one;
    std::uint64_t col = 0;
    for (auto c : r.children()) {
      const auto name = local_name(c.name());
      // Covered cells lie under a merged neighbour but still occupy a column; skipping them would
      // shift every later cell to the left.
      if (c.type() != pugi::node_element || (name != "table-cell" && name != "covered-table-cell")) continue;
      const std::uint64_t repeat = repeat_count(c, "table:number-columns-repeated", "number-columns-repeated");
      WorkbookCell cell = ods_cell(c);
      if (cell.kind != Kind::kEmpty) {
        // `col + repeat` is the column after the last copy, so reaching kMaxColumn exactly is
        // still allowed.
        if (col + repeat > kMaxColumn) {
          failure = sheet_failure(sheet, "列号超出范围");
          return;
        }
        if (auto ok = budget.cells(repeat, 1, text_bytes_of(cell)); !ok) {
          failure = open_failure(ok.error());
          return;
        }
        for (std::uint64_t k = 0; k < repeat; ++k) one.cells.emplace_back(static_cast<std::uint32_t>(col + k), cell);
      }
      // Empty cells only move the column on, however many they repeat.
      col = std::min<std::uint64_t>(col + repeat, kMaxColumn);
    }
    // Leaves before the repeat count is read, so the long runs of blank rows that fill up a sheet
    // cost nothing.
    if (one.cells.empty()) return;
    const std::uint64_t repeat = repeat_count(r, "table:number-rows-repeated", "number-rows-repeated");
    if (auto ok = budget.rows(repeat); !ok) {
      failure = open_failure(ok.error());
      return;
    }
    if (repeat > 1) {
      std::uint64_t row_text = 0;
      for (const auto& entry : one.cells) row_text += text_bytes_of(entry.second);
      // The first copy was charged cell by cell above, so only the others are charged here: 3
      // cells in a row repeated 4 times cost 3 + 3 * 3 = 12.
      if (auto ok = budget.cells(repeat - 1, one.cells.size(), row_text); !ok) {
        failure = open_failure(ok.error());
        return;
      }
      // Stores repeat - 1 copies; the last one is moved in below, which spares a copy for the
      // usual row that is not repeated.
      for (std::uint64_t k = 1; k < repeat; ++k) out->rows.push_back(one);
    }
    out->rows.push_back(std::move(one));
  }
};

std::expected<Worksheet, Failure> read_ods(const fs::path& path, const WorkbookLimits& limits) {
  auto zip = ZipFile::open(path);
  if (!zip) return std::unexpected(open_failure(zip.error()));
  auto bytes = zip->read("content.xml", limits);
  if (!bytes) return std::unexpected(open_failure(bytes.error()));
  auto doc = parse_xml("content.xml", *bytes, limits);
  if (!doc) return std::unexpected(open_failure(doc.error()));
  // Any missing level yields a null node, so a document that is not a spreadsheet ends up reported
  // as having no sheet.
  const auto spreadsheet = child(child(child(**doc, "document-content"), "body"), "spreadsheet");
  const auto table = child(spreadsheet, "table");
  if (!table) return std::unexpected(Failure{Failure::Kind::kNoSheet, "", ""});
  Worksheet sheet;
  sheet.name = attr_exact_or_local(table, "table:name", "name").value();
  OdsWalk walk{sheet.name, SheetBudget(limits), &sheet, std::nullopt};
  walk.rows(table);
  if (walk.failure) return std::unexpected(*walk.failure);
  return sheet;
}

// ---- Excel 97-2003 ---------------------------------------------------------

std::string freexl_error_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "文件不存在或无法读取";
    case FREEXL_INSUFFICIENT_MEMORY: return "工作簿所需内存超过读取器的上限";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return "不是 Excel 97-2003 工作簿";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "文件中没有工作簿数据";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER: return "文字编码无法转换";
    case FREEXL_CRAFTED_FILE: return "文件结构严重损坏（疑似恶意构造）";
    default: return fmt::format("文件已损坏或格式不受支持（FreeXL 错误 {}）", code);
  }
}

// Closes the workbook on every return path. In read_xls_rows it is declared after the descriptor
// and therefore destroyed before it.
struct FreeXlHandle {
  const void* h = nullptr;
  ~FreeXlHandle() {
    if (h != nullptr) freexl_close(h);
  }
};

}  // namespace

// Streams the sheet: on_sheet is called once, before any row, then on_row for each row with
// content. on_row may move the row away, as a new one is built each time. An error can follow rows
// already handed over, so the caller must look at the result before using them.
std::expected<void, Failure> read_xls_rows(const fs::path& path, const WorkbookLimits& limits,
                                           const std::function<void(const std::string&)>& on_sheet,
                                           const std::function<void(WorksheetRow&)>& on_row) {
  // FreeXL opens by name: it is handed the descriptor checked here.
  auto fd = core::open_regular_file(path);
  if (!fd) return std::unexpected(open_failure("无法读取文件（" + core::io_error_text(fd.error()) + "）"));
  // Linux path that names an open descriptor of this process. It works only while `fd` is open, so
  // `fd` has to outlive the freexl_open call.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd->get());
  FreeXlHandle book;
  if (const int rc = freexl_open(by_descriptor.c_str(), &book.h); rc != FREEXL_OK) {
    return std::unexpected(open_failure(freexl_error_text(rc)));
  }
  unsigned password = 0;
  // Only a positive answer stops the read; if the query itself fails, reading goes on and later
  // calls report any trouble.
  if (freexl_get_info(book.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
    return std::unexpected(open_failure("工作簿受密码保护"));
  }
  unsigned count = 0;
  if (const int rc = freexl_get_info(book.h, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) {
    return std::unexpected(open_failure(freexl_error_text(rc)));
  }
  if (count == 0) return std::unexpected(Failure{Failure::Kind::kNoSheet, "", ""});
  Worksheet sheet;  // its name only: the rows go to on_row
  const char* name = nullptr;
  if (freexl_get_worksheet_name(book.h, 0, &name) == FREEXL_OK && name != nullptr) {
    // A name that cannot be read is no reason to fail: it stays empty. Names and cell texts are
    // made valid UTF-8 because later steps work on UTF-8.
    sheet.name = text::to_valid_utf8(name);
  }
  // FreeXL's size and cell calls act on the active worksheet, so it must be selected before them.
  if (const int rc = freexl_select_active_worksheet(book.h, 0); rc != FREEXL_OK) {
    return std::unexpected(sheet_failure(sheet.name, freexl_error_text(rc)));
  }
  unsigned rows = 0;
  unsigned short cols = 0;
  if (const int rc = freexl_worksheet_dimensions(book.h, &rows, &cols); rc != FREEXL_OK) {
    return std::unexpected(sheet_failure(sheet.name, freexl_error_text(rc)));
  }
  on_sheet(sheet.name);
  SheetBudget budget(limits);
  for (unsigned r = 0; r < rows; ++r) {
    WorksheetRow one;
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (const int rc = freexl_get_cell_value(book.h, r, c, &v); rc != FREEXL_OK) {
        return std::unexpected(sheet_failure(sheet.name, freexl_error_text(rc)));
      }
      WorkbookCell cell;
      switch (v.type) {
        case FREEXL_CELL_INT:
          cell.kind = Kind::kInt;
          cell.integer = v.value.int_value;
          break;
        case FREEXL_CELL_DOUBLE:
          cell.kind = Kind::kFloat;
          cell.number = v.value.double_value;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          cell.kind = Kind::kText;
          // A null text pointer becomes an empty text cell, because a std::string must not be
          // built from null.
          cell.text = text::to_valid_utf8(v.value.text_value != nullptr ? v.value.text_value : "");
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: cell.kind = Kind::kDateTime; break;
        case FREEXL_CELL_TIME: cell.kind = Kind::kDuration; break;
        default: break;
      }
      if (cell.kind == Kind::kEmpty) continue;
      if (auto ok = budget.cells(1, 1, text_bytes_of(cell)); !ok) return std::unexpected(open_failure(ok.error()));
      // Columns are visited in ascending order, so no sort is needed before lookup.
      one.cells.emplace_back(c, std::move(cell));
    }
    if (one.cells.empty()) continue;
    if (auto ok = budget.rows(1); !ok) return std::unexpected(open_failure(ok.error()));
    on_row(one);
  }
  return {};
}

// Gathers the streamed rows into one sheet. After an error the rows collected so far are dropped
// with the local object, so callers get a whole sheet or none.
std::expected<Worksheet, Failure> read_xls_in_process(const fs::path& path, const WorkbookLimits& limits) {
  Worksheet sheet;
  auto read = read_xls_rows(
      path, limits, [&sheet](const std::string& name) { sheet.name = name; },
      [&sheet](WorksheetRow& row) { sheet.rows.push_back(std::move(row)); });
  if (!read) return std::unexpected(read.error());
  return sheet;
}

std::expected<Worksheet, WorkbookFailure> read_first_worksheet(const fs::path& path, WorkbookFormat format,
                                                               const WorkbookLimits& limits) {
  switch (format) {
    case WorkbookFormat::kXlsx: return read_xlsx(path, limits);
    case WorkbookFormat::kOds: return read_ods(path, limits);
    // The one format not parsed here: it goes through the child reader, so callers of this
    // function do not run FreeXL directly.
    case WorkbookFormat::kXls: return read_xls_in_child(path, limits);
  }
  // Reached only with a value that is none of the enumerators above.
  return std::unexpected(open_failure("unknown format"));
}

}  // namespace velto::lexicon
