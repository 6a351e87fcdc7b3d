/*
 * Serves a recording's cached waveform peaks and starts a worker when the cache will not do. A
 * call that may generate goes through ensure_body(): it looks up the file's row, tries the probe
 * kept in the meta, then measures the recording, judges staleness, deletes a stale set, takes the
 * lock file and hands it to the worker. Status calls only read the peaks folder. Runs see each
 * other through that folder, so the levels are checked again once the lock is taken.
 */
#include "media/peaks_commands.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "media/audio_ffmpeg.h"
#include "media/media_base.h"

#include <cmath>
#include <mutex>
#include <variant>

namespace velto::media {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoRows = "Query returned no rows";

bool usable(const std::optional<double>& d) { return d && std::isfinite(*d) && *d > 0; }

// Unusable values are passed over, so {12.0, empty, 12.5} gives 12.5 and {0, NaN} gives nothing. A
// result is finite and above zero.
std::optional<double> larger_usable(std::initializer_list<std::optional<double>> values) {
  std::optional<double> best;
  for (const auto& v : values) {
    if (usable(v) && (!best || *v > *best)) best = v;
  }
  return best;
}

struct Summary {
  std::uint32_t sample_rate = 0;
  // Can be NaN (the meta holds null) or infinite (a header with rate 0), so readers pass it
  // through finite_or_none() or usable() first.
  double duration_sec = 0;
};

// The meta file, else what the level-1 header says.
std::optional<Summary> read_peaks_summary(const fs::path& peaks_dir, std::string_view file_id) {
  if (auto meta = read_peaks_meta(peaks_dir, file_id)) return Summary{meta->sample_rate, meta->duration_sec};
  auto probe = read_peaks_level_header(peaks_level_file_path(peaks_dir, file_id, 1));
  if (!probe) return std::nullopt;
  const auto& h = probe->header;
  // Multiplied as doubles, since the product of two 32-bit counts can exceed 32 bits. 1000 peaks
  // of 441 samples at 44100 Hz give 441000 / 44100 = 10 seconds.
  const double frames = static_cast<double>(h.length) * static_cast<double>(h.samples_per_pixel);
  return Summary{h.sample_rate, frames / static_cast<double>(h.sample_rate)};
}

std::vector<WaveformPeakLevelStatus> level_statuses(const fs::path& peaks_dir, std::string_view file_id) {
  std::vector<WaveformPeakLevelStatus> out;
  for (const auto& l : PEAKS_LEVELS) {
    const fs::path p = peaks_level_file_path(peaks_dir, file_id, l.level);
    std::error_code ec;
    // The error_code overload turns a path that cannot be examined into false instead of an
    // exception. File names may hold arbitrary bytes, hence the conversion to valid UTF-8.
    out.push_back({l.level, l.peaks_per_second, text::to_valid_utf8(p.string()), fs::is_regular_file(p, ec)});
  }
  return out;
}

std::optional<double> finite_or_none(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

WaveformPeaksStatus plain_status(const fs::path& peaks_dir, std::string_view file_id) {
  WaveformPeaksStatus s;
  s.levels = level_statuses(peaks_dir, file_id);
  s.generating = generating_lock_exists(peaks_dir, file_id);
  return s;
}

WaveformPeaksStatus status_from_summary(const fs::path& peaks_dir, std::string_view file_id) {
  WaveformPeaksStatus s = plain_status(peaks_dir, file_id);
  if (auto sum = read_peaks_summary(peaks_dir, file_id)) {
    s.sample_rate = sum->sample_rate;
    s.duration_sec = finite_or_none(sum->duration_sec);
  }
  return s;
}

// with_summary is false once a worker has been started: the duration then comes from best and the
// sample rate stays unset. Otherwise best is only the fallback.
WaveformPeaksStatus status_with_probes(const fs::path& peaks_dir, std::string_view file_id,
                                       std::optional<double> best, bool with_summary) {
  WaveformPeaksStatus s = plain_status(peaks_dir, file_id);
  if (auto sum = with_summary ? read_peaks_summary(peaks_dir, file_id) : std::nullopt) {
    s.sample_rate = sum->sample_rate;
    s.duration_sec = finite_or_none(sum->duration_sec);
  } else if (best) {
    s.duration_sec = finite_or_none(*best);
  }
  return s;
}

// Ids that cannot name a file inside the peaks folder answer as if nothing
// were there.
WaveformPeaksStatus empty_status() {
  WaveformPeaksStatus s;
  for (const auto& l : PEAKS_LEVELS) s.levels.push_back({l.level, l.peaks_per_second, std::string(), false});
  return s;
}

// best() picks the largest value and is what gets stored; reference() picks by precedence and is
// what the cache is judged by. With media 100 and ffprobe 101, best() is 101 and reference() is
// 100.
struct Probes {
  std::optional<double> media;    // the command's mediaDurationSec
  std::optional<double> ffprobe;  // ffprobe's duration, or the length the container states
  std::optional<double> decoder;  // the container's stated duration
  std::optional<double> best() const { return larger_usable({media, ffprobe, decoder}); }
  // What the cached peaks must cover.
  std::optional<double> reference(const fs::path& peaks_dir, std::string_view file_id) const {
    if (usable(media)) return media;
    // This measures the set against its own meta duration, a ratio of 1, so without a caller's
    // duration the recording's stamp and the levels' agreement decide.
    if (auto sum = read_peaks_summary(peaks_dir, file_id); sum && usable(sum->duration_sec)) return sum->duration_sec;
    return larger_usable({ffprobe, decoder});
  }
};

struct StoredFile {
  std::optional<std::string> audio_path;
  std::optional<double> duration_sec;
};

// Both ids must match, so a file of another project reads as no row. Pool and SQL errors come back
// as their text.
std::expected<StoredFile, std::string> stored_file(const core::AppState& state, std::string_view project_id,
                                                   std::string_view file_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  try {
    auto st = (*conn)->prepare("SELECT audio_path, duration_sec FROM files WHERE id = ?1 AND project_id = ?2");
    st.bind_all(file_id, project_id);
    if (!st.step()) return std::unexpected(std::string(kNoRows));
    return StoredFile{st.opt_text(0), st.opt_real(1)};
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void store_best_duration(const core::AppState& state, const PeaksServices& services, std::string_view file_id,
                         std::optional<double> best, std::optional<double> stored) {
  // An equal stored value is not written again, and the callback may be unset. Storing is best
  // effort: a failed connection is ignored, since the status does not depend on it.
  if (!best || !services.store_duration || (stored && *stored == *best)) return;
  if (auto conn = core::get_pooled_connection(state)) services.store_duration(**conn, file_id, *best);
}

// A current set whose meta holds a probe of the recording as it is now
// answers without ffprobe or the decoder: the probe gives what they would.
// Nothing when the probes must run (a lock that may be stale, no probe, a
// recording changed or replaced since, a set that is stale).
std::optional<WaveformPeaksStatus> answer_from_probe(const core::AppState& state, const PeaksServices& services,
                                                     const fs::path& peaks_dir, std::string_view file_id,
                                                     const fs::path& audio, std::optional<double> media_duration,
                                                     std::optional<double> stored_duration) {
  if (generating_lock_exists(peaks_dir, file_id)) return std::nullopt;
  const auto meta = read_peaks_meta(peaks_dir, file_id);
  if (!meta) return std::nullopt;
  const auto now = read_source_identity(audio);
  if (!now || !probe_matches(*meta, *now)) return std::nullopt;
  // probe_matches() has already required meta->probe, so it holds a value. Its duration may still
  // be empty, as when the probes found none.
  const auto probed = meta->probe->duration_sec;
  // Same precedence as Probes::reference(): the caller's duration, then the meta's, then the
  // probed one.
  std::optional<double> reference = larger_usable({probed});
  if (usable(media_duration)) {
    reference = media_duration;
  } else if (usable(meta->duration_sec)) {
    reference = meta->duration_sec;
  }
  auto stale = peaks_stale(peaks_dir, file_id, audio, reference, std::nullopt);
  if (!stale || *stale) return std::nullopt;
  store_best_duration(state, services, file_id, larger_usable({media_duration, probed}), stored_duration);
  return status_from_summary(peaks_dir, file_id);
}

// Keeps the probe in the meta of a set found current, when the recording is
// still the file `before` described as the probes ran.
void remember_probe(const fs::path& peaks_dir, std::string_view file_id, const fs::path& audio,
                    const SourceIdentity& before, const Probes& probes) {
  // Concurrent calls share the meta's temporary name.
  static std::mutex mu;
  // Held across the read, the checks and the write, so two calls in this process cannot mix their
  // changes to one meta.
  std::lock_guard lock(mu);
  auto meta = read_peaks_meta(peaks_dir, file_id);
  if (!meta || !meta->stamp || !(*meta->stamp == before.stamp)) return;
  const auto probed = larger_usable({probes.ffprobe, probes.decoder});
  if (probe_matches(*meta, before) && meta->probe->duration_sec == probed) return;
  // A second reading shows whether the file was swapped while the probes ran, in which case their
  // durations may belong to the other file. A lock means a run is under way whose meta must not be
  // replaced.
  const auto now = read_source_identity(audio);
  if (!now || !(*now == before) || generating_lock_exists(peaks_dir, file_id)) return;
  meta->probe = SourceProbe{before.inode, before.ctime_ns, probed};
  (void)write_peaks_meta(peaks_dir, file_id, *meta);
}

std::expected<WaveformPeaksStatus, std::string> ensure_body(const core::AppState& state, const PeaksServices& services,
                                                            std::string_view project_id, std::string_view file_id,
                                                            bool force, std::optional<double> media_duration,
                                                            int depth) {
  auto stored = stored_file(state, project_id, file_id);
  if (!stored) return std::unexpected(stored.error());
  const fs::path peaks_dir = project_peaks_dir(state, project_id);
  // Without a recording there is nothing to generate from, so what the folder holds is a normal
  // answer and not an error.
  if (!stored->audio_path || text::trim(*stored->audio_path).empty()) return plain_status(peaks_dir, file_id);

  auto resolved = resolve_stored_audio_path(state, *stored->audio_path);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& audio = *resolved;

  if (!force) {
    if (auto s = answer_from_probe(state, services, peaks_dir, file_id, audio, media_duration, stored->duration_sec)) {
      return *s;
    }
  }
  // Taken before the probes, so that remember_probe() can tell whether the file changed under
  // them. A failure is not reported here; it only keeps the probe from being stored.
  const auto identity = read_source_identity(audio);
  Probes probes;
  probes.media = media_duration;
  // ffprobe reads the same header: for a container that states its length
  // (a WAV, FLAC, MP4) its answer is known without starting it (a tenth of
  // a second); a length the library only estimates still asks it.
  const auto container = probe_container_durations(audio);
  probes.decoder = container.track;
  if (container.stated) {
    probes.ffprobe = container.stated;
  } else if (services.media_duration) {
    probes.ffprobe = services.media_duration(audio);
  }
  const auto best = probes.best();
  store_best_duration(state, services, file_id, best, stored->duration_sec);

  // Must follow the probes, as the duration sets how old a lock may get: 270 seconds for a 600
  // second recording, 120 when no duration is known.
  clear_stale_generating_lock(peaks_dir, file_id, best.has_value(), best.value_or(0.0));
  const bool all_present = all_peaks_levels_exist(peaks_dir, file_id);

  bool generate = false;
  if (force) {
    // Even a forced call leaves the files alone while a lock stands, since a worker may be writing
    // them.
    if (!generating_lock_exists(peaks_dir, file_id)) {
      delete_peaks_levels_and_meta(peaks_dir, file_id);
      generate = true;
    }
  } else {
    // Fails only when the recording cannot be examined; missing or damaged levels come back as
    // stale.
    auto stale = peaks_stale(peaks_dir, file_id, audio, probes.reference(peaks_dir, file_id), std::nullopt);
    if (!stale) return std::unexpected(stale.error());
    if (*stale && !generating_lock_exists(peaks_dir, file_id)) {
      delete_peaks_levels_and_meta(peaks_dir, file_id);
      generate = true;
    }
  }
  // Reached for a current set, and also for a stale but complete one while another run holds the
  // lock; that one is served as it is.
  if (!generate && all_present) {
    if (!force && identity) remember_probe(peaks_dir, file_id, audio, *identity, probes);
    return status_from_summary(peaks_dir, file_id);
  }

  auto attempt = create_generating_lock(peaks_dir, file_id);
  if (!attempt) return std::unexpected(attempt.error());
  if (std::holds_alternative<AlreadyLocked>(*attempt)) {
    // depth starts at 0, so the third attempt answers with whatever it finds. A standing lock
    // means another run is at work, and a complete set means one has finished.
    if (depth >= 2 || generating_lock_exists(peaks_dir, file_id) || all_peaks_levels_exist(peaks_dir, file_id)) {
      return status_with_probes(peaks_dir, file_id, best, true);
    }
    // The lock vanished between the attempt and the check: try once more.
    return ensure_body(state, services, project_id, file_id, true, media_duration, depth + 1);
  }
  GeneratingLock lock = std::move(std::get<GeneratingLock>(*attempt));

  // Under the lock: another run may have completed the set meanwhile.
  const bool present_now = all_peaks_levels_exist(peaks_dir, file_id);
  bool regenerate = false;
  bool stale = force;
  if (!force) {
    auto s = peaks_stale(peaks_dir, file_id, audio, probes.reference(peaks_dir, file_id), std::nullopt);
    if (!s) return std::unexpected(s.error());  // the lock is released on the way out
    stale = *s;
  }
  if (stale && !generating_lock_exists(peaks_dir, file_id)) {
    delete_peaks_levels_and_meta(peaks_dir, file_id);
    regenerate = true;
  }
  if (present_now && !regenerate) {
    WaveformPeaksStatus s = status_from_summary(peaks_dir, file_id);
    lock.release();
    return s;
  }

  // The lock travels with the job, so its file outlasts this call. file_id is a view and is copied
  // into a string, as the caller's text may be gone before the worker ends.
  spawn_peaks_worker(PeaksWorkerJob{state, audio, peaks_dir, std::string(file_id), std::move(lock), services});
  return status_with_probes(peaks_dir, file_id, best, false);
}

}  // namespace

std::expected<WaveformPeaksStatus, std::string> ensure_waveform_peaks(const core::AppState& state,
                                                                      const PeaksServices& services,
                                                                      std::string_view project_id,
                                                                      std::string_view file_id, bool force,
                                                                      std::optional<double> media_duration_sec) {
  if (!peaks_ids_safe(project_id, file_id)) return std::unexpected(std::string(kNoRows));
  return ensure_body(state, services, project_id, file_id, force, media_duration_sec, 0);
}

WaveformPeaksStatus waveform_peaks_status(const core::AppState& state, std::string_view project_id,
                                          std::string_view file_id) {
  if (!peaks_ids_safe(project_id, file_id)) return empty_status();
  return status_from_summary(project_peaks_dir(state, project_id), file_id);
}

std::expected<ClearWaveformPeaksForFileResult, std::string> clear_waveform_peaks_for_file(
    const core::AppState& state, std::string_view project_id, std::string_view file_id) {
  constexpr std::string_view kNotInProject = "文件不存在或不属于当前项目";
  if (!peaks_ids_safe(project_id, file_id)) return std::unexpected(std::string(kNotInProject));
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  std::int64_t count = 0;
  try {
    auto st = (*conn)->prepare("SELECT COUNT(*) FROM files WHERE id = ?1 AND project_id = ?2");
    st.bind_all(file_id, project_id);
    if (st.step()) count = st.integer(0);
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (count == 0) return std::unexpected(std::string(kNotInProject));
  const fs::path peaks_dir = project_peaks_dir(state, project_id);
  // Measured first, since nothing is left to measure after the deletion.
  const std::uint64_t freed = peaks_set_bytes(peaks_dir, file_id);
  // Without a holder in this process the lock file is deleted as well, which also clears one left
  // by a process that ended.
  if (generating_lock_held_here(peaks_dir, file_id)) {
    delete_peaks_levels_and_meta(peaks_dir, file_id);
  } else {
    remove_file_peaks(state, project_id, file_id);
  }
  return ClearWaveformPeaksForFileResult{freed};
}

}  // namespace velto::media
