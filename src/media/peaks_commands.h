#pragma once
// The command side of the peaks cache: decide whether a file's peaks can be
// used as they are or must be generated (starting at most one worker per
// file, under its lock file), answer the status cheaply for polling, and
// delete one file's peaks on request.
#include "core/app_state.h"
#include "media/media_payloads.h"
#include "media/peaks_generate.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::media {

// Answers at once; a generation runs on its own worker. An unforced call on
// a current set answers from the probe kept in its meta (the first such call
// after a generation probes and keeps it) while the recording is the same
// file: same size, modification time, inode and change time. Errors: the pool's
// or the database's text, "Query returned no rows" (no such file in the
// project, or ids that are no safe path component), the resolution error of
// the recording, the lock's errors.
std::expected<WaveformPeaksStatus, std::string> ensure_waveform_peaks(const core::AppState& state,
                                                                      const PeaksServices& services,
                                                                      std::string_view project_id,
                                                                      std::string_view file_id, bool force,
                                                                      std::optional<double> media_duration_sec);

// No database, no probe: what the peaks folder holds now. Never fails.
WaveformPeaksStatus waveform_peaks_status(const core::AppState& state, std::string_view project_id,
                                          std::string_view file_id);

// Deletes the file's peaks and answers the bytes of its levels and meta.
// A lock that a worker of this process holds stays, so that a second worker
// cannot start on the same file. "文件不存在或不属于当前项目".
std::expected<ClearWaveformPeaksForFileResult, std::string> clear_waveform_peaks_for_file(
    const core::AppState& state, std::string_view project_id, std::string_view file_id);

}  // namespace velto::media
