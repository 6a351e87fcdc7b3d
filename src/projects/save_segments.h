#pragma once
// The one way a file's complete segment list reaches the database: rows
// matched by uid are updated, new ones inserted, vanished ones deleted, the
// file and project touched, and one edit-log row with its snapshot written,
// all in one transaction. The editor's saves then feed the correction memory.
#include "core/app_state.h"
#include "projects/edit_log.h"
#include "projects/payloads.h"
#include "projects/segment.h"

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velto::projects {

// An editor's or a transcription run's save: kind "save_segments", detail
// built from the change; learns afterwards.
struct SaveSegmentsEdit {
  std::vector<CorrectionPair> explicit_pairs;
  std::vector<std::pair<std::string, std::string>> learn_baseline_texts;  // (uid, text)
  bool count_hits = false;
};

// A save logged under a given kind and detail (the restore); learns nothing.
struct SaveSegmentsCustomEntry {
  std::string kind;
  std::string detail;
};

using SaveSegmentsMode = std::variant<SaveSegmentsEdit, SaveSegmentsCustomEntry>;

// The editor's save as its command receives it: counting on unless told
// otherwise, pairs unchanged, baseline entries with a blank uid dropped and
// the others keyed by the trimmed uid.
SaveSegmentsEdit edit_save_from_arguments(std::optional<bool> count_hits,
                                          const std::vector<CorrectionExplicitPairDto>& explicit_pairs,
                                          const std::vector<CorrectionLearnBaselineTextDto>& baseline_texts);

// `changed_uids`, when given, receives the uids of the rows the write added,
// removed or changed in any stored field but the position.
std::expected<void, std::string> save_segments(const core::AppState& state, std::string_view file_id,
                                               std::vector<SegmentDto> segments, const SaveSegmentsMode& mode,
                                               std::vector<std::string>* changed_uids = nullptr);

// Saves the snapshot of an edit-log entry back into the file as a new entry
// of kind "restore_from_edit_log", with its own snapshot.
std::expected<void, std::string> file_restore_segments_from_edit_log(const core::AppState& state,
                                                                     std::string_view file_id,
                                                                     std::int64_t edit_log_id,
                                                                     std::vector<std::string>* changed_uids = nullptr);

}  // namespace velto::projects
