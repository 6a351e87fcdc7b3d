/*
 * Defines plain records, most with a json_struct table beside them that ties each member to its
 * JSON key at compile time. The generic to_json works from those tables, while records whose shape
 * depends on a variant have their own overloads. Database and import code fills the records, and
 * nothing here checks their values. A new member reaches the front end only once its table, and
 * any hand-written writer of the same record, names it too.
 */
#pragma once
// Records the front end receives for projects, files, edit-log rows, search
// hits and the results of imports and file placement, with their JSON
// forms (keys in table order; optional values null or left out as each
// record says; NaN and infinities written as null).
#include "core/json.h"
#include "core/json_struct.h"
#include "lexicon/correction_requests.h"
#include "projects/segment.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velto::projects {

// Records below are written through their descriptor tables.
using core::jr::to_json;

// The numbers start at zero, so a record filled only in part still holds defined values.
struct ProjectSummary {
  std::string id;
  std::string name;
  std::int64_t file_count = 0;
  std::int64_t updated_at_ms = 0;
};
// The Tag argument carries no data and only selects the overload; since it names a type of this
// namespace, argument-dependent lookup can find the function. The member can be renamed freely,
// but the quoted key is what the front end reads.
constexpr auto json_struct(core::jr::Tag<ProjectSummary>) {
  using S = ProjectSummary;
  namespace jr = core::jr;
  return jr::describe<S>("ProjectSummary", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
                         jr::required<&S::name>("name"), jr::required<&S::file_count>("file_count"),
                         jr::required<&S::updated_at_ms>("updated_at_ms"));
}

// One file in a project's list, with the segments given as counts only; FileDetail carries the
// segments themselves.
struct FileSummary {
  std::string id;
  std::string name;
  std::string file_type;
  std::int64_t updated_at_ms = 0;
  // Empty is distinct from 0 here: an unknown duration is not a recording of no length.
  std::optional<double> duration_sec;
  std::int64_t segment_count = 0;
  std::int64_t draft_count = 0;
  std::int64_t first_proof_count = 0;
  std::int64_t finalized_count = 0;
  std::optional<std::int64_t> import_source_size;
  bool media_missing = false;
};
// The two optional entries are not marked omit_when_absent, unlike those of RawProjectDetail, so
// an empty duration or size goes out as null and the key stays.
constexpr auto json_struct(core::jr::Tag<FileSummary>) {
  using S = FileSummary;
  namespace jr = core::jr;
  return jr::describe<S>(
      "FileSummary", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"), jr::required<&S::name>("name"),
      jr::required<&S::file_type>("file_type"), jr::required<&S::updated_at_ms>("updated_at_ms"),
      jr::optional<&S::duration_sec>("duration_sec"), jr::required<&S::segment_count>("segment_count"),
      jr::required<&S::draft_count>("draft_count"), jr::required<&S::first_proof_count>("first_proof_count"),
      jr::required<&S::finalized_count>("finalized_count"), jr::optional<&S::import_source_size>("import_source_size"),
      jr::required<&S::media_missing>("media_missing"));
}

// A project with its file list. The five descriptive texts at the end are optional, so a text that
// was never set can be told from an empty one.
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
// omit_when_absent drops the key altogether, so a project without a narrator has no "narrator" key
// rather than a null. A reader must test for the key and not for null.
constexpr auto json_struct(core::jr::Tag<RawProjectDetail>) {
  using S = RawProjectDetail;
  namespace jr = core::jr;
  return jr::describe<S>(
      "RawProjectDetail", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"), jr::required<&S::name>("name"),
      jr::required<&S::files>("files"), jr::required<&S::created_at_ms>("created_at_ms"),
      jr::required<&S::updated_at_ms>("updated_at_ms"), jr::optional<&S::narrator>("narrator").omit_when_absent(),
      jr::optional<&S::recorded_at>("recorded_at").omit_when_absent(),
      jr::optional<&S::location>("location").omit_when_absent(),
      jr::optional<&S::subject>("subject").omit_when_absent(),
      jr::optional<&S::transcriber>("transcriber").omit_when_absent());
}

// One file with all its segments. As the list can be long, replies can go through
// file_detail_json_text, which does not build a JSON tree for it.
struct FileDetail {
  std::string id;
  std::string project_id;
  std::string name;
  std::string file_type;
  std::optional<std::string> audio_path;
  std::optional<double> duration_sec;
  // May be left empty when the reply is streamed through the callback form of
  // file_detail_json_text, which does not read it.
  std::vector<SegmentDto> segments;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
};
// audio_path and duration_sec are required keys although their members are optional: the key is
// there and the value may be null. file_detail_json_text repeats this order by hand, so a key
// added or moved here has to be changed there too.
constexpr auto json_struct(core::jr::Tag<FileDetail>) {
  using S = FileDetail;
  namespace jr = core::jr;
  return jr::describe<S>("FileDetail", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
                         jr::required<&S::project_id>("project_id"), jr::required<&S::name>("name"),
                         jr::required<&S::file_type>("file_type"), jr::required<&S::audio_path>("audio_path"),
                         jr::required<&S::duration_sec>("duration_sec"), jr::required<&S::segments>("segments"),
                         jr::required<&S::created_at_ms>("created_at_ms"),
                         jr::required<&S::updated_at_ms>("updated_at_ms"));
}

// One row of the edit log as listed. detail is a string and therefore goes out as a quoted JSON
// string, not as a nested object.
struct EditLogEntryDto {
  std::int64_t id = 0;
  std::string project_id;
  std::int64_t at_ms = 0;
  std::string kind;
  std::string detail;
  bool has_snapshot = false;
};
constexpr auto json_struct(core::jr::Tag<EditLogEntryDto>) {
  using S = EditLogEntryDto;
  namespace jr = core::jr;
  return jr::describe<S>("EditLogEntryDto", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
                         jr::required<&S::project_id>("project_id"), jr::required<&S::at_ms>("at_ms"),
                         jr::required<&S::kind>("kind"), jr::required<&S::detail>("detail"),
                         jr::required<&S::has_snapshot>("has_snapshot"));
}

// One segment's text before and after an edit. Equality compares all four members, so the same
// edit on another segment index or uid counts as different.
struct EditLogTextChange {
  std::int32_t segment_idx = 0;
  std::string uid;
  std::string before;
  std::string after;
  bool operator==(const EditLogTextChange&) const = default;
};
constexpr auto json_struct(core::jr::Tag<EditLogTextChange>) {
  using S = EditLogTextChange;
  namespace jr = core::jr;
  return jr::describe<S>("EditLogTextChange", jr::UnknownKeys::kIgnore, jr::required<&S::segment_idx>("segment_idx"),
                         jr::required<&S::uid>("uid"), jr::required<&S::before>("before"),
                         jr::required<&S::after>("after"));
}

// A before and after pair tied to no segment, so equal replacements made in different segments
// compare equal.
struct EditLogCorrectionPair {
  std::string before;
  std::string after;
  bool operator==(const EditLogCorrectionPair&) const = default;
};
constexpr auto json_struct(core::jr::Tag<EditLogCorrectionPair>) {
  using S = EditLogCorrectionPair;
  namespace jr = core::jr;
  return jr::describe<S>("EditLogCorrectionPair", jr::UnknownKeys::kIgnore, jr::required<&S::before>("before"),
                         jr::required<&S::after>("after"));
}

// The detail document of a save ("save_segments") or a restore
// ("restore_from_edit_log"); optional keys are left out when empty.
struct EditLogDetail {
  // An empty list leaves the correction_pairs key out of the document instead of writing an empty
  // array.
  struct Save {
    std::vector<EditLogCorrectionPair> correction_pairs;
  };
  // The log row that was restored from. Its id is written even when it is 0, its summary only when
  // there is one.
  struct Restore {
    std::int64_t source_edit_log_id = 0;
    std::optional<std::string> source_summary;
  };
  // The members from here to summary are shared by both forms; what belongs to one form alone
  // lives in the variant, so a save cannot carry a source row.
  std::string file_id;
  std::uint64_t count = 0;
  std::int64_t at_ms = 0;
  std::vector<EditLogTextChange> text_changes;
  std::optional<std::string> summary;
  // Save comes first and is thus the default: a detail whose form is never assigned reports itself
  // as "save_segments".
  std::variant<Save, Restore> form;

  std::string_view op() const;
};

// A hit on a file, without segment data; hits inside the text use WelcomeContentSearchHit.
struct WelcomeFileSearchHit {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int64_t updated_at_ms = 0;
  std::string matched_field;
};
constexpr auto json_struct(core::jr::Tag<WelcomeFileSearchHit>) {
  using S = WelcomeFileSearchHit;
  namespace jr = core::jr;
  return jr::describe<S>("WelcomeFileSearchHit", jr::UnknownKeys::kIgnore, jr::required<&S::project_id>("project_id"),
                         jr::required<&S::project_name>("project_name"), jr::required<&S::file_id>("file_id"),
                         jr::required<&S::file_name>("file_name"), jr::required<&S::updated_at_ms>("updated_at_ms"),
                         jr::required<&S::matched_field>("matched_field"));
}

// A hit inside one segment's text. It repeats the project and file names so that a result line can
// be shown without a further query.
struct WelcomeContentSearchHit {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int32_t segment_idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string snippet;
  // Both bounds are unsigned, so a missing position cannot be expressed as a negative number.
  std::uint64_t char_start = 0;
  std::uint64_t char_end = 0;
};
// to_json_text writes these ten keys by hand in the same order. A change to this table has to be
// made there as well, or the two forms drift apart.
constexpr auto json_struct(core::jr::Tag<WelcomeContentSearchHit>) {
  using S = WelcomeContentSearchHit;
  namespace jr = core::jr;
  return jr::describe<S>("WelcomeContentSearchHit", jr::UnknownKeys::kIgnore,
                         jr::required<&S::project_id>("project_id"), jr::required<&S::project_name>("project_name"),
                         jr::required<&S::file_id>("file_id"), jr::required<&S::file_name>("file_name"),
                         jr::required<&S::segment_idx>("segment_idx"), jr::required<&S::start_sec>("start_sec"),
                         jr::required<&S::end_sec>("end_sec"), jr::required<&S::snippet>("snippet"),
                         jr::required<&S::char_start>("char_start"), jr::required<&S::char_end>("char_end"));
}

// Exactly one of three results. There is no descriptor table, because the keys differ from one
// form to the next; to_json adds an "outcome" word by which the reader tells them apart.
struct TranscriptImportOutcome {
  struct Attached {
    RawProjectDetail project;
    std::string file_id;
  };
  // Has the same members as Attached but stays a type of its own, since the type held is what
  // selects "created_text" over "attached".
  struct CreatedText {
    RawProjectDetail project;
    std::string file_id;
  };
  // Carries no project and no file id, only the files to choose from and the transcript's stem.
  struct NeedTarget {
    std::vector<FileSummary> candidates;
    std::string transcript_stem;
  };
  std::variant<Attached, CreatedText, NeedTarget> outcome;
};

// Built by position as {id, name} in the duplicate check. Both members are strings, so swapping
// them would still compile and silently exchange the two values.
struct ImportDuplicateFileMatch {
  std::string file_id;
  std::string file_name;
};
// The keys are camelCase here and in the two records below, unlike the snake_case of the records
// above; the front end depends on the exact spelling.
constexpr auto json_struct(core::jr::Tag<ImportDuplicateFileMatch>) {
  using S = ImportDuplicateFileMatch;
  namespace jr = core::jr;
  return jr::describe<S>("ImportDuplicateFileMatch", jr::UnknownKeys::kIgnore, jr::required<&S::file_id>("fileId"),
                         jr::required<&S::file_name>("fileName"));
}

// find_import_duplicates fills the second list only when no path matched, so at most one of the
// two has entries. Both empty means no duplicate was reported.
struct ImportDuplicateCheck {
  std::vector<ImportDuplicateFileMatch> by_source_path;
  std::vector<ImportDuplicateFileMatch> by_content_hash;
};
constexpr auto json_struct(core::jr::Tag<ImportDuplicateCheck>) {
  using S = ImportDuplicateCheck;
  namespace jr = core::jr;
  // Both keys are required, so an empty list goes out as an empty array and the reader need not
  // test for a missing key.
  return jr::describe<S>("ImportDuplicateCheck", jr::UnknownKeys::kIgnore,
                         jr::required<&S::by_source_path>("bySourcePath"),
                         jr::required<&S::by_content_hash>("byContentHash"));
}

// The success value of both copy_file_to_project and move_file_to_project, so one reader serves
// either command.
struct FilePlacementResult {
  std::string file_id;
  std::string final_name;
  bool renamed = false;
};
constexpr auto json_struct(core::jr::Tag<FilePlacementResult>) {
  using S = FilePlacementResult;
  namespace jr = core::jr;
  return jr::describe<S>("FilePlacementResult", jr::UnknownKeys::kIgnore, jr::required<&S::file_id>("fileId"),
                         jr::required<&S::final_name>("finalName"), jr::required<&S::renamed>("renamed"));
}

// Arguments of the segment save that feed the correction memory; their
// readers come with the records.
using lexicon::CorrectionExplicitPairDto;
using lexicon::CorrectionLearnBaselineTextDto;

// Written by hand, their shape depending on the form held: the two forms of
// the edit-log detail, the three outcomes of a transcript import.
OJson to_json(const EditLogDetail& v);
OJson to_json(const TranscriptImportOutcome& v);
// The list written straight to compact text, as to_json would give it: the
// search answers while the user types.
std::string to_json_text(const std::vector<WelcomeContentSearchHit>& hits);

// Compact text of a FileDetail, written directly (the editor's large reply).
std::string file_detail_json_text(const FileDetail& v);
// The same with the segments array written by `append_segments` (a reply
// streamed from the rows; `v.segments` is not read).
std::string file_detail_json_text(const FileDetail& v, const std::function<void(std::string&)>& append_segments);

}  // namespace velto::projects
