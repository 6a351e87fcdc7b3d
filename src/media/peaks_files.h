#pragma once
// A file's waveform peaks on disk, in <project folder>/peaks: four level
// files in the audiowaveform binary format (version 2, one channel, 16-bit
// values), a compact JSON metadata file written last, and an empty lock file
// that marks a running generation. Every file is written under a temporary
// name and renamed into place, so a reader never sees one half-written.
#include "core/app_state.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velto::media {

struct PeaksLevel {
  std::uint8_t level;
  std::uint32_t peaks_per_second;
};
inline constexpr int kPeaksLevelCount = 4;
inline constexpr std::array<PeaksLevel, kPeaksLevelCount> PEAKS_LEVELS{{{0, 2}, {1, 20}, {2, 200}, {3, 800}}};
inline constexpr std::size_t kPeaksHeaderBytes = 24;

// Size and last-write time (whole milliseconds since the epoch) of a recording.
struct AudioStamp {
  std::uint64_t size_bytes = 0;
  std::uint64_t mtime_ms = 0;
  bool operator==(const AudioStamp&) const = default;
};

// What tells a recording from another one with the same stamp: a file put
// in its place has another inode, one rewritten with its time set back has
// another change time.
struct SourceIdentity {
  AudioStamp stamp;
  std::uint64_t inode = 0;
  std::uint64_t ctime_ns = 0;
  bool operator==(const SourceIdentity&) const = default;
};

// The recording's duration as the peaks commands last probed it (the larger
// of ffprobe's and the container's), for the file as it was then; it lets a
// current set be answered without probing again. Written only by them.
struct SourceProbe {
  std::uint64_t inode = 0;
  std::uint64_t ctime_ns = 0;
  std::optional<double> duration_sec;
};

struct PeaksMetaFile {
  std::uint32_t sample_rate = 0;
  double duration_sec = 0;  // NaN when unknown (written as null)
  std::vector<std::uint8_t> generated_levels;
  std::optional<AudioStamp> stamp;  // audio_size_bytes + audio_mtime_ms
  std::optional<SourceProbe> probe;  // "source_probe", left out when unset
};

// The header fields of one level file.
struct PeaksLevelHeader {
  std::int32_t version = 0;
  std::uint32_t flags = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t samples_per_pixel = 0;
  std::uint32_t length = 0;
  std::int32_t channels = 0;
};

using PeakPair = std::pair<std::int16_t, std::int16_t>;  // minimum, maximum

// "<fileId>_L<n>.dat".
std::string peaks_level_file_name(std::string_view file_id, int level);
// "<fileId>.meta.json".
std::string peaks_meta_file_name(std::string_view file_id);
// "<fileId>.generating.lock".
std::string peaks_lock_file_name(std::string_view file_id);
// "<fileId>.peaks-remux.wav": the generator's temporary ffmpeg output.
std::string peaks_remux_file_name(std::string_view file_id);

std::filesystem::path peaks_level_file_path(const std::filesystem::path& peaks_dir, std::string_view file_id,
                                            int level);

// The project folder that holds a project's peaks folder: the project's
// storage folder under the media base, or <data root>/projects/<id> while the
// media base is unavailable.
std::filesystem::path peaks_project_dir(const core::AppState& state, std::string_view project_id);
// peaks_project_dir / "peaks".
std::filesystem::path project_peaks_dir(const core::AppState& state, std::string_view project_id);

// The level file, written through <name>.dat.tmp; errors are the file
// system's text (the temporary file is removed).
std::expected<void, std::string> write_peaks_level_file(const std::filesystem::path& path,
                                                        const std::vector<PeakPair>& peaks,
                                                        std::uint64_t samples_per_peak, std::uint32_t sample_rate);
// A level file written as its peaks arrive, under <name>.dat.tmp: commit()
// writes the count into the header and renames it onto the final name; an
// uncommitted writer removes its temporary file.
class PeaksLevelWriter {
 public:
  // Errors: the file system's text.
  static std::expected<PeaksLevelWriter, std::string> create(const std::filesystem::path& path,
                                                             std::uint64_t samples_per_peak, std::uint32_t sample_rate);
  PeaksLevelWriter(PeaksLevelWriter&& o) noexcept;
  PeaksLevelWriter& operator=(PeaksLevelWriter&&) = delete;
  PeaksLevelWriter(const PeaksLevelWriter&) = delete;
  PeaksLevelWriter& operator=(const PeaksLevelWriter&) = delete;
  ~PeaksLevelWriter();

  void append(PeakPair peak) {
    if (used_ + 4 > sizeof buf_) flush_buffer();
    const auto lo = static_cast<std::uint16_t>(peak.first);
    const auto hi = static_cast<std::uint16_t>(peak.second);
    buf_[used_++] = static_cast<unsigned char>(lo);
    buf_[used_++] = static_cast<unsigned char>(lo >> 8);
    buf_[used_++] = static_cast<unsigned char>(hi);
    buf_[used_++] = static_cast<unsigned char>(hi >> 8);
    ++count_;
  }
  std::uint64_t count() const { return count_; }
  // The first write error since creation, or the rename's, as the file system's text.
  std::expected<void, std::string> commit();

 private:
  PeaksLevelWriter(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void flush_buffer();
  void discard();
  std::filesystem::path path_;  // the final name
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t count_ = 0;
  std::size_t used_ = 0;
  unsigned char buf_[8192];
};

// The 24-byte header and the file's size, or nothing when the file is no
// regular file, shorter than a header or unreadable.
struct PeaksLevelProbe {
  PeaksLevelHeader header;
  std::uint64_t file_bytes = 0;
};
std::optional<PeaksLevelProbe> read_peaks_level_header(const std::filesystem::path& path);

// Compact JSON, keys sample_rate, duration_sec, generated_levels,
// audio_size_bytes, audio_mtime_ms, then source_probe when set. A meta
// whose source_probe cannot be read is no meta (the set is made again).
std::string peaks_meta_json(const PeaksMetaFile& meta);
std::expected<void, std::string> write_peaks_meta(const std::filesystem::path& peaks_dir, std::string_view file_id,
                                                  const PeaksMetaFile& meta);
// Nothing when missing, unreadable, not JSON, a required key missing or of
// the wrong type, or a key repeated.
std::optional<PeaksMetaFile> read_peaks_meta(const std::filesystem::path& peaks_dir, std::string_view file_id);

// "读取音频元数据失败: {}", "音频修改时间无效: {}".
std::expected<AudioStamp, std::string> read_audio_stamp(const std::filesystem::path& recording);
// The stamp with inode and change time; the same errors.
std::expected<SourceIdentity, std::string> read_source_identity(const std::filesystem::path& recording);
// Whether the meta's probe was taken of the file that `now` describes.
bool probe_matches(const PeaksMetaFile& meta, const SourceIdentity& now);

bool all_peaks_levels_exist(const std::filesystem::path& peaks_dir, std::string_view file_id);

// True when the set must be generated again: a level missing or with a bad
// header, levels that disagree on their duration, a recording that changed
// since (size or time), or a meta duration that falls short of a usable
// reference. Fails only when the recording's stamp cannot be read.
std::expected<bool, std::string> peaks_stale(const std::filesystem::path& peaks_dir, std::string_view file_id,
                                             const std::filesystem::path& recording,
                                             std::optional<double> reference_a, std::optional<double> reference_b);

bool generating_lock_exists(const std::filesystem::path& peaks_dir, std::string_view file_id);

// The lock file of one running generation, owned by whoever holds this
// object: releasing it (or destroying the holder) removes the file, but only
// while the file at that path is still the one it created, then closes it.
class GeneratingLock {
 public:
  GeneratingLock() = default;
  GeneratingLock(std::filesystem::path path, int fd);
  GeneratingLock(GeneratingLock&& o) noexcept;
  GeneratingLock& operator=(GeneratingLock&& o) noexcept;
  GeneratingLock(const GeneratingLock&) = delete;
  GeneratingLock& operator=(const GeneratingLock&) = delete;
  ~GeneratingLock();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return fd_ >= 0; }
  void release() noexcept;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A lock file at this place that a GeneratingLock of this process holds.
bool generating_lock_held_here(const std::filesystem::path& peaks_dir, std::string_view file_id);

struct AlreadyLocked {};
using LockAttempt = std::variant<GeneratingLock, AlreadyLocked>;
// Exclusive creation of the lock; the peaks folder is created first.
// Errors: the file system's text (folder), "peaks 锁失败: {}".
std::expected<LockAttempt, std::string> create_generating_lock(const std::filesystem::path& peaks_dir,
                                                               std::string_view file_id);

// Removes a lock (and the remux leftover) older than min(60 + 0.35 x D, 900) s
// for a usable duration D, else 120 s. True when it removed one.
bool clear_stale_generating_lock(const std::filesystem::path& peaks_dir, std::string_view file_id,
                                 bool duration_known, double duration_sec);

// The four level files and the meta file; failures ignored.
void delete_peaks_levels_and_meta(const std::filesystem::path& peaks_dir, std::string_view file_id);
// delete_peaks_levels_and_meta, then the lock file.
void delete_peaks_set(const std::filesystem::path& peaks_dir, std::string_view file_id);
// Bytes of the four level files and the meta file (saturating; unreadable = 0).
std::uint64_t peaks_set_bytes(const std::filesystem::path& peaks_dir, std::string_view file_id);
// a + b, stopping at the largest value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// Deletes a file's peaks set, lock included, in its project's peaks folder;
// a running worker is not stopped. Ids that are not one safe path component
// are ignored.
void remove_file_peaks(const core::AppState& state, std::string_view project_id, std::string_view file_id);

// Both ids can be used as path components.
bool peaks_ids_safe(std::string_view project_id, std::string_view file_id);

}  // namespace velto::media
