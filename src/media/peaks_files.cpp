/*
 * Reads and writes the files that make up one recording's peaks: binary levels, a JSON meta and a
 * lock file. Levels and meta are written under a temporary name and renamed into place, so a
 * reader meets a whole file or none. peaks_stale() compares the level headers, the meta and the
 * recording's size and times to tell whether the set still fits. The lock file's existence keeps
 * runs apart across processes, while an in-process registry of device and inode pairs tells which
 * locks are held here.
 */
#include "media/peaks_files.h"

#include "core/fs_util.h"
#include "core/json_struct.h"
#include "media/media_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

namespace velto::media {

namespace fs = std::filesystem;

namespace {

// Call it straight after the failing system call, before another call can overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Lowest byte first whatever the host's byte order: 44100 (0xAC44) is stored as 44 AC 00 00.
void put_u32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t get_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// write() may take only part of the data, so the loop goes on from where it stopped. On false,
// errno is still that of the failed write.
bool write_all(int fd, const unsigned char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::uint64_t file_bytes_or_zero(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return 0;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Locks created by this process and not yet released, by device and inode.
struct HeldLocks {
  std::mutex mu;
  // Device and inode name the file itself, so a new lock created later at the same path is not
  // mistaken for an old one.
  std::set<std::pair<dev_t, ino_t>> ids;
};
HeldLocks& held_locks() {
  static HeldLocks h;
  return h;
}

}  // namespace

// The three keys are required: the writer puts null for an unknown duration instead of leaving the
// key out.
constexpr auto json_struct(core::jr::Tag<SourceProbe>) {
  using S = SourceProbe;
  namespace jr = core::jr;
  return jr::describe<S>("SourceProbe", jr::UnknownKeys::kIgnore, jr::required<&S::inode>("inode"),
                         jr::required<&S::ctime_ns>("ctime_ns"), jr::required<&S::duration_sec>("duration_sec"));
}

namespace {

// The meta file as read: both stamp members may be missing or null.
struct MetaRecord {
  std::uint32_t sample_rate = 0;
  std::optional<double> duration_sec;
  std::vector<std::uint8_t> generated_levels;
  std::optional<std::uint64_t> audio_size_bytes;
  std::optional<std::uint64_t> audio_mtime_ms;
  std::optional<SourceProbe> source_probe;
};
// The stamp members and the probe are optional, so a meta without them still loads. Without a full
// stamp the set counts as stale; without a probe the shortcut is not taken.
constexpr auto json_struct(core::jr::Tag<MetaRecord>) {
  using S = MetaRecord;
  namespace jr = core::jr;
  return jr::describe<S>("PeaksMetaFile", jr::UnknownKeys::kIgnore, jr::required<&S::sample_rate>("sample_rate"),
                         jr::required<&S::duration_sec>("duration_sec"),
                         jr::required<&S::generated_levels>("generated_levels"),
                         jr::optional<&S::audio_size_bytes>("audio_size_bytes"),
                         jr::optional<&S::audio_mtime_ms>("audio_mtime_ms"),
                         jr::optional<&S::source_probe>("source_probe"));
}

// The first argument must be the smaller and the second above zero. The 1.5 second allowance
// serves short recordings: 10 against 11 agrees although the ratio is 0.91, while 100 against 103
// fails both tests.
bool durations_agree(double shorter, double longer) {
  return shorter / longer >= 0.98 || longer - shorter <= 1.5;
}

}  // namespace

// Id "a" at level 1 gives "a_L1.dat". The id enters the name unchanged, so callers check it with
// peaks_ids_safe() beforehand.
std::string peaks_level_file_name(std::string_view file_id, int level) {
  return std::string(file_id) + "_L" + std::to_string(level) + ".dat";
}

std::string peaks_meta_file_name(std::string_view file_id) { return std::string(file_id) + ".meta.json"; }

std::string peaks_lock_file_name(std::string_view file_id) { return std::string(file_id) + ".generating.lock"; }

std::string peaks_remux_file_name(std::string_view file_id) { return std::string(file_id) + ".peaks-remux.wav"; }

fs::path peaks_level_file_path(const fs::path& peaks_dir, std::string_view file_id, int level) {
  return peaks_dir / peaks_level_file_name(file_id, level);
}

fs::path peaks_project_dir(const core::AppState& state, std::string_view project_id) {
  if (auto dir = project_dir_path(state, project_id)) return *dir;
  return state.app_data_root / "projects" / std::string(project_id);
}

fs::path project_peaks_dir(const core::AppState& state, std::string_view project_id) {
  return peaks_project_dir(state, project_id) / "peaks";
}

namespace {

// The suffix is appended to the whole name, giving "a_L1.dat.tmp" in the same folder, so the later
// rename stays within one file system.
fs::path level_temp_path(const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  return tmp;
}

}  // namespace

std::expected<PeaksLevelWriter, std::string> PeaksLevelWriter::create(const fs::path& path,
                                                                      std::uint64_t samples_per_peak,
                                                                      std::uint32_t sample_rate) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(core::io_error_text(ec));
  }
  const int fd = ::open(level_temp_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(core::io_error_text(last_error()));
  PeaksLevelWriter w(path, fd);
  // Six little-endian 32-bit fields, in the order read_peaks_level_header() takes them: version,
  // flags, sample rate, samples per peak, count, channels. Both functions must change together.
  put_u32(w.buf_ + 0, 2);
  put_u32(w.buf_ + 4, 0);
  put_u32(w.buf_ + 8, sample_rate);
  // Clamped before the cast, which would otherwise drop the high bits: 4294967297 would be stored
  // as 1. The limit also fits a signed 32-bit reader.
  put_u32(w.buf_ + 12, static_cast<std::uint32_t>(std::min<std::uint64_t>(samples_per_peak, 2'147'483'647)));
  put_u32(w.buf_ + 16, 0);  // the count, written by commit()
  put_u32(w.buf_ + 20, 1);
  // The header waits in the buffer and goes out with the first flush.
  w.used_ = kPeaksHeaderBytes;
  return w;
}

PeaksLevelWriter::PeaksLevelWriter(PeaksLevelWriter&& o) noexcept
    : path_(std::move(o.path_)), fd_(o.fd_), error_(o.error_), count_(o.count_), used_(o.used_) {
  std::memcpy(buf_, o.buf_, used_);
  // Without this the moved-from writer's destructor would close the descriptor and delete the
  // temporary file still being written.
  o.fd_ = -1;
}

PeaksLevelWriter::~PeaksLevelWriter() { discard(); }

// Runs from the destructor, so a writer dropped before commit() leaves no temporary file. After
// commit() fd_ is -1 and nothing happens.
void PeaksLevelWriter::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  remove_quietly(level_temp_path(path_));
}

// The first error is kept for commit() to report, and later data is dropped. The buffer is emptied
// even then, so filling can go on.
void PeaksLevelWriter::flush_buffer() {
  if (error_ == 0 && used_ > 0 && !write_all(fd_, buf_, used_)) error_ = errno;
  used_ = 0;
}

// The order matters: the remaining peaks go out, the now known count is patched into the header,
// and the file is closed and renamed only if no step failed.
std::expected<void, std::string> PeaksLevelWriter::commit() {
  flush_buffer();
  unsigned char count[4];
  put_u32(count, static_cast<std::uint32_t>(count_));
  // pwrite() leaves the file position alone. A short write may leave errno at 0, and EIO then
  // keeps the failure from being lost.
  if (error_ == 0 && ::pwrite(fd_, count, 4, 16) != 4) error_ = errno != 0 ? errno : EIO;
  // Closing can report a write error that was delayed until now, so it counts as well.
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  const fs::path tmp = level_temp_path(path_);
  std::error_code ec(error_, std::system_category());
  // The rename replaces an older level in one step, so readers see either the old file or the
  // finished one.
  if (!ec) fs::rename(tmp, path_, ec);
  if (ec) {
    remove_quietly(tmp);
    return std::unexpected(core::io_error_text(ec));
  }
  return {};
}

std::expected<void, std::string> write_peaks_level_file(const fs::path& path, const std::vector<PeakPair>& peaks,
                                                        std::uint64_t samples_per_peak, std::uint32_t sample_rate) {
  auto w = PeaksLevelWriter::create(path, samples_per_peak, sample_rate);
  if (!w) return std::unexpected(w.error());
  // Write errors are not checked per peak; they gather in the writer and come out of commit().
  for (const auto& p : peaks) w->append(p);
  return w->commit();
}

std::optional<PeaksLevelProbe> read_peaks_level_header(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  unsigned char h[kPeaksHeaderBytes];
  std::size_t got = 0;
  // Opening a directory for reading can succeed, so the type is checked on the open descriptor.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (ok && got < sizeof h) {
    const ssize_t r = ::read(fd, h + got, sizeof h - got);
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file: it is shorter than a header and yields nothing.
    if (r <= 0) {
      ok = false;
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  // Values are passed on unchecked, zeros included; peaks_stale() is where a zero rate, step or
  // count is rejected.
  PeaksLevelProbe p;
  p.header.version = static_cast<std::int32_t>(get_u32(h));
  p.header.flags = get_u32(h + 4);
  p.header.sample_rate = get_u32(h + 8);
  p.header.samples_per_pixel = get_u32(h + 12);
  p.header.length = get_u32(h + 16);
  p.header.channels = static_cast<std::int32_t>(get_u32(h + 20));
  p.file_bytes = static_cast<std::uint64_t>(st.st_size);
  return p;
}

std::string peaks_meta_json(const PeaksMetaFile& meta) {
  OJson j;
  j["sample_rate"] = meta.sample_rate;
  // JSON has no NaN or infinity. null stands for both, and read_peaks_meta() turns it back into
  // NaN.
  j["duration_sec"] = std::isfinite(meta.duration_sec) ? OJson(meta.duration_sec) : OJson(nullptr);
  OJson levels = OJson::array();
  for (auto l : meta.generated_levels) levels.push_back(l);
  j["generated_levels"] = std::move(levels);
  j["audio_size_bytes"] = meta.stamp ? OJson(meta.stamp->size_bytes) : OJson(nullptr);
  j["audio_mtime_ms"] = meta.stamp ? OJson(meta.stamp->mtime_ms) : OJson(nullptr);
  if (meta.probe) {
    OJson p;
    p["inode"] = meta.probe->inode;
    p["ctime_ns"] = meta.probe->ctime_ns;
    const auto& d = meta.probe->duration_sec;
    p["duration_sec"] = d && std::isfinite(*d) ? OJson(*d) : OJson(nullptr);
    j["source_probe"] = std::move(p);
  }
  return to_compact(j);
}

std::expected<void, std::string> write_peaks_meta(const fs::path& peaks_dir, std::string_view file_id,
                                                  const PeaksMetaFile& meta) {
  const fs::path target = peaks_dir / peaks_meta_file_name(file_id);
  fs::path tmp = target;
  tmp += ".tmp";
  const std::string body = peaks_meta_json(meta);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(core::io_error_text(last_error()));
  const bool written = write_all(fd, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  // Saved before close(), which may overwrite errno.
  const auto write_ec = last_error();
  if (::close(fd) != 0 || !written) return std::unexpected(core::io_error_text(written ? last_error() : write_ec));
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  return {};
}

std::optional<PeaksMetaFile> read_peaks_meta(const fs::path& peaks_dir, std::string_view file_id) {
  auto body = core::read_file_text(peaks_dir / peaks_meta_file_name(file_id));
  if (!body) return std::nullopt;
  MetaRecord r;
  try {
    r = core::jr::read_document<MetaRecord>(*body);
  } catch (const core::jr::ReadError&) {
    return std::nullopt;
  }
  PeaksMetaFile m;
  m.sample_rate = r.sample_rate;
  m.duration_sec = r.duration_sec.value_or(std::numeric_limits<double>::quiet_NaN());
  m.generated_levels = std::move(r.generated_levels);
  // Half a stamp is treated as none, since size or time alone cannot identify the recording.
  if (r.audio_size_bytes && r.audio_mtime_ms) m.stamp = AudioStamp{*r.audio_size_bytes, *r.audio_mtime_ms};
  m.probe = r.source_probe;
  return m;
}

std::expected<SourceIdentity, std::string> read_source_identity(const fs::path& recording) {
  struct stat st {};
  if (::stat(recording.c_str(), &st) != 0) {
    return std::unexpected("读取音频元数据失败: " + core::io_error_text(last_error()));
  }
  // A time before 1970 would turn into a huge number in the unsigned casts below.
  if (st.st_mtim.tv_sec < 0) {
    return std::unexpected(std::string("音频修改时间无效: second time provided was later than self"));
  }
  SourceIdentity id;
  id.stamp.size_bytes = static_cast<std::uint64_t>(st.st_size);
  // Nanoseconds are cut down to milliseconds, not rounded: 5 s and 123999999 ns give 5123.
  id.stamp.mtime_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.ctime_ns = static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1'000'000'000 +
                static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
  return id;
}

std::expected<AudioStamp, std::string> read_audio_stamp(const fs::path& recording) {
  auto id = read_source_identity(recording);
  if (!id) return std::unexpected(id.error());
  return id->stamp;
}

// A replacement that keeps size and modification time is still told apart by its inode or change
// time. A meta lacking its stamp or probe never matches.
bool probe_matches(const PeaksMetaFile& meta, const SourceIdentity& now) {
  return meta.stamp && *meta.stamp == now.stamp && meta.probe && meta.probe->inode == now.inode &&
         meta.probe->ctime_ns == now.ctime_ns;
}

bool all_peaks_levels_exist(const fs::path& peaks_dir, std::string_view file_id) {
  for (const auto& l : PEAKS_LEVELS) {
    if (!is_regular(peaks_level_file_path(peaks_dir, file_id, l.level))) return false;
  }
  return true;
}

// Cheap checks come first: the levels exist, their headers make sense and agree in length, the
// stamp fits, and the duration reaches the references. A damaged set is an answer of true; only a
// recording that cannot be examined is an error.
std::expected<bool, std::string> peaks_stale(const fs::path& peaks_dir, std::string_view file_id,
                                             const fs::path& recording, std::optional<double> reference_a,
                                             std::optional<double> reference_b) {
  if (!all_peaks_levels_exist(peaks_dir, file_id)) return true;
  double longest = 0;
  double shortest = std::numeric_limits<double>::infinity();
  // Headers and sizes tell everything the verdict needs; the peaks
  // themselves are not read.
  for (const auto& l : PEAKS_LEVELS) {
    auto probe = read_peaks_level_header(peaks_level_file_path(peaks_dir, file_id, l.level));
    if (!probe) return true;
    const auto& h = probe->header;
    if (h.sample_rate == 0 || h.samples_per_pixel == 0 || h.length == 0) return true;
    // Widened before multiplying: 441 samples times 10,000,000 peaks is 4,410,000,000, more than
    // 32 bits hold.
    const std::uint64_t frames = static_cast<std::uint64_t>(h.samples_per_pixel) * h.length;
    const double d = static_cast<double>(frames) / static_cast<double>(h.sample_rate);
    longest = std::max(longest, d);
    shortest = std::min(shortest, d);
  }
  // The levels describe one recording, so a shorter one points to an incomplete or mixed set.
  if (!(longest > 0) || !durations_agree(shortest, longest)) return true;

  auto stamp = read_audio_stamp(recording);
  if (!stamp) return std::unexpected(stamp.error());
  auto meta = read_peaks_meta(peaks_dir, file_id);
  if (!meta || !meta->stamp || !(*meta->stamp == *stamp)) return true;
  // With no known duration there is nothing to compare, and the matching stamp is enough.
  if (!std::isfinite(meta->duration_sec)) return false;
  for (const auto& ref : {reference_a, reference_b}) {
    if (!ref || !std::isfinite(*ref) || *ref <= 0) continue;
    const double d = meta->duration_sec;
    // Only peaks that are too short are stale; a longer set has a ratio above 1. Against a
    // reference of 100, 98.5 passes and 97 does not. Against 10, 8.6 passes because the gap is 1.4
    // seconds.
    if (!(d / *ref >= 0.98 || std::fabs(*ref - d) <= 1.5)) return true;
  }
  return false;
}

bool generating_lock_exists(const fs::path& peaks_dir, std::string_view file_id) {
  return is_regular(peaks_dir / peaks_lock_file_name(file_id));
}

// Takes over the descriptor and registers the file as held by this process. A move keeps the
// entry, as the file stays the same.
GeneratingLock::GeneratingLock(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
    std::lock_guard lock(held_locks().mu);
    held_locks().ids.insert({st.st_dev, st.st_ino});
  }
}

GeneratingLock::GeneratingLock(GeneratingLock&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }

GeneratingLock& GeneratingLock::operator=(GeneratingLock&& o) noexcept {
  if (this != &o) {
    // The lock held so far must go first, or its file and descriptor would be left behind.
    release();
    path_ = std::move(o.path_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

GeneratingLock::~GeneratingLock() { release(); }

void GeneratingLock::release() noexcept {
  if (fd_ < 0) return;
  struct stat mine {};
  if (::fstat(fd_, &mine) == 0) {
    // Another run's lock may stand at this path once ours was cleared away:
    // only our own file is removed.
    struct stat there {};
    if (::stat(path_.c_str(), &there) == 0 && there.st_dev == mine.st_dev && there.st_ino == mine.st_ino) {
      ::unlink(path_.c_str());
    }
    // The entry goes before the descriptor is closed. While it is open the inode number cannot be
    // reused, so this cannot erase the entry of a newer lock that got the same number.
    std::lock_guard lock(held_locks().mu);
    held_locks().ids.erase({mine.st_dev, mine.st_ino});
  }
  ::close(fd_);
  fd_ = -1;
}

// Looks up the file now at the path, so a lock made by another process answers false.
bool generating_lock_held_here(const fs::path& peaks_dir, std::string_view file_id) {
  struct stat st {};
  if (::stat((peaks_dir / peaks_lock_file_name(file_id)).c_str(), &st) != 0) return false;
  std::lock_guard lock(held_locks().mu);
  return held_locks().ids.contains({st.st_dev, st.st_ino});
}

std::expected<LockAttempt, std::string> create_generating_lock(const fs::path& peaks_dir, std::string_view file_id) {
  std::error_code ec;
  fs::create_directories(peaks_dir, ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  fs::path path = peaks_dir / peaks_lock_file_name(file_id);
  // O_EXCL makes the check and the creation one step, so two processes cannot both succeed. An
  // existing file is a normal outcome, not an error.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return LockAttempt{AlreadyLocked{}};
    return std::unexpected("peaks 锁失败: " + core::io_error_text(last_error()));
  }
  return LockAttempt{std::in_place_type<GeneratingLock>, std::move(path), fd};
}

bool clear_stale_generating_lock(const fs::path& peaks_dir, std::string_view file_id, bool duration_known,
                                 double duration_sec) {
  const auto now = std::chrono::system_clock::now();
  const fs::path lock = peaks_dir / peaks_lock_file_name(file_id);
  struct stat st {};
  if (::stat(lock.c_str(), &st) != 0) return false;
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // A lock dated in the future, as after a clock change, has no meaningful age and is kept.
  if (written > now) return false;
  const double age = std::chrono::duration<double>(now - written).count();
  double allowed = 120.0;
  if (duration_known && std::isfinite(duration_sec) && duration_sec > 0) {
    // A 600 second recording allows 60 + 210 = 270 seconds; from 2400 seconds on the cap of 900
    // applies. An unknown duration keeps the 120 above.
    allowed = std::min(60.0 + 0.35 * duration_sec, 900.0);
  }
  if (!(age > allowed)) return false;
  remove_quietly(lock);
  // The remux file goes only together with an expired lock, since a run still at work may need it.
  remove_quietly(peaks_dir / peaks_remux_file_name(file_id));
  return true;
}

// Leaves the lock file in place, so it can be used while a run holds it; delete_peaks_set()
// removes that too.
void delete_peaks_levels_and_meta(const fs::path& peaks_dir, std::string_view file_id) {
  for (const auto& l : PEAKS_LEVELS) remove_quietly(peaks_level_file_path(peaks_dir, file_id, l.level));
  remove_quietly(peaks_dir / peaks_meta_file_name(file_id));
}

void delete_peaks_set(const fs::path& peaks_dir, std::string_view file_id) {
  delete_peaks_levels_and_meta(peaks_dir, file_id);
  remove_quietly(peaks_dir / peaks_lock_file_name(file_id));
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Compares without adding, so the test itself cannot overflow. With a at the maximum and b = 1,
  // a exceeds max - 1 and the result stays at the maximum.
  return a > max - b ? max : a + b;
}

std::uint64_t peaks_set_bytes(const fs::path& peaks_dir, std::string_view file_id) {
  std::uint64_t total = 0;
  for (const auto& l : PEAKS_LEVELS) {
    total = saturating_add(total, file_bytes_or_zero(peaks_level_file_path(peaks_dir, file_id, l.level)));
  }
  // The lock and remux files are not counted, and missing files add 0.
  return saturating_add(total, file_bytes_or_zero(peaks_dir / peaks_meta_file_name(file_id)));
}

bool peaks_ids_safe(std::string_view project_id, std::string_view file_id) {
  return core::is_safe_path_component(project_id) && core::is_safe_path_component(file_id);
}

void remove_file_peaks(const core::AppState& state, std::string_view project_id, std::string_view file_id) {
  // Such ids are ignored without a report, before a path is built from them.
  if (!peaks_ids_safe(project_id, file_id)) return;
  delete_peaks_set(project_peaks_dir(state, project_id), file_id);
}

}  // namespace velto::media
