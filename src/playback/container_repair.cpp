/*
 * Gets a recording into a state the player can open, starting with the cheapest means. The
 * normalising routine probes the file as it stands, then corrects the WAV sizes in place and
 * probes again. Only when that second probe still reports a damaged container does it have ffmpeg
 * write a new WAV, which is probed before it replaces anything. Two further routines serve the
 * callers: one deletes what such a run can leave on disk, the other moves database rows from the
 * old path to the new one. Failures travel back as message text, and the text of the second probe
 * decides whether ffmpeg is tried.
 */
#include "playback/container_repair.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/time.h"
#include "media/media_base.h"

#include "media/ffmpeg_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <set>

namespace velto::playback {

namespace fs = std::filesystem;

namespace {

// Reads errno at the moment of the call, so it has to come before any other system call that could
// overwrite the value.
std::error_code last_error() { return {errno, std::system_category()}; }

// Owns one descriptor and closes it on every return path. A negative value from a failed open may
// be held and is not closed. Copying is deleted because two owners would close the same descriptor
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Assembles the value byte by byte, so the result does not depend on the host's byte order: 24 08
// 00 00 (hex) gives 0x824, or 2084. Each byte is widened before the shift because a high byte
// moved by 24 would not fit a signed int.
std::uint32_t u32le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// pread of exactly n bytes; false on error or end of file (errno 0 then).
bool pread_exact(int fd, unsigned char* buf, std::size_t n, std::uint64_t offset) {
  // pread may deliver less than was asked for or be interrupted by a signal, so the loop resumes
  // after the bytes it already has.
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = 0;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Writes the value low byte first, as RIFF sizes are stored, and resumes after a short write. On
// false, errno tells the cause.
bool pwrite_u32(int fd, std::uint32_t v, std::uint64_t offset) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::size_t done = 0;
  while (done < 4) {
    const ssize_t w = ::pwrite(fd, b + done, 4 - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Name used in log lines and for the temporary file. A stem that is empty or not valid UTF-8 is
// replaced by "audio", since the text goes into formatted messages.
std::string stem_text(const fs::path& p) {
  const std::string stem = p.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return "audio";
  return stem;
}

// Folds ASCII letters only, so ".WAV" and ".Wav" count as well.
bool has_wav_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == ".wav";
}

// Compares the spelling only and does not touch the disk: "a/./b.wav" equals "a/b.wav", but two
// names joined by a symbolic link stay different.
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// The error_code overload keeps a missing file or a refused removal from throwing; the result is
// dropped on purpose.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The stored form of a file that may be gone already: its folder made
// canonical, then relative to the base when inside it.
std::string stored_form_of(const fs::path& base, const fs::path& file) {
  fs::path folder = file.parent_path();
  if (auto c = core::canonical_path(folder)) folder = *c;
  const fs::path full = folder / file.filename();
  // Containment is tested on canonical paths on both sides, otherwise a linked base folder would
  // make an inside file look foreign. Outside the base, or when the base cannot be resolved, the
  // full display path is the stored form.
  if (auto cb = core::canonical_path(base); cb && core::path_is_within(full, *cb)) {
    return full.lexically_relative(*cb).generic_string();
  }
  return media::display_path_string(full.string());
}

}  // namespace

// The file is opened once by itself so that a missing or unreadable one is reported with the
// system's own error text; that descriptor is closed before the container is opened. The RIFF
// sizes are tested ahead of the library, which would accept bad ones.
std::expected<AudioHeader, std::string> probe_audio_header(const fs::path& path) {
  {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected("打开音频失败: " + core::io_error_text(last_error()));
  }
  if (auto problem = media::riff_size_problem(path)) return std::unexpected("探测音频格式失败: " + *problem);
  auto ctx = media::open_audio_container(path);
  if (!ctx) return std::unexpected(ctx.error());
  const int index = media::default_audio_stream(ctx->get());
  if (index < 0) return std::unexpected(std::string("音频无可用轨道"));
  const AVCodecParameters* par = (*ctx)->streams[index]->codecpar;
  if (par == nullptr || par->codec_type != AVMEDIA_TYPE_AUDIO) return std::unexpected(std::string("无法读取编解码参数"));
  if (par->sample_rate <= 0) return std::unexpected(std::string("无法读取采样率"));
  return AudioHeader{media::stated_duration_sec(ctx->get())};
}

// Walks the RIFF chunks from offset 12 until it meets "data", and writes only there. kNotCandidate
// means the layout is not one this routine handles, and the file is then left untouched.
std::expected<HeaderRepair, std::string> repair_wav_header(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected("打开音频失败: " + core::io_error_text(last_error()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected("读取音频元数据失败: " + core::io_error_text(last_error()));
  const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
  if (length < 44) return HeaderRepair::kNotCandidate;
  unsigned char head[12];
  if (!pread_exact(fd.get(), head, 12, 0)) {
    // errno is 0 after an early end of file, and an error code of 0 would read as success, so a
    // general I/O error takes its place.
    const std::error_code ec = errno == 0 ? std::make_error_code(std::errc::io_error) : last_error();
    return std::unexpected("读取 RIFF 头失败: " + core::io_error_text(ec));
  }
  const std::uint32_t riff_size = u32le(head + 4);
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0 || riff_size == 0) {
    return HeaderRepair::kNotCandidate;
  }
  // The stated size leaves out the 8 bytes of tag and size field. Widening to 64 bits first keeps
  // the sum from wrapping for sizes near the 32-bit maximum.
  const std::uint64_t riff_end = static_cast<std::uint64_t>(riff_size) + 8;
  const std::uint64_t limit = std::min(riff_end, length);
  std::uint64_t offset = 12;
  bool fmt_ok = false;
  while (offset + 8 <= limit) {
    unsigned char chunk[8];
    if (!pread_exact(fd.get(), chunk, 8, offset)) return HeaderRepair::kNotCandidate;
    const std::uint32_t size = u32le(chunk + 4);
    const std::uint64_t chunk_end = offset + 8 + size;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // Has to precede the allocation below: the size comes from the file, and this test bounds it
      // by the real file length.
      if (size < 16 || chunk_end > length) return HeaderRepair::kNotCandidate;
      std::vector<unsigned char> fmt_body(size);
      if (!pread_exact(fd.get(), fmt_body.data(), size, offset + 8)) {
        const std::error_code ec = errno == 0 ? std::make_error_code(std::errc::io_error) : last_error();
        return std::unexpected("读取 fmt 失败: " + core::io_error_text(ec));
      }
      const unsigned tag = fmt_body[0] | (fmt_body[1] << 8);
      // Accepts plain PCM (1) and the extensible format (0xFFFE), which needs a body of at least
      // 40 bytes. Other encodings are left to the later stages.
      if (!(tag == 1 || (tag == 0xFFFE && size >= 40))) return HeaderRepair::kNotCandidate;
      fmt_ok = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A "data" chunk that comes before "fmt " is not corrected, as nothing has yet shown what
      // the samples are.
      if (!fmt_ok) return HeaderRepair::kNotCandidate;
      const std::uint64_t start = offset + 8;
      // Sample bytes present both in the file and inside the RIFF area. For a 1000-byte file
      // stating RIFF size 2000, with a data chunk at offset 36 of size 1964, the limit is 1000 and
      // the start 44, so 956 bytes are available. The two writes below then store 992 at offset 4
      // and 956 at offset 40.
      const std::uint64_t available =
          std::min(length > start ? length - start : 0, limit > start ? limit - start : 0);
      const bool data_broken = chunk_end > limit || available < size;
      if (riff_end <= length && !data_broken) return HeaderRepair::kNothingToCorrect;
      // The narrowing loses nothing: this branch needs a length below the stated end, which is at
      // most 8 more than a 32-bit value. The available count is likewise smaller than the 32-bit
      // size it replaces.
      if (riff_end > length && !pwrite_u32(fd.get(), static_cast<std::uint32_t>(length - 8), 4)) {
        return std::unexpected("写入 RIFF size 失败: " + core::io_error_text(last_error()));
      }
      if (data_broken && !pwrite_u32(fd.get(), static_cast<std::uint32_t>(available), offset + 4)) {
        return std::unexpected("写入 data size 失败: " + core::io_error_text(last_error()));
      }
      return HeaderRepair::kCorrected;
    }
    // RIFF pads odd chunks to an even length: a 17-byte chunk at offset 12 ends at 37, and the
    // next one starts at 38.
    const std::uint64_t next = chunk_end + (size & 1u);
    if (next <= offset) return HeaderRepair::kNotCandidate;
    offset = next;
  }
  return HeaderRepair::kNotCandidate;
}

std::expected<NormalizedAudio, std::string> normalize_audio_container(const fs::path& path,
                                                                      const std::optional<fs::path>& log_root,
                                                                      const media::DurationProbe& duration_probe) {
  auto log = [&](const std::string& line) {
    if (log_root) core::append_desktop_log(*log_root, line);
  };
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::unexpected("音频不存在: " + path.string());
  if (auto header = probe_audio_header(path)) return NormalizedAudio{path, "none", false, header->duration_sec};

  const std::string stem = stem_text(path);
  std::string stage = "none";
  bool changed = false;
  // A failed repair is only logged. The probe that follows decides, so a file that could not be
  // corrected can still go on to ffmpeg.
  auto repaired = repair_wav_header(path);
  if (!repaired) {
    log(fmt::format("audio_normalize stage=header skip file={} err={}", stem, repaired.error()));
  } else if (*repaired == HeaderRepair::kCorrected) {
    log(fmt::format("audio_normalize stage=header ok file={}", stem));
    stage = "header";
    changed = true;
  }
  auto probe = probe_audio_header(path);
  if (probe) return NormalizedAudio{path, stage, changed, probe->duration_sec};
  const std::string cause = probe.error();
  // Causes that do not count as container damage end here, without starting ffmpeg.
  if (!media::is_damaged_container_error(cause)) return std::unexpected("音频容器损坏且无法自动修复: " + cause);

  log(fmt::format("audio_normalize stage=remux start file={} cause={}", stem, cause));
  if (!path.has_parent_path()) return std::unexpected(std::string("音频路径无效"));
  // Placed beside the source so that the rename further down stays within one folder.
  const fs::path temp = path.parent_path() / (stem + ".normalize-tmp.wav");
  remove_quietly(temp);
  const std::uint64_t limit = media::remux_timeout_secs(path, duration_probe);
  if (auto r = media::ffmpeg_remux_to_wav(path, temp, std::chrono::seconds(limit), true); !r) {
    remove_quietly(temp);
    return std::unexpected("音频容器损坏且自动修复失败（ffmpeg remux）: " + r.error());
  }
  // The rewrite must pass the same probe before it takes the target's place; until then the source
  // has not been replaced.
  auto again = probe_audio_header(temp);
  if (!again) {
    remove_quietly(temp);
    return std::unexpected("音频容器损坏且自动修复失败（remux 后仍不可读）: " + again.error());
  }
  fs::path target = path;
  // A source already named .wav, in any letter case, keeps its exact name and is replaced;
  // "talk.m4a" becomes "talk.wav".
  if (!has_wav_extension(path)) target.replace_extension("wav");
  if (!same_path(target, temp)) {
    fs::rename(temp, target, ec);
    if (ec) {
      remove_quietly(temp);
      return std::unexpected("写入规范化音频失败: " + core::io_error_text(ec));
    }
  }
  // The source goes only after the rename has succeeded, so a failed rename still leaves it in
  // place.
  if (!same_path(target, path) && fs::exists(path, ec)) remove_quietly(path);
  const std::string target_stem = target.stem().empty() ? stem : stem_text(target);
  log(fmt::format("audio_normalize stage=remux ok file={} timeout_s={}", target_stem, limit));
  return NormalizedAudio{target, "remux", true, again->duration_sec};
}

void remove_remux_leftovers(const fs::path& copy, const std::optional<fs::path>& kept) {
  remove_quietly(copy);
  // Without a kept file, or with one that is the copy itself, there is nothing more to delete at
  // this step.
  if (kept && !same_path(*kept, copy)) remove_quietly(*kept);
  const std::string stem = copy.stem().string();
  if (copy.has_parent_path() && !stem.empty() && text::is_valid_utf8(stem)) {
    remove_quietly(copy.parent_path() / (stem + ".normalize-tmp.wav"));
  }
  fs::path wav = copy;
  wav.replace_extension("wav");
  if (!same_path(wav, copy)) remove_quietly(wav);
}

std::expected<int, std::string> repoint_remuxed_audio(const core::AppState& state, std::string_view stored_text,
                                                      const fs::path& old_path, const fs::path& new_path) {
  auto base = media::media_base_dir(state);
  if (!base) return std::unexpected("更新音频路径失败: " + base.error());
  auto new_form = media::normalize_media_path(*base, new_path);
  if (!new_form) return std::unexpected("更新音频路径失败: " + new_form.error());
  // Every text under which a row may name the old file.
  std::set<std::string> old_forms{std::string(text::trim(stored_text)), stored_form_of(*base, old_path)};
  {
    fs::path folder = old_path.parent_path();
    if (auto c = core::canonical_path(folder)) folder = *c;
    old_forms.insert(media::display_path_string((folder / old_path.filename()).string()));
  }
  // Rows that already name the new file need no update and must not be counted. The empty text is
  // dropped as well, or rows without an audio path would be pointed at this recording.
  old_forms.erase(*new_form);
  old_forms.erase("");
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  try {
    db::Transaction tx(**conn);
    int changed = 0;
    const std::int64_t now = now_ms();
    for (const auto& old : old_forms) {
      db::execute(**conn, "UPDATE files SET audio_path = ?1, updated_at_ms = ?2 WHERE audio_path = ?3", *new_form, now,
                  old);
      // The old forms are distinct and the new one is not among them, so a row that was updated
      // matches no later form and is counted once.
      changed += (*conn)->changes();
    }
    tx.commit();
    return changed;
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string("更新音频路径失败: ") + e.what());
  }
}

}  // namespace velto::playback
