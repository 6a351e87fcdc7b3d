#include "projects/payloads.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

namespace velto::projects {

namespace {

OJson float_or_null(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? OJson(*v) : OJson(nullptr);
}

template <typename T>
OJson opt_or_null(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

template <typename T>
void put_if(OJson& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

}  // namespace

std::string_view EditLogDetail::op() const {
  return std::holds_alternative<Save>(form) ? "save_segments" : "restore_from_edit_log";
}

OJson to_json(const ProjectSummary& v) {
  OJson j = OJson::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["file_count"] = v.file_count;
  j["updated_at_ms"] = v.updated_at_ms;
  return j;
}

OJson to_json(const FileSummary& v) {
  OJson j = OJson::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["file_type"] = v.file_type;
  j["updated_at_ms"] = v.updated_at_ms;
  j["duration_sec"] = float_or_null(v.duration_sec);
  j["segment_count"] = v.segment_count;
  j["draft_count"] = v.draft_count;
  j["first_proof_count"] = v.first_proof_count;
  j["finalized_count"] = v.finalized_count;
  j["import_source_size"] = opt_or_null(v.import_source_size);
  j["media_missing"] = v.media_missing;
  return j;
}

OJson to_json(const RawProjectDetail& v) {
  OJson j = OJson::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["files"] = to_json(v.files);
  j["created_at_ms"] = v.created_at_ms;
  j["updated_at_ms"] = v.updated_at_ms;
  put_if(j, "narrator", v.narrator);
  put_if(j, "recorded_at", v.recorded_at);
  put_if(j, "location", v.location);
  put_if(j, "subject", v.subject);
  put_if(j, "transcriber", v.transcriber);
  return j;
}

OJson to_json(const FileDetail& v) {
  OJson j = OJson::object();
  j["id"] = v.id;
  j["project_id"] = v.project_id;
  j["name"] = v.name;
  j["file_type"] = v.file_type;
  j["audio_path"] = opt_or_null(v.audio_path);
  j["duration_sec"] = float_or_null(v.duration_sec);
  j["segments"] = to_json(v.segments);
  j["created_at_ms"] = v.created_at_ms;
  j["updated_at_ms"] = v.updated_at_ms;
  return j;
}

std::string file_detail_json_text(const FileDetail& v) {
  return file_detail_json_text(v, [&v](std::string& out) { append_segments_json(out, v.segments); });
}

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
  out += fmt::format(",\"created_at_ms\":{},\"updated_at_ms\":{}}}", v.created_at_ms, v.updated_at_ms);
  return out;
}

OJson to_json(const EditLogEntryDto& v) {
  OJson j = OJson::object();
  j["id"] = v.id;
  j["project_id"] = v.project_id;
  j["at_ms"] = v.at_ms;
  j["kind"] = v.kind;
  j["detail"] = v.detail;
  j["has_snapshot"] = v.has_snapshot;
  return j;
}

OJson to_json(const EditLogTextChange& v) {
  OJson j = OJson::object();
  j["segment_idx"] = v.segment_idx;
  j["uid"] = v.uid;
  j["before"] = v.before;
  j["after"] = v.after;
  return j;
}

OJson to_json(const EditLogCorrectionPair& v) {
  OJson j = OJson::object();
  j["before"] = v.before;
  j["after"] = v.after;
  return j;
}

OJson to_json(const EditLogDetail& v) {
  OJson j = OJson::object();
  j["op"] = v.op();
  j["file_id"] = v.file_id;
  if (const auto* restore = std::get_if<EditLogDetail::Restore>(&v.form)) {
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

OJson to_json(const WelcomeFileSearchHit& v) {
  OJson j = OJson::object();
  j["project_id"] = v.project_id;
  j["project_name"] = v.project_name;
  j["file_id"] = v.file_id;
  j["file_name"] = v.file_name;
  j["updated_at_ms"] = v.updated_at_ms;
  j["matched_field"] = v.matched_field;
  return j;
}

OJson to_json(const WelcomeContentSearchHit& v) {
  OJson j = OJson::object();
  j["project_id"] = v.project_id;
  j["project_name"] = v.project_name;
  j["file_id"] = v.file_id;
  j["file_name"] = v.file_name;
  j["segment_idx"] = v.segment_idx;
  j["start_sec"] = float_or_null(v.start_sec);
  j["end_sec"] = float_or_null(v.end_sec);
  j["snippet"] = v.snippet;
  j["char_start"] = v.char_start;
  j["char_end"] = v.char_end;
  return j;
}

std::string to_json_text(const std::vector<WelcomeContentSearchHit>& hits) {
  std::string out = "[";
  for (const auto& v : hits) {
    if (out.size() > 1) out += ',';
    out += "{\"project_id\":";
    append_json_string(out, v.project_id);
    out += ",\"project_name\":";
    append_json_string(out, v.project_name);
    out += ",\"file_id\":";
    append_json_string(out, v.file_id);
    out += ",\"file_name\":";
    append_json_string(out, v.file_name);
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
    const auto& n = std::get<TranscriptImportOutcome::NeedTarget>(v.outcome);
    j["outcome"] = "need_target";
    j["candidates"] = to_json(n.candidates);
    j["transcript_stem"] = n.transcript_stem;
  }
  return j;
}

OJson to_json(const ImportDuplicateFileMatch& v) {
  OJson j = OJson::object();
  j["fileId"] = v.file_id;
  j["fileName"] = v.file_name;
  return j;
}

OJson to_json(const ImportDuplicateCheck& v) {
  OJson j = OJson::object();
  j["bySourcePath"] = to_json(v.by_source_path);
  j["byContentHash"] = to_json(v.by_content_hash);
  return j;
}

OJson to_json(const FilePlacementResult& v) {
  OJson j = OJson::object();
  j["fileId"] = v.file_id;
  j["finalName"] = v.final_name;
  j["renamed"] = v.renamed;
  return j;
}

}  // namespace velto::projects

namespace velto::core::jr {

projects::FileDetail Reader<projects::FileDetail>::read(const Json& v) {
  if (!v.is_object()) invalid_type(v, "struct FileDetail");
  auto field = [&v](std::string_view key) -> const Json& {
    auto it = v.find(key);
    if (it == v.end()) throw ReadError(fmt::format("missing field `{}`", key));
    return *it;
  };
  projects::FileDetail d;
  d.id = jr::read<std::string>(field("id"));
  d.project_id = jr::read<std::string>(field("project_id"));
  d.name = jr::read<std::string>(field("name"));
  d.file_type = jr::read<std::string>(field("file_type"));
  d.audio_path = jr::read<std::optional<std::string>>(field("audio_path"));
  d.duration_sec = jr::read<std::optional<double>>(field("duration_sec"));
  d.segments = jr::read<std::vector<projects::SegmentDto>>(field("segments"));
  d.created_at_ms = jr::read<std::int64_t>(field("created_at_ms"));
  d.updated_at_ms = jr::read<std::int64_t>(field("updated_at_ms"));
  return d;
}

}  // namespace velto::core::jr
