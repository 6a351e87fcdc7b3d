#pragma once
// The timeline of the last run in "transcribe_timeline_last.json" under the
// data root, and the one parked timeline of an asynchronous local job
// between its start and its finalize (or a reported poll failure).
#include "speech/timeline.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::transcribe {

inline constexpr std::string_view kTimelineFileName = "transcribe_timeline_last.json";

std::filesystem::path transcribe_timeline_file_path(const std::filesystem::path& data_root);

// A fresh snapshot in the pretty form (two-space indent, UTF-8 unescaped),
// written to a temporary name and renamed into place.
std::expected<void, std::string> write_transcribe_timeline_file(const speech::TranscribeTimelineRecorder& t,
                                                                const std::filesystem::path& data_root);

// The snapshot in the file as written; nothing when the file is missing,
// unreadable or not a snapshot (strict: a repeated member, a value outside
// its type or text after the object all count as not a snapshot).
std::optional<speech::TranscribeTimelineSnapshot> get_last_transcribe_timeline(const std::filesystem::path& data_root);
std::optional<speech::TranscribeTimelineSnapshot> parse_transcribe_timeline(std::string_view text);

// The pending slot. A store replaces what the slot held; a take answers the
// recorder only for exactly the stored job id and empties the slot.
void store_pending_async_timeline(std::string job_id, speech::TranscribeTimelineRecorder t);
std::optional<speech::TranscribeTimelineRecorder> take_pending_async_timeline(std::string_view job_id);

// Window progress of the pending job, then the file rewritten (under the
// slot's lock). Another job id changes nothing and succeeds.
std::expected<void, std::string> update_pending_async_progress(const std::filesystem::path& data_root,
                                                               std::string_view job_id, std::uint32_t window_index,
                                                               std::uint32_t window_count);

// Command bodies. Progress marks companion activity for every call.
std::expected<void, std::string> record_transcribe_timeline_poll_progress(const std::filesystem::path& data_root,
                                                                          std::string_view job_id,
                                                                          std::uint32_t window_index,
                                                                          std::uint32_t window_count);
std::expected<void, std::string> record_transcribe_timeline_poll_failure(const std::filesystem::path& data_root,
                                                                         std::string_view job_id,
                                                                         std::string_view error_message);

}  // namespace velto::transcribe
