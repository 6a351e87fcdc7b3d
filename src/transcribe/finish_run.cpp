/*
 * Turns the reply of a finished run into stored segments and the outcome shown to the caller. The
 * reply is normalised for online engines and checked for an error, its warnings are merged, and
 * its segments are taken from the companion record or parsed from the JSON. They are then
 * repaired, filtered, written to a recovery file and saved. Up to the save a failure ends the run,
 * except for correction hints, which may fail with a log line. After the save no step may turn the
 * run into a failure.
 */
#include "transcribe/finish_run.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/time.h"
#include "lexicon/hotwords.h"
#include "projects/queries.h"
#include "projects/save_segments.h"
#include "projects/segment_timing.h"
#include "stt/segment_normalize.h"
#include "speech/failure_codes.h"
#include "transcribe/local_reply.h"
#include "transcribe/online_engines.h"

#include <fmt/format.h>

namespace velto::transcribe {

namespace fs = std::filesystem;

namespace {

// The pointer refers into obj and lasts as long as that value does. A member that is present but
// null gives a non-null pointer, so callers check the type or is_null themselves.
const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// ["a", "b"]
std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += Json(items[i]).dump();
  }
  return out + "]";
}

void log(const core::AppState& st, std::string_view line) { core::append_desktop_log(st.app_data_root, line); }

// Edits the reply in place. Rebuilding from timed words comes first so that normalisation works on
// the rebuilt segments. The notes it returns go into the reply's own warnings, where
// finish_transcribe_run collects them with the rest; a missing or non-array warnings member is
// replaced by an array.
void normalise_online_reply(const core::AppState& st, Json& reply, std::optional<double> duration) {
  const std::string engine = string_member(reply, "engine").value_or("");
  if (const auto rebuilt = stt::online_segments_from_timed_words(reply, engine); rebuilt.replaced) {
    log(st, fmt::format("INFO transcribe online_segment_refine segments={}", rebuilt.segments));
  }
  auto extra = stt::online_segments_normalize(reply, duration, stt::default_word_axis_options());
  if (extra.empty()) return;
  log(st, "INFO transcribe online_segment_normalize " + debug_list(extra));
  if (!reply.is_object()) return;
  Json& warnings = reply["warnings"];
  if (!warnings.is_array()) warnings = Json::array();
  for (auto& w : extra) warnings.push_back(std::move(w));
}

// A string member "message" wins, then an error that is itself a string, then the whole value as
// compact JSON. So {"message":5} is shown as that object, because its message is not a string.
std::string error_reply_message(const Json& error) {
  if (auto m = string_member(error, "message")) return *m;
  if (error.is_string()) return error.get<std::string>();
  return to_compact(error);
}

std::expected<projects::FileDetail, std::string> reload_file(const core::AppState& st, std::string_view file_id) {
  auto conn = core::get_pooled_connection(st);
  if (!conn) return std::unexpected(conn.error());
  return projects::load_file_detail(**conn, file_id);
}

std::expected<void, std::string> write_recovery_file(const fs::path& path, std::string_view file_id,
                                                     std::string_view project_id,
                                                     const std::vector<projects::SegmentDto>& segments) {
  OJson doc = OJson::object();
  doc["file_id"] = file_id;
  doc["kind"] = "transcribe_segments_recovery";
  doc["project_id"] = project_id;
  doc["saved_at_ms"] = velto::now_ms();
  OJson list = OJson::array();
  for (const auto& s : segments) list.push_back(projects::to_json(s));
  doc["segments"] = std::move(list);
  if (auto w = core::write_file_atomic(path, to_indented(doc)); !w) {
    return std::unexpected("无法写入转写恢复文件: " + core::io_error_text(w.error()));
  }
  return {};
}

}  // namespace

// Characters outside letters, digits, underscore and hyphen are dropped, so the id cannot add a
// directory to the path: "a/../b" gives transcribe_recovery_ab.json. The name depends on the file
// id alone, so a later run of the same file writes to the same path.
fs::path transcribe_recovery_path(const fs::path& data_root, std::string_view file_id) {
  std::string safe;
  for (char c : file_id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      safe.push_back(c);
    }
  }
  return data_root / "logs" / ("transcribe_recovery_" + safe + ".json");
}

// Takes the input by value because it is used up on the way: vocabulary warnings and companion
// segments are moved out, and in.state must not be null.
std::expected<RunTranscribeOutcome, std::string> finish_transcribe_run(FinishRunInput in) {
  const core::AppState& st = *in.state;
  Json& reply = in.reply;

  if (in.mode == FinishMode::kOnline) normalise_online_reply(st, reply, in.duration_sec);
  if (in.mode != FinishMode::kAsyncFinalize) {
    log(st, "INFO transcribe_stage=parse");
    // An explicit "error": null counts as no error. The async finalise mode does not make this
    // check.
    if (const Json* error = member(reply, "error"); error && !error->is_null()) {
      const std::string message = error_reply_message(*error);
      const std::string code = string_member(*error, "code").value_or("unknown");
      log(st, fmt::format("ERROR transcribe asr_payload code={} {}", code, message));
      return std::unexpected(speech::local_asr_error_reply_text(code, message));
    }
  }

  RunTranscribeOutcome outcome;
  outcome.engine = string_member(reply, "engine").value_or("");
  std::vector<std::string> reply_warnings;
  if (const Json* w = member(reply, "warnings"); w && w->is_array()) {
    for (const auto& item : *w) {
      // Items that are not strings are dropped without failing the run.
      if (item.is_string()) reply_warnings.push_back(item.get<std::string>());
    }
  }
  const auto mode = string_member(reply, "segmentation_mode");
  std::optional<std::string> note;
  // The limit is exclusive: 1800.0 seconds adds no note, 1800.5 does.
  if (in.duration_sec && *in.duration_sec > 1800.0) note = std::string(kLongAudioNote);
  auto warnings = merge_transcribe_warnings(std::move(reply_warnings), std::move(in.vocabulary_warnings),
                                            in.hotwords_truncated, note, mode);
  if (mode == "transcribe_windowed") log(st, "INFO transcribe_windowed_path");
  if (in.timeline) speech::timeline_windows_from_warnings(*in.timeline, warnings);
  if (in.mode != FinishMode::kAsyncFinalize) {
    for (const auto& w : warnings) {
      if (w.starts_with("transcribe_windowed:")) {
        log(st, "INFO transcribe " + w);
        break;
      }
    }
  }

  const Json* items = member(reply, "segments");
  // With a companion record the JSON's own segments member is not consulted. An empty array still
  // counts as present and leads to a successful run with zero segments; a missing one is an error.
  const bool has_segments = in.companion ? in.companion->segments.has_value() : items && items->is_array();
  if (!has_segments) return std::unexpected("响应缺少 segments 数组");

  // Loaded before the segments are touched: an unreadable file record ends the run here, and its
  // project_id is needed for the recovery file.
  auto file = reload_file(st, in.file_id);
  if (!file) return std::unexpected(file.error());

  std::vector<projects::SegmentDto> segments;
  if (in.companion) {
    // The list is incomplete when this is set, so it must be tested before the segments are moved
    // out.
    if (in.companion->segments_error) return std::unexpected(*in.companion->segments_error);
    segments = std::move(*in.companion->segments);
    in.companion.reset();
  } else {
    auto parsed = parse_local_asr_segments(*items);
    if (!parsed) return std::unexpected(parsed.error());
    segments = std::move(*parsed);
  }
  if (segments.empty()) log(st, "INFO transcribe zero_segments_ok");
  projects::repair_segment_overlaps(segments);
  // Positions are given anew after the overlap repair, so three segments get 0, 1, 2 whatever idx
  // they had before.
  for (std::size_t i = 0; i < segments.size(); ++i) segments[i].idx = static_cast<std::int32_t>(i);
  auto filtered = projects::filter_dominant_spans(std::move(segments), in.duration_sec, true);
  segments = std::move(filtered.kept);
  if (filtered.removed > 0) {
    // Added after the merge above, so the count ends up behind the merged warnings, for instance
    // "segments_dominant_span_filtered:2".
    warnings.push_back(fmt::format("segments_dominant_span_filtered:{}", filtered.removed));
    log(st, fmt::format("INFO transcribe filtered dominant spans removed={} file_id={}", filtered.removed, in.file_id));
  }

  // Hints are optional: a failed connection or query is logged and the save goes ahead. They are
  // looked up for the filtered texts, and conn goes out of scope before the save begins.
  if (auto conn = core::get_pooled_connection(st); !conn) {
    log(st, fmt::format("WARN transcribe correction hints open_db failed file_id={} err={}", in.file_id, conn.error()));
  } else {
    std::vector<std::string> texts;
    texts.reserve(segments.size());
    for (const auto& s : segments) texts.push_back(s.text);
    if (auto hints = lexicon::load_correction_hints(**conn, texts); !hints) {
      log(st, fmt::format("WARN transcribe correction hints collect failed file_id={}", in.file_id));
    } else {
      for (auto& h : *hints) warnings.push_back(std::move(h));
    }
  }

  if (in.timeline) speech::timeline_begin_stage(*in.timeline, speech::kStageSave);
  log(st, "INFO transcribe_stage=save");
  const fs::path recovery = transcribe_recovery_path(st.app_data_root, in.file_id);
  std::error_code ec;
  fs::create_directories(recovery.parent_path(), ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  // The recovery file has to be written before the save, which takes the segments by move. If it
  // cannot be written, the run stops with nothing saved.
  if (auto w = write_recovery_file(recovery, in.file_id, file->project_id, segments); !w) {
    return std::unexpected(w.error());
  }

  // A run's save passes no correction pairs and counts no hits: the
  // correction memory learns only from the editor's saves.
  if (auto saved = projects::save_segments(st, in.file_id, std::move(segments), projects::SaveSegmentsEdit{}); !saved) {
    log(st, "ERROR transcribe_save_failed recovery=" + recovery.string());
    // The recovery file is left in place on this path, and the returned text names it so that the
    // segments can still be found.
    std::string text = fmt::format("{}（未落库语段已写入 {}）", saved.error(), recovery.string());
    if (in.timeline) speech::timeline_fail_stage(*in.timeline, speech::kStageSave, "save_failed", text);
    return std::unexpected(std::move(text));
  }
  // The result in ec is not looked at, since a recovery file that stays behind must not fail a run
  // whose segments are stored.
  fs::remove(recovery, ec);

  // Committed: from here on the run has succeeded, whatever happens.
  outcome.warnings = std::move(warnings);
  // A failed reload is logged and leaves outcome.detail as it was, while an exception, from the
  // reload or from to_json, sets it to an empty object. Both still return the outcome with its
  // warnings.
  try {
    auto after = reload_file(st, in.file_id);
    if (after) {
      outcome.detail = projects::to_json(*after);
    } else {
      log(st, "WARN transcribe detail_after_save_unavailable err=" + after.error());
    }
  } catch (const std::exception& e) {
    outcome.detail = OJson::object();
    log(st, std::string("WARN transcribe detail_after_save_unavailable err=") + e.what());
  }
  return outcome;
}

}  // namespace velto::transcribe
