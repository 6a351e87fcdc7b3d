/*
 * Carries segments between database rows, records and JSON. A row is first read as views, which
 * can be written straight out as compact text or copied into a record; a record goes either to a
 * JSON tree or, through view_of, to the same text writer. On the way back, the snapshot parser
 * looks for repeated keys while parsing and then hands the document to the one-pass reader at the
 * end of the file. Key names are spelt out in both writers, in kFieldNames and in the reader, so a
 * new field has to be added to each of them.
 */
#include "projects/segment.h"

#include "core/text.h"
#include "core/uuid.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace velto::projects {

namespace {

// JSON has no notation for NaN or infinity, so both become null.
OJson float_or_null(double v) { return std::isfinite(v) ? OJson(v) : OJson(nullptr); }

template <typename T>
OJson opt_or_null(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

// Whitespace alone counts as blank, not just the empty string.
bool blank(std::string_view s) { return text::trim(s).empty(); }

// The names the parse callback watches for repeats; a field left out here would not be checked
// there.
constexpr std::string_view kFieldNames[] = {"uid",        "idx",    "start_sec",  "end_sec",      "text",
                                            "confidence", "low_confidence", "detail", "kind", "text_stage",
                                            "finalize_via", "annotation", "frozen"};

bool is_field_name(std::string_view key) {
  for (auto f : kFieldNames) {
    if (f == key) return true;
  }
  return false;
}

}  // namespace

// The order of the assignments is meant to be the key order, so keep it in step with append_json,
// which writes the same keys as text.
OJson to_json(const SegmentDto& s) {
  OJson j = OJson::object();
  j["uid"] = opt_or_null(s.uid);
  j["idx"] = s.idx;
  j["start_sec"] = float_or_null(s.start_sec);
  j["end_sec"] = float_or_null(s.end_sec);
  j["text"] = s.text;
  j["confidence"] = s.confidence ? float_or_null(*s.confidence) : OJson(nullptr);
  j["low_confidence"] = s.low_confidence;
  j["detail"] = opt_or_null(s.detail);
  j["kind"] = opt_or_null(s.kind);
  j["text_stage"] = s.text_stage;
  if (s.finalize_via) j["finalize_via"] = *s.finalize_via;
  if (s.annotation) j["annotation"] = *s.annotation;
  j["frozen"] = s.frozen;
  return j;
}

namespace {

// Compact JSON pieces written straight into the output: the segment list is
// the largest document of the system (snapshots, the editor's file load),
// and building a DOM for it first costs more than the rest of the save.

void append_string(std::string& out, std::string_view s, bool utf8_checked = false) {
  // Set the flag only for text whose encoding has already been verified, as the row reads do; it
  // selects the writer that relies on this.
  if (utf8_checked) {
    append_valid_json_string(out, s);
  } else {
    append_json_string(out, s);
  }
}

void append_opt_string(std::string& out, const std::optional<std::string_view>& s, bool utf8_checked) {
  if (s) {
    append_string(out, *s, utf8_checked);
  } else {
    out += "null";
  }
}

// Shortest text that reads back as the same value, with ".0" on whole
// numbers so they stay floats; NaN and infinities are null.
void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Limits the search below to the characters just added, so that a dot earlier in the output is
  // not taken for this number's. 2 is written as 2.0, 1.5 stays as it is, and 1e+20 is left alone
  // because of its exponent.
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", v);
  if (out.find_first_of(".eE", start) == std::string::npos) out += ".0";
}

// The view points into the given string, so it must not outlive it or any change to it.
std::optional<std::string_view> opt_view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// Copies the characters, which frees the result from the row or record the view points into.
std::optional<std::string> opt_string(const std::optional<std::string_view>& s) {
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

}  // namespace

// The values follow the declaration order of SegmentView, so reordering its members breaks this
// list. utf8_checked is not given and stays false: a record's texts may come from anywhere, so
// they take append_json_string.
SegmentView view_of(const SegmentDto& s) {
  return SegmentView{opt_view(s.uid),      s.idx,          s.start_sec,       s.end_sec,
                     s.text,               s.confidence,   s.low_confidence,  opt_view(s.detail),
                     opt_view(s.kind),     s.text_stage,   opt_view(s.finalize_via), opt_view(s.annotation),
                     s.frozen};
}

// Each key after uid brings its own leading comma, so leaving out finalize_via or annotation never
// disturbs the separators.
void append_json(std::string& out, const SegmentView& s) {
  out += "{\"uid\":";
  append_opt_string(out, s.uid, s.utf8_checked);
  out += ",\"idx\":";
  out += fmt::format_int(s.idx).str();
  out += ",\"start_sec\":";
  append_double(out, s.start_sec);
  out += ",\"end_sec\":";
  append_double(out, s.end_sec);
  out += ",\"text\":";
  append_string(out, s.text, s.utf8_checked);
  out += ",\"confidence\":";
  if (s.confidence) {
    append_double(out, *s.confidence);
  } else {
    out += "null";
  }
  out += s.low_confidence ? ",\"low_confidence\":true" : ",\"low_confidence\":false";
  out += ",\"detail\":";
  append_opt_string(out, s.detail, s.utf8_checked);
  out += ",\"kind\":";
  append_opt_string(out, s.kind, s.utf8_checked);
  out += ",\"text_stage\":";
  append_string(out, s.text_stage, s.utf8_checked);
  if (s.finalize_via) {
    out += ",\"finalize_via\":";
    append_string(out, *s.finalize_via, s.utf8_checked);
  }
  if (s.annotation) {
    out += ",\"annotation\":";
    append_string(out, *s.annotation, s.utf8_checked);
  }
  // frozen is written for every segment and comes last, which lets its literal close the object as
  // well.
  out += s.frozen ? ",\"frozen\":true}" : ",\"frozen\":false}";
}

void append_json(std::string& out, const SegmentDto& s) { append_json(out, view_of(s)); }

void append_segments_json(std::string& out, const std::vector<SegmentDto>& list) {
  // Room for the fixed part of each segment and its texts: one allocation.
  std::size_t size = 2;
  for (const auto& s : list) {
    // Only an estimate: escaping can make a text longer than its size, and the string then simply
    // grows. One segment with a 36-byte uid, 100 bytes of text and no detail or annotation
    // reserves 2 + 240 + 100 + 36 = 378 bytes.
    size += 240 + s.text.size() + (s.uid ? s.uid->size() : 0) + (s.detail ? s.detail->size() : 0) +
            (s.annotation ? s.annotation->size() : 0);
  }
  out.reserve(out.size() + size);
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json(out, list[i]);
  }
  out.push_back(']');
}

// An empty list gives "[]", which is still a valid document.
std::string segments_to_json_text(const std::vector<SegmentDto>& list) {
  std::string out;
  append_segments_json(out, list);
  return out;
}

// Repeated keys have to be caught while the text is being parsed, because a Json object holds one
// value per key and the reader could no longer see the repeat. Types and required fields are left
// to the reader. Syntax errors, repeats and reader errors all come back as the error string.
std::expected<std::vector<SegmentDto>, std::string> parse_segment_list_json(std::string_view text) {
  // Known keys seen in each open segment object (depth 1 inside the array);
  // keys of skipped nested values do not count.
  std::vector<std::vector<std::string>> seen;
  auto callback = [&seen](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // Nested objects get an entry too, so that back() is the segment's own list again once
        // they have closed.
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        // The outer array is depth 1, so a segment's own keys are reported at depth 2 and those of
        // a nested object at 3 or more. A segment with "text" and an unknown key whose object also
        // holds "text" therefore passes.
        if (depth == 2 && !seen.empty() && parsed.is_string()) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (is_field_name(key)) {
            auto& keys = seen.back();
            for (const auto& k : keys) {
              // Throwing out of the callback ends the parse at once; the first catch below turns
              // it into the returned error.
              if (k == key) throw core::jr::ReadError(fmt::format("duplicate field `{}`", key));
            }
            keys.push_back(key);
          }
        }
        break;
      default:
        break;
    }
    // True keeps the value in the document; false would discard it.
    return true;
  };
  try {
    const Json doc = Json::parse(text.begin(), text.end(), callback);
    return core::jr::read<std::vector<SegmentDto>>(doc);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

SegmentView segment_view_from_row(const db::Statement& st) {
  SegmentView s;
  const std::string_view uid = st.text_view(0);
  if (!blank(uid)) s.uid = uid;
  const std::int64_t idx = st.integer(1);
  // SQLite integers have 64 bits, so the range is checked before the cast, which would otherwise
  // change the value silently: 4294967296 would become 0.
  if (idx < std::numeric_limits<std::int32_t>::min() || idx > std::numeric_limits<std::int32_t>::max()) {
    throw db::SqlError(SQLITE_MISMATCH, fmt::format("Integral value out of range at index 1: {}", idx));
  }
  s.idx = static_cast<std::int32_t>(idx);
  s.start_sec = st.real(2);
  s.end_sec = st.real(3);
  s.text = st.text_view(4);
  s.confidence = st.opt_real(5);
  s.low_confidence = st.integer(6) != 0;
  // Only an empty detail counts as absent. One made of spaces is kept, unlike a blank kind,
  // finalize_via or annotation.
  if (const auto detail = st.text_view(7); !detail.empty()) s.detail = detail;
  // kind and finalize_via are the text columns that may be NULL, so they are tested before the
  // text read; the others are read directly.
  if (!st.is_null(8)) {
    if (const auto kind = st.text_view(8); !blank(kind)) s.kind = kind;
  }
  const std::string_view stage = st.text_view(9);
  // The default is a constant with static lifetime, so this view stays valid even after the
  // statement steps on.
  s.text_stage = blank(stage) ? kDefaultTextStage : stage;
  if (!st.is_null(10)) {
    if (const auto via = st.text_view(10); !blank(via)) s.finalize_via = via;
  }
  if (const auto note = st.text_view(11); !blank(note)) s.annotation = note;
  s.frozen = st.integer(12) != 0;
  s.utf8_checked = true;  // the text reads refuse anything else
  return s;
}

// Goes through the view so that both forms share the same rules for blank values, then copies
// every text, so the record outlives the row.
SegmentDto segment_from_row(const db::Statement& st) {
  const SegmentView v = segment_view_from_row(st);
  SegmentDto s;
  s.uid = opt_string(v.uid);
  s.idx = v.idx;
  s.start_sec = v.start_sec;
  s.end_sec = v.end_sec;
  s.text = std::string(v.text);
  s.confidence = v.confidence;
  s.low_confidence = v.low_confidence;
  s.detail = opt_string(v.detail);
  s.kind = opt_string(v.kind);
  s.text_stage = std::string(v.text_stage);
  s.finalize_via = opt_string(v.finalize_via);
  s.annotation = opt_string(v.annotation);
  s.frozen = v.frozen;
  return s;
}

// " a1 " gives "a1", while an absent or blank uid gets a new value on each call, so a caller has
// to keep the result rather than ask again.
std::string ensure_segment_uid(const std::optional<std::string>& uid) {
  if (uid) {
    const auto t = text::trim(*uid);
    if (!t.empty()) return std::string(t);
  }
  return new_uuid_v4();
}

}  // namespace velto::projects

namespace velto::core::jr {

using namespace std::string_view_literals;

namespace {

// One pass over the members (the list can hold thousands of segments); keys
// that are not fields are skipped whatever their value. A parsed document
// keeps a repeated key, which is refused.
template <class J>
projects::SegmentDto read_segment(const J& v) {
  if (!v.is_object()) invalid_type(v, "struct SegmentDto");
  projects::SegmentDto s;
  // One bit per field, from uid at 0 to frozen at 12. The bits catch a repeated key and, after the
  // loop, show which required fields never came. Two fields sharing a bit would be reported as
  // duplicates of each other.
  unsigned seen = 0;
  const auto once = [&seen](unsigned bit, std::string_view key, const J& val) {
    if ((seen & bit) != 0) throw ReadError(fmt::format("duplicate field `{}`", key), &val);
    seen |= bit;
  };
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Views compare the length first, so most keys are told apart without memcmp.
    const std::string_view key = it.key();
    const J& val = it.value();
    if (key == "uid"sv) {
      once(1u << 0, key, val);
      s.uid = jr::read<std::optional<std::string>>(val);
    } else if (key == "idx"sv) {
      once(1u << 1, key, val);
      s.idx = jr::read<std::int32_t>(val);
    } else if (key == "start_sec"sv) {
      once(1u << 2, key, val);
      s.start_sec = jr::read<double>(val);
    } else if (key == "end_sec"sv) {
      once(1u << 3, key, val);
      s.end_sec = jr::read<double>(val);
    } else if (key == "text"sv) {
      once(1u << 4, key, val);
      s.text = jr::read<std::string>(val);
    } else if (key == "confidence"sv) {
      once(1u << 5, key, val);
      s.confidence = jr::read<std::optional<double>>(val);
    } else if (key == "low_confidence"sv) {
      once(1u << 6, key, val);
      s.low_confidence = jr::read<bool>(val);
    } else if (key == "detail"sv) {
      once(1u << 7, key, val);
      s.detail = jr::read<std::optional<std::string>>(val);
    } else if (key == "kind"sv) {
      once(1u << 8, key, val);
      s.kind = jr::read<std::optional<std::string>>(val);
    } else if (key == "text_stage"sv) {
      once(1u << 9, key, val);
      // Taken as given, even when blank; it is the row read that turns a blank stage into the
      // default.
      s.text_stage = jr::read<std::string>(val);
    } else if (key == "finalize_via"sv) {
      once(1u << 10, key, val);
      s.finalize_via = jr::read<std::optional<std::string>>(val);
    } else if (key == "annotation"sv) {
      once(1u << 11, key, val);
      s.annotation = jr::read<std::optional<std::string>>(val);
    } else if (key == "frozen"sv) {
      once(1u << 12, key, val);
      s.frozen = jr::read<bool>(val);
    }
  }
  // Missing required fields are reported in the record's field order.
  if ((seen & (1u << 1)) == 0) throw ReadError("missing field `idx`", &v);
  if ((seen & (1u << 2)) == 0) throw ReadError("missing field `start_sec`", &v);
  if ((seen & (1u << 3)) == 0) throw ReadError("missing field `end_sec`", &v);
  if ((seen & (1u << 4)) == 0) throw ReadError("missing field `text`", &v);
  // The other nine fields may be missing and keep the record's defaults: a segment with just idx,
  // start_sec, end_sec and text gets the stage "auto_transcribe", no uid and frozen false.
  return s;
}

}  // namespace

// The template is local to this file, so these two overloads are what makes it available to
// callers for both document types.
projects::SegmentDto Reader<projects::SegmentDto>::read(const Json& v) { return read_segment(v); }
projects::SegmentDto Reader<projects::SegmentDto>::read(const OJson& v) { return read_segment(v); }

}  // namespace velto::core::jr
