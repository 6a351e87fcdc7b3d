#include "projects/segment.h"

#include "core/text.h"
#include "core/uuid.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velto::projects {

namespace {

OJson float_or_null(double v) { return std::isfinite(v) ? OJson(v) : OJson(nullptr); }

template <typename T>
OJson opt_or_null(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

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

void append_json(std::string& out, const SegmentDto& s) { out += to_compact(to_json(s)); }

std::string segments_to_json_text(const std::vector<SegmentDto>& list) {
  std::string out;
  out.reserve(list.size() * 200 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json(out, list[i]);
  }
  out.push_back(']');
  return out;
}

std::expected<std::vector<SegmentDto>, std::string> parse_segment_list_json(std::string_view text) {
  // Known keys seen in each open segment object (depth 1 inside the array);
  // keys of skipped nested values do not count.
  std::vector<std::vector<std::string>> seen;
  auto callback = [&seen](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (depth == 2 && !seen.empty() && parsed.is_string()) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (is_field_name(key)) {
            auto& keys = seen.back();
            for (const auto& k : keys) {
              if (k == key) throw core::jr::ReadError(fmt::format("duplicate field `{}`", key));
            }
            keys.push_back(key);
          }
        }
        break;
      default:
        break;
    }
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

SegmentDto segment_from_row(const db::Statement& st) {
  SegmentDto s;
  const std::string uid = st.text(0);
  if (!blank(uid)) s.uid = uid;
  const std::int64_t idx = st.integer(1);
  if (idx < std::numeric_limits<std::int32_t>::min() || idx > std::numeric_limits<std::int32_t>::max()) {
    throw db::SqlError(SQLITE_MISMATCH, fmt::format("Integral value out of range at index 1: {}", idx));
  }
  s.idx = static_cast<std::int32_t>(idx);
  s.start_sec = st.real(2);
  s.end_sec = st.real(3);
  s.text = st.text(4);
  s.confidence = st.opt_real(5);
  s.low_confidence = st.integer(6) != 0;
  std::string detail = st.text(7);
  if (!detail.empty()) s.detail = std::move(detail);
  if (auto kind = st.opt_text(8); kind && !blank(*kind)) s.kind = std::move(kind);
  std::string stage = st.text(9);
  s.text_stage = blank(stage) ? std::string(kDefaultTextStage) : std::move(stage);
  if (auto via = st.opt_text(10); via && !blank(*via)) s.finalize_via = std::move(via);
  if (std::string note = st.text(11); !blank(note)) s.annotation = std::move(note);
  s.frozen = st.integer(12) != 0;
  return s;
}

std::string ensure_segment_uid(const std::optional<std::string>& uid) {
  if (uid) {
    const auto t = text::trim(*uid);
    if (!t.empty()) return std::string(t);
  }
  return new_uuid_v4();
}

}  // namespace velto::projects

namespace velto::core::jr {

namespace {

const Json* find_member(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

template <typename T>
T required(const Json& obj, std::string_view key) {
  const Json* v = find_member(obj, key);
  if (v == nullptr) throw ReadError(fmt::format("missing field `{}`", key));
  return read<T>(*v);
}

template <typename T>
void optional_into(const Json& obj, std::string_view key, T& out) {
  if (const Json* v = find_member(obj, key)) out = read<T>(*v);
}

}  // namespace

projects::SegmentDto Reader<projects::SegmentDto>::read(const Json& v) {
  if (!v.is_object()) invalid_type(v, "struct SegmentDto");
  projects::SegmentDto s;
  // Field order of the record; a missing required field is reported in that order.
  optional_into(v, "uid", s.uid);
  s.idx = required<std::int32_t>(v, "idx");
  s.start_sec = required<double>(v, "start_sec");
  s.end_sec = required<double>(v, "end_sec");
  s.text = required<std::string>(v, "text");
  optional_into(v, "confidence", s.confidence);
  optional_into(v, "low_confidence", s.low_confidence);
  optional_into(v, "detail", s.detail);
  optional_into(v, "kind", s.kind);
  optional_into(v, "text_stage", s.text_stage);
  optional_into(v, "finalize_via", s.finalize_via);
  optional_into(v, "annotation", s.annotation);
  optional_into(v, "frozen", s.frozen);
  return s;
}

}  // namespace velto::core::jr
