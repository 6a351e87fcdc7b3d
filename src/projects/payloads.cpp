/*
 * Writes the JSON texts and objects that the descriptor tables in the header do not cover, or that
 * are written directly for speed. The edit-log detail and the import outcome choose their keys by
 * the variant form held. The file detail and the content hits are appended to one string piece by
 * piece, so their keys and order have to be kept equal to the tables by hand.
 */
#include "projects/payloads.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

namespace velto::projects {

namespace {

// JSON has no notation for NaN or infinity, so these become null like an absent value.
OJson float_or_null(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? OJson(*v) : OJson(nullptr);
}

template <typename T>
OJson opt_or_null(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

// Leaves the key out when there is no value, whereas opt_or_null keeps the key and writes null.
template <typename T>
void put_if(OJson& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

}  // namespace

std::string_view EditLogDetail::op() const {
  // Derived from the form held, so the word and the document's other keys cannot disagree.
  return std::holds_alternative<Save>(form) ? "save_segments" : "restore_from_edit_log";
}

std::string file_detail_json_text(const FileDetail& v) {
  return file_detail_json_text(v, [&v](std::string& out) { append_segments_json(out, v.segments); });
}

// The callback must append one complete JSON array, "[]" when there are no segments; it is called
// once, between the key and the time stamps, and anything else it writes breaks the document.
std::string file_detail_json_text(const FileDetail& v, const std::function<void(std::string&)>& append_segments) {
  std::string out;
  out += "{\"id\":";
  out += to_compact(OJson(v.id));
  out += ",\"project_id\":";
  out += to_compact(OJson(v.project_id));
  out += ",\"name\":";
  out += to_compact(OJson(v.name));
  out += ",\"file_type\":";
  out += to_compact(OJson(v.file_type));
  out += ",\"audio_path\":";
  out += to_compact(opt_or_null(v.audio_path));
  out += ",\"duration_sec\":";
  out += to_compact(float_or_null(v.duration_sec));
  out += ",\"segments\":";
  append_segments(out);
  // In a fmt pattern "}}" stands for one literal brace, so the last three braces are the end of a
  // placeholder and the end of the object.
  out += fmt::format(",\"created_at_ms\":{},\"updated_at_ms\":{}}}", v.created_at_ms, v.updated_at_ms);
  return out;
}

OJson to_json(const EditLogDetail& v) {
  OJson j = OJson::object();
  j["op"] = v.op();
  j["file_id"] = v.file_id;
  if (const auto* restore = std::get_if<EditLogDetail::Restore>(&v.form)) {
    // A restore has this key ahead of count, while a save starts with count and puts its
    // correction pairs after the text changes.
    j["source_edit_log_id"] = restore->source_edit_log_id;
    j["count"] = v.count;
    j["at_ms"] = v.at_ms;
    put_if(j, "source_summary", restore->source_summary);
    if (!v.text_changes.empty()) j["text_changes"] = to_json(v.text_changes);
  } else {
    const auto& save = std::get<EditLogDetail::Save>(v.form);
    j["count"] = v.count;
    j["at_ms"] = v.at_ms;
    if (!v.text_changes.empty()) j["text_changes"] = to_json(v.text_changes);
    if (!save.correction_pairs.empty()) j["correction_pairs"] = to_json(save.correction_pairs);
  }
  put_if(j, "summary", v.summary);
  return j;
}

std::string to_json_text(const std::vector<WelcomeContentSearchHit>& hits) {
  std::string out = "[";
  for (const auto& v : hits) {
    // The text starts as "[", length 1, so a greater length means a hit has been written and a
    // comma is due. No hits give "[]".
    if (out.size() > 1) out += ',';
    out += "{\"project_id\":";
    append_json_string(out, v.project_id);
    out += ",\"project_name\":";
    append_json_string(out, v.project_name);
    out += ",\"file_id\":";
    append_json_string(out, v.file_id);
    out += ",\"file_name\":";
    append_json_string(out, v.file_name);
    // The doubles go through format_double rather than fmt's own formatting, as the text has to
    // equal what to_json would give.
    fmt::format_to(std::back_inserter(out), ",\"segment_idx\":{},\"start_sec\":{},\"end_sec\":{},\"snippet\":",
                   v.segment_idx, format_double(v.start_sec), format_double(v.end_sec));
    append_json_string(out, v.snippet);
    fmt::format_to(std::back_inserter(out), ",\"char_start\":{},\"char_end\":{}}}", v.char_start, v.char_end);
  }
  out += ']';
  return out;
}

OJson to_json(const TranscriptImportOutcome& v) {
  OJson j = OJson::object();
  if (const auto* a = std::get_if<TranscriptImportOutcome::Attached>(&v.outcome)) {
    j["outcome"] = "attached";
    j["project"] = to_json(a->project);
    j["file_id"] = a->file_id;
  } else if (const auto* c = std::get_if<TranscriptImportOutcome::CreatedText>(&v.outcome)) {
    j["outcome"] = "created_text";
    j["project"] = to_json(c->project);
    j["file_id"] = c->file_id;
  } else {
    // The last of the three alternatives. A form added to the variant without a branch here would
    // make std::get throw std::bad_variant_access.
    const auto& n = std::get<TranscriptImportOutcome::NeedTarget>(v.outcome);
    j["outcome"] = "need_target";
    j["candidates"] = to_json(n.candidates);
    j["transcript_stem"] = n.transcript_stem;
  }
  return j;
}

}  // namespace velto::projects
