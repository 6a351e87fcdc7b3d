#pragma once
// The edit log: the readable detail document of saves and restores, the
// history list and free entries recorded by the front end.
#include "core/app_state.h"
#include "projects/payloads.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velto::projects {

inline constexpr std::size_t kEditLogTextChangeCap = 24;
inline constexpr std::size_t kEditLogClipChars = 72;

struct StoredSegmentText {
  std::int32_t idx = 0;
  std::string text;
};
using StoredSegmentTexts = std::unordered_map<std::string, StoredSegmentText>;

std::expected<StoredSegmentTexts, std::string> load_stored_segment_texts(db::Connection& c, std::string_view file_id);

// CR and LF become spaces; more than 72 characters are cut to 72 plus "…".
std::string clip_edit_log_text(std::string_view text);

// Both sides of a change clipped alike. When the first difference lies
// beyond what the first 72 characters show, both are cut to 72 characters
// from shortly before it ("…" where text is left out), so the two sides of a
// history line never read the same.
std::pair<std::string, std::string> clip_edit_log_change(std::string_view before, std::string_view after);

// Changed texts of the list against the stored ones: at most 24 entries,
// the first found in list order, then sorted by position. A segment is
// looked up under its uid exactly as given.
std::vector<EditLogTextChange> edit_log_text_changes(const StoredSegmentTexts& stored,
                                                     const std::vector<SegmentDto>& list);

// What was stored under the uid of list[i]; `text` is left empty when it
// equals the segment's own text (the save compares while it reads rows).
struct StoredBefore {
  std::int32_t idx = 0;
  std::optional<std::string> text;
};
std::vector<EditLogTextChange> edit_log_text_changes(const std::vector<std::optional<StoredBefore>>& before,
                                                     const std::vector<SegmentDto>& list);

std::optional<std::string> edit_log_summary(const std::vector<EditLogTextChange>& changes,
                                            const std::vector<EditLogCorrectionPair>& pairs);

using CorrectionPair = std::pair<std::string, std::string>;  // (before, after)

EditLogDetail build_save_edit_log_detail(std::string_view file_id, const StoredSegmentTexts& stored,
                                         const std::vector<SegmentDto>& saved, std::int64_t now,
                                         const std::vector<CorrectionPair>& explicit_pairs);
// The same from text changes already worked out.
EditLogDetail build_save_edit_log_detail(std::string_view file_id, std::vector<EditLogTextChange> text_changes,
                                         std::size_t count, std::int64_t now,
                                         const std::vector<CorrectionPair>& explicit_pairs);

std::expected<EditLogDetail, std::string> build_restore_edit_log_detail(db::Connection& c, std::string_view file_id,
                                                                        std::int64_t source_edit_log_id,
                                                                        const std::vector<SegmentDto>& snapshot,
                                                                        std::int64_t now);

// Newest first; limit absent 40, below 2 gives 1, above 200 gives 200.
std::expected<std::vector<EditLogEntryDto>, std::string> project_list_edit_log(const core::AppState& state,
                                                                               std::string_view project_id,
                                                                               std::optional<std::int64_t> limit);
std::expected<void, std::string> project_record_edit_log(const core::AppState& state, std::string_view project_id,
                                                         std::string_view kind, std::string_view detail);

}  // namespace velto::projects
