#pragma once
// Records the front end receives for projects, files, edit-log rows, search
// hits and the results of imports and file placement, with their JSON
// writers (keys in declared order; optional values null or left out as
// each record says; NaN and infinities written as null).
#include "core/json.h"
#include "core/json_reader.h"
#include "lexicon/correction_requests.h"
#include "projects/segment.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velto::projects {

struct ProjectSummary {
  std::string id;
  std::string name;
  std::int64_t file_count = 0;
  std::int64_t updated_at_ms = 0;
};

struct FileSummary {
  std::string id;
  std::string name;
  std::string file_type;
  std::int64_t updated_at_ms = 0;
  std::optional<double> duration_sec;
  std::int64_t segment_count = 0;
  std::int64_t draft_count = 0;
  std::int64_t first_proof_count = 0;
  std::int64_t finalized_count = 0;
  std::optional<std::int64_t> import_source_size;
  bool media_missing = false;
};

struct RawProjectDetail {
  std::string id;
  std::string name;
  std::vector<FileSummary> files;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  std::optional<std::string> narrator;
  std::optional<std::string> recorded_at;
  std::optional<std::string> location;
  std::optional<std::string> subject;
  std::optional<std::string> transcriber;
};

struct FileDetail {
  std::string id;
  std::string project_id;
  std::string name;
  std::string file_type;
  std::optional<std::string> audio_path;
  std::optional<double> duration_sec;
  std::vector<SegmentDto> segments;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
};

struct EditLogEntryDto {
  std::int64_t id = 0;
  std::string project_id;
  std::int64_t at_ms = 0;
  std::string kind;
  std::string detail;
  bool has_snapshot = false;
};

struct EditLogTextChange {
  std::int32_t segment_idx = 0;
  std::string uid;
  std::string before;
  std::string after;
  bool operator==(const EditLogTextChange&) const = default;
};

struct EditLogCorrectionPair {
  std::string before;
  std::string after;
  bool operator==(const EditLogCorrectionPair&) const = default;
};

// The detail document of a save ("save_segments") or a restore
// ("restore_from_edit_log"); optional keys are left out when empty.
struct EditLogDetail {
  struct Save {
    std::vector<EditLogCorrectionPair> correction_pairs;
  };
  struct Restore {
    std::int64_t source_edit_log_id = 0;
    std::optional<std::string> source_summary;
  };
  std::string file_id;
  std::uint64_t count = 0;
  std::int64_t at_ms = 0;
  std::vector<EditLogTextChange> text_changes;
  std::optional<std::string> summary;
  std::variant<Save, Restore> form;

  std::string_view op() const;
};

struct WelcomeFileSearchHit {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int64_t updated_at_ms = 0;
  std::string matched_field;
};

struct WelcomeContentSearchHit {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int32_t segment_idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string snippet;
  std::uint64_t char_start = 0;
  std::uint64_t char_end = 0;
};

struct TranscriptImportOutcome {
  struct Attached {
    RawProjectDetail project;
    std::string file_id;
  };
  struct CreatedText {
    RawProjectDetail project;
    std::string file_id;
  };
  struct NeedTarget {
    std::vector<FileSummary> candidates;
    std::string transcript_stem;
  };
  std::variant<Attached, CreatedText, NeedTarget> outcome;
};

struct ImportDuplicateFileMatch {
  std::string file_id;
  std::string file_name;
};

struct ImportDuplicateCheck {
  std::vector<ImportDuplicateFileMatch> by_source_path;
  std::vector<ImportDuplicateFileMatch> by_content_hash;
};

struct FilePlacementResult {
  std::string file_id;
  std::string final_name;
  bool renamed = false;
};

// Arguments of the segment save that feed the correction memory; their
// readers come with the records.
using lexicon::CorrectionExplicitPairDto;
using lexicon::CorrectionLearnBaselineTextDto;

OJson to_json(const ProjectSummary& v);
OJson to_json(const FileSummary& v);
OJson to_json(const RawProjectDetail& v);
OJson to_json(const FileDetail& v);
OJson to_json(const EditLogEntryDto& v);
OJson to_json(const EditLogTextChange& v);
OJson to_json(const EditLogCorrectionPair& v);
OJson to_json(const EditLogDetail& v);
OJson to_json(const WelcomeFileSearchHit& v);
OJson to_json(const WelcomeContentSearchHit& v);
// The list written straight to compact text, as to_json would give it: the
// search answers while the user types.
std::string to_json_text(const std::vector<WelcomeContentSearchHit>& hits);
OJson to_json(const TranscriptImportOutcome& v);
OJson to_json(const ImportDuplicateFileMatch& v);
OJson to_json(const ImportDuplicateCheck& v);
OJson to_json(const FilePlacementResult& v);

template <typename T>
OJson to_json(const std::vector<T>& list) {
  OJson arr = OJson::array();
  for (const auto& v : list) arr.push_back(to_json(v));
  return arr;
}

// Compact text of a FileDetail, written directly (the editor's large reply).
std::string file_detail_json_text(const FileDetail& v);
// The same with the segments array written by `append_segments` (a reply
// streamed from the rows; `v.segments` is not read).
std::string file_detail_json_text(const FileDetail& v, const std::function<void(std::string&)>& append_segments);

}  // namespace velto::projects

namespace velto::core::jr {
template <>
struct Reader<projects::FileDetail> {
  static projects::FileDetail read(const Json& v);
};
}  // namespace velto::core::jr
