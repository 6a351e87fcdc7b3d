#pragma once
// Snapshots make edit-log entries restorable: the complete saved list of a
// save, kept for the newest 30 saves of each file.
#include "core/sqlite.h"
#include "projects/segment.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::projects {

inline constexpr std::int64_t kSnapshotsPerFile = 30;

// Inside the save's transaction: writes the snapshot and prunes the file's
// older ones. Throws db::SqlError.
void store_edit_log_snapshot(db::Connection& c, std::int64_t edit_log_id, std::string_view file_id,
                             const std::vector<SegmentDto>& saved);
// The same with the list's text already written (segments_to_json_text) and
// its number of segments.
void store_edit_log_snapshot_text(db::Connection& c, std::int64_t edit_log_id, std::string_view file_id,
                                  std::string_view segments_json, std::size_t count);

// The saved list of an entry, or "Query returned no rows" (no snapshot),
// "快照与当前文件不匹配" (another file's) or "快照解析失败: …".
std::expected<std::vector<SegmentDto>, std::string> load_edit_log_snapshot(db::Connection& c,
                                                                           std::int64_t edit_log_id,
                                                                           std::string_view file_id);

}  // namespace velto::projects
