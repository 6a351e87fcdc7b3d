#pragma once
// Generation of a file's four peak levels: one decode pass over the
// recording (an ffmpeg rewrite as mono WAV when the container is damaged),
// a completeness check before anything is written, and a worker thread per
// generation that owns the file's generating lock until it ends.
#include "core/app_state.h"
#include "core/sqlite.h"
#include "media/audio_ffmpeg.h"
#include "media/peaks_files.h"
#include "media/peaks_levels.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velto::media {

// What peaks work needs of the modules above this one: the ffprobe duration
// of a recording and the store of a file's duration in its row.
struct PeaksServices {
  DurationProbe media_duration;  // may be empty: no ffprobe duration
  std::function<void(db::Connection&, std::string_view file_id, double seconds)> store_duration;
};

// Decodes `input` once into the four levels, then writes them and the meta
// (stamped with `stamped`). `from_remux` skips the completeness check.
std::expected<PeaksMetaFile, std::string> decode_audio_peaks(const std::filesystem::path& input,
                                                             const std::filesystem::path& peaks_dir,
                                                             std::string_view file_id,
                                                             const std::filesystem::path& stamped, bool from_remux);

// decode_audio_peaks, and on a damaged container the same from a mono
// ffmpeg rewrite at <peaks>/<id>.peaks-remux.wav, which is always removed.
std::expected<PeaksMetaFile, std::string> generate_waveform_peaks(const std::filesystem::path& recording,
                                                                  const std::filesystem::path& peaks_dir,
                                                                  std::string_view file_id,
                                                                  const DurationProbe& media_duration);

struct PeaksWorkerJob {
  core::AppState state;
  std::filesystem::path recording;
  std::filesystem::path peaks_dir;
  std::string file_id;
  GeneratingLock lock;
  PeaksServices services;
};

// Generates, logs a failure ("ERROR waveform_peaks generation failed {}: {}"),
// stores the decoded duration on success and releases the lock in every case.
void peaks_worker_thread(PeaksWorkerJob job);

// Runs peaks_worker_thread on a new detached thread. When the thread cannot
// be started the lock is released and std::system_error is thrown.
void spawn_peaks_worker(PeaksWorkerJob job);

// Blocks until every worker started by this process has ended.
void wait_for_peaks_workers();
// Workers started by this process so far.
std::uint64_t peaks_workers_started();

}  // namespace velto::media
