/*
 * Reads a lexicon bundle from JSON text and writes one back. Reading passes through gates in a
 * fixed order: value count, syntax, root key names, record structure, then kind and version, and
 * the first refusal is returned as a message. Writing appends to a single string through small
 * helpers that handle commas and indentation, so the order of the calls is the order of the keys
 * in the output.
 */
#include "lexicon/lexicon_bundle.h"

#include "core/json_parse.h"
#include "core/text.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace velto::lexicon {

namespace {

// Root keys that would carry transcript text or secrets into a file meant
// for sharing; compared ignoring ASCII case.
constexpr std::array<std::string_view, 9> kForbiddenRootKeys = {
    "segments", "segment", "api_key", "apiKey", "project_id", "file_id", "uids", "password", "secret"};

}  // namespace

std::expected<LexiconBundleDocument, std::string> parse_lexicon_bundle_json(std::string_view bytes) {
  // Comes before parsing so that a text over the limit is refused before a document tree is built
  // for it.
  if (core::json_value_count_bound(bytes) > kLexiconBundleMaxValues) {
    return std::unexpected(fmt::format("词表包 JSON 无法解析：JSON 值超过 {} 个的上限", kLexiconBundleMaxValues));
  }
  Json value;
  try {
    // Parsed in document order first so that the syntax is checked exactly
    // (no byte-order mark, nothing after the value); a key repeated within
    // one object keeps its last occurrence.
    value = core::jr::plain_value(core::jr::parse_document(bytes));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("词表包 JSON 无法解析：") + e.what());
  }
  // The descriptor tables ignore unknown keys, so the reader would pass over a forbidden one
  // silently; it has to be looked for here. An array root has no key names to compare.
  if (value.is_object()) {
    // The members of a Json object are in ascending byte order of their keys.
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (const auto forbidden : kForbiddenRootKeys) {
        // With several forbidden keys the message names the first in byte order: "Segments" comes
        // before "password", as capitals sort lower. The key is shown as spelled in the input.
        if (text::ascii_iequals(it.key(), forbidden)) {
          return std::unexpected("词表包禁止包含字段「" + it.key() + "」（不得含语段或密钥）。");
        }
      }
    }
  }
  LexiconBundleDocument doc;
  try {
    doc = core::jr::read<LexiconBundleDocument>(value);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(std::string("词表包结构无效：") + e.what());
  }
  // Runs on the decoded record, so a bundle with both a wrong structure and a wrong version is
  // refused for its structure.
  if (auto checked = check_lexicon_bundle_kind_version(doc); !checked) return std::unexpected(checked.error());
  return doc;
}

std::expected<void, std::string> check_lexicon_bundle_kind_version(const LexiconBundleDocument& doc) {
  // Kind goes first, so a document of another kind is reported as such whatever its version says.
  if (doc.kind != kLexiconBundleKind) {
    return std::unexpected(fmt::format("不支持的 kind（期望 {}，实际 {}）", kLexiconBundleKind, doc.kind));
  }
  if (doc.version != kLexiconBundleVersion) {
    return std::unexpected(fmt::format("不支持的 version（期望 {}，实际 {}）", kLexiconBundleVersion, doc.version));
  }
  return {};
}

namespace {

// The comma is written ahead of a member, not after it, so no trailing comma can remain; the
// opening member of an object must pass first = true. The key is not escaped, which holds as long
// as callers pass plain literals.
void member(std::string& out, std::string_view indent, std::string_view key, bool first = false) {
  if (!first) out += ',';
  out += '\n';
  out += indent;
  out += '"';
  out += key;
  out += "\": ";
}
void text_member(std::string& out, std::string_view indent, std::string_view key, std::string_view value,
                 bool first = false) {
  member(out, indent, key, first);
  append_json_string(out, value);
}
// Has no first flag, so it must follow another member of the same object; the same goes for
// bool_member.
void int_member(std::string& out, std::string_view indent, std::string_view key, std::int64_t value) {
  member(out, indent, key);
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room and its error code needs no test.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}
void bool_member(std::string& out, std::string_view indent, std::string_view key, bool value) {
  member(out, indent, key);
  out += value ? "true" : "false";
}

// Lists of tens of thousands of records: written straight into the text, in
// the very layout to_indented gives the document's to_json.
template <class T, class Fn>
void list_member(std::string& out, std::string_view key, const std::vector<T>& items, Fn write_item) {
  // The key sits at two spaces, the braces of the items at four and their members at six, which
  // write_item has to supply itself.
  member(out, "  ", key);
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "\n    {" : ",\n    {";
    write_item(items[i]);
    out += "\n    }";
  }
  out += "\n  ]";
}

}  // namespace

std::expected<std::string, std::string> write_lexicon_bundle_json(const LexiconBundleDocument& doc) {
  try {
    std::string out;
    // A rough size to save reallocations, not a limit: 1000 terms and 100 rules reserve 256 +
    // 160000 + 20000 = 180256 bytes.
    out.reserve(256 + doc.glossary_terms.size() * 160 + doc.correction_rules.size() * 200);
    constexpr std::string_view kItem = "      ";
    out += '{';
    // From here on the keys follow the descriptor tables in the header by hand; a field added
    // there does not show up in the file until it is added here too.
    text_member(out, "  ", "kind", doc.kind, true);
    int_member(out, "  ", "version", doc.version);
    int_member(out, "  ", "exported_at_ms", doc.exported_at_ms);
    member(out, "  ", "exported_by");
    out += '{';
    text_member(out, "    ", "app", doc.exported_by.app, true);
    // An absent label leaves the key out instead of writing null, as omit_when_absent does in the
    // table. A label that is present but empty is still written.
    if (doc.exported_by.optional_label) text_member(out, "    ", "optionalLabel", *doc.exported_by.optional_label);
    out += "\n  }";
    list_member(out, "glossary_terms", doc.glossary_terms, [&](const LexiconBundleGlossaryTerm& t) {
      text_member(out, kItem, "term", t.term, true);
      text_member(out, kItem, "aliases", t.aliases);
      text_member(out, kItem, "domain", t.domain);
      text_member(out, kItem, "note", t.note);
      bool_member(out, kItem, "hotword_enabled", t.hotword_enabled);
    });
    // Each item starts a new object, so its opening member passes true again to suppress the
    // comma.
    list_member(out, "correction_rules", doc.correction_rules, [&](const LexiconBundleCorrectionRule& r) {
      text_member(out, kItem, "before_text", r.before_text, true);
      text_member(out, kItem, "after_text", r.after_text);
      int_member(out, kItem, "hit_count", r.hit_count);
      bool_member(out, kItem, "accepted_as_rule", r.accepted_as_rule);
      int_member(out, kItem, "updated_at_ms", r.updated_at_ms);
    });
    out += "\n}";
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("序列化词表包失败：") + e.what());
  }
}

}  // namespace velto::lexicon
