/*
 * Opens recordings with the FFmpeg libraries to find their audio track, decoder and length, checks
 * the sizes stated in a WAV file, and runs the ffmpeg program to rewrite a recording as WAV.
 * Library calls go through ffmpeg(); open_audio_container first makes sure that load_ffmpeg
 * succeeds, and the duration probes start from the context it returns. Failures travel as texts
 * whose wording matters, because is_damaged_container_error sorts them by the pieces they contain.
 */
#include "media/audio_ffmpeg.h"

#include "core/build_info.h"
#include "core/fs_util.h"
#include "core/process.h"
#include "core/text.h"

#include "media/duration_probe.h"
#include "media/ffmpeg_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <mutex>

namespace velto::media {

namespace fs = std::filesystem;

namespace {

void quiet_library_logs() {
  static std::once_flag once;
  // Damaged files are expected here; their complaints would only flood stderr.
  std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_QUIET); });
}

// Absolute, so a name can never read as an ffmpeg option or protocol.
fs::path absolute_for_ffmpeg(const fs::path& p) {
  std::error_code ec;
  auto abs = fs::absolute(p, ec);
  return ec ? p : abs;
}

// Little-endian: the bytes 24 08 00 00 (hex) give 2084. The cast before the shift keeps a high
// fourth byte from overflowing int.
std::uint32_t u32le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// pread of exactly n bytes; false on error or end of file.
bool pread_exact(int fd, unsigned char* buf, std::size_t n, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Walks the chunk list and returns the first contradiction between the stated sizes and the file.
// Nothing is returned for a consistent file, but also for one that is not RIFF/WAVE or whose head
// cannot be read, so an empty result does not prove a valid WAV.
std::optional<std::string> riff_size_problem_of(int fd, std::uint64_t length) {
  unsigned char head[12];
  if (!pread_exact(fd, head, std::min<std::uint64_t>(12, length), 0)) return std::nullopt;
  if (length < 12) {
    if (length >= 4 && std::memcmp(head, "RIFF", 4) == 0) return "wav: malformed riff header (truncated)";
    return std::nullopt;
  }
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;
  // The size field leaves out the first 8 bytes: 2084 puts the end at 2092. In 64 bits even the
  // largest field value cannot wrap.
  const std::uint64_t riff_end = static_cast<std::uint64_t>(u32le(head + 4)) + 8;
  if (riff_end == 8) return "wav: invalid riff length 0";
  if (riff_end > length) return "wav: invalid riff length (beyond the end of the file)";
  std::uint64_t offset = 12;
  bool fmt_seen = false;
  while (offset + 8 <= riff_end) {
    unsigned char chunk[8];
    if (!pread_exact(fd, chunk, 8, offset)) return "wav: malformed chunk header";
    const std::uint32_t size = u32le(chunk + 4);
    const std::uint64_t chunk_end = offset + 8 + size;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || chunk_end > length) return "wav: malformed fmt chunk";
      fmt_seen = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!fmt_seen) return "wav: malformed file (data chunk before fmt chunk)";
      if (chunk_end > riff_end) return "wav: malformed data chunk (size beyond the end of the file)";
      return std::nullopt;
    }
    // Chunks start at even offsets: one of 5 bytes at offset 36 ends at 49, and the next begins at
    // 50.
    offset = chunk_end + (size & 1u);
  }
  return "wav: malformed file (no data chunk)";
}

}  // namespace

std::optional<std::string> riff_size_problem(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> problem;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) problem = riff_size_problem_of(fd, static_cast<std::uint64_t>(st.st_size));
  ::close(fd);
  return problem;
}

void FormatContextDeleter::operator()(AVFormatContext* ctx) const { ffmpeg().avformat_close_input(&ctx); }
void CodecContextDeleter::operator()(AVCodecContext* ctx) const { ffmpeg().avcodec_free_context(&ctx); }

std::string av_error_text(int code) {
  auto av = load_ffmpeg();
  if (!av) return fmt::format("FFmpeg error {} ({})", code, av.error());
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  (*av)->av_strerror(code, buf, sizeof buf);
  // The added "malformed" is what lets is_damaged_container_error recognise invalid data when a
  // caller puts no prefix before this text.
  if (code == AVERROR_INVALIDDATA) return fmt::format("malformed data ({})", buf);
  return buf;
}

std::expected<FormatContextPtr, std::string> open_audio_container(const fs::path& path) {
  {
    // Opened once only to get the system's own error. Its prefix is not among the pieces
    // is_damaged_container_error looks for, unlike that of the probe failures below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("打开音频失败: " + core::io_error_text({errno, std::system_category()}));
    ::close(fd);
  }
  if (auto av = load_ffmpeg(); !av) return std::unexpected("探测音频格式失败: " + av.error());
  quiet_library_logs();
  // The "file:" protocol keeps names with a colon from selecting another one;
  // the extension still serves the probe as a hint.
  const std::string url = "file:" + absolute_for_ffmpeg(path).string();
  AVDictionary* options = nullptr;
  ffmpeg().av_dict_set(&options, "blocksize", "65536", 0);
  AVFormatContext* raw = nullptr;
  const int rc = ffmpeg().avformat_open_input(&raw, url.c_str(), nullptr, &options);
  // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
  // success and failure alike.
  ffmpeg().av_dict_free(&options);
  if (rc < 0) return std::unexpected("探测音频格式失败: " + av_error_text(rc));
  // A failed open leaves no context behind, so ownership begins here; from now on an early return
  // closes it.
  FormatContextPtr ctx(raw);
  // Some containers (MP3, ADTS) state rate and channels only in their frames.
  if (const int info = ffmpeg().avformat_find_stream_info(ctx.get(), nullptr); info < 0) {
    return std::unexpected("探测音频格式失败: " + av_error_text(info));
  }
  return ctx;
}

// Gives a stream index, or -1 without audio. The stream may have a sample rate of 0, which callers
// must check for themselves, as track_duration_sec does.
int default_audio_stream(const AVFormatContext* ctx) {
  const int best = ffmpeg().av_find_best_stream(const_cast<AVFormatContext*>(ctx), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (best >= 0) return best;
  // The best-stream choice skips audio without a rate; report that track
  // anyway so the caller can say what is missing.
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  }
  return -1;
}

std::expected<CodecContextPtr, std::string> make_audio_decoder(const AVCodecParameters* params) {
  const AVCodec* codec = ffmpeg().avcodec_find_decoder(params->codec_id);
  if (codec == nullptr) return std::unexpected(std::string("创建解码器失败: ") + av_error_text(AVERROR_DECODER_NOT_FOUND));
  CodecContextPtr ctx(ffmpeg().avcodec_alloc_context3(codec));
  if (!ctx) return std::unexpected("创建解码器失败: " + av_error_text(AVERROR(ENOMEM)));
  // The parameters must be in the context before avcodec_open2, because some decoders need the
  // stream's setup data to open. A failure in either step lands in the one check below.
  int rc = ffmpeg().avcodec_parameters_to_context(ctx.get(), params);
  if (rc >= 0) rc = ffmpeg().avcodec_open2(ctx.get(), codec, nullptr);
  if (rc < 0) return std::unexpected("创建解码器失败: " + av_error_text(rc));
  return ctx;
}

namespace {

// Length of the chosen track from the stream's own duration, in ticks times the time base:
// 1,440,000 ticks of 1/48000 s give 30 s. A track without a sample rate has no answer.
std::optional<double> track_duration_sec(const AVFormatContext* ctx) {
  const int index = default_audio_stream(ctx);
  if (index < 0) return std::nullopt;
  const AVStream* st = ctx->streams[index];
  if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || st->codecpar->sample_rate == 0) return std::nullopt;
  if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return std::nullopt;
  const double seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<double> probe_audio_duration_sec(const fs::path& path) {
  auto ctx = open_audio_container(path);
  if (!ctx) return std::nullopt;
  return track_duration_sec(ctx->get());
}

ContainerDurations probe_container_durations(const fs::path& path) {
  ContainerDurations out;
  auto ctx = open_audio_container(path);
  if (!ctx) return out;
  const AVFormatContext* c = ctx->get();
  out.track = track_duration_sec(c);
  // A length estimated from the bitrate, or one from a WAV whose sizes contradict each other, is
  // not passed on as stated; out.track keeps its value in both cases.
  if (c->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && !riff_size_problem(path)) {
    out.stated = stated_duration_sec(c);
  }
  return out;
}

// Prefers the container's length, counted in millionths of a second (90,500,000 is 90.5 s), then
// falls back to the audio stream's. Unlike track_duration_sec it accepts a stream without a sample
// rate.
std::optional<double> stated_duration_sec(const AVFormatContext* ctx) {
  if (ctx == nullptr) return std::nullopt;
  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
    const double seconds = static_cast<double>(ctx->duration) / AV_TIME_BASE;
    if (std::isfinite(seconds) && seconds > 0) return seconds;
  }
  const int index = default_audio_stream(ctx);
  if (index < 0) return std::nullopt;
  const AVStream* st = ctx->streams[index];
  if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return std::nullopt;
  const double seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  return seconds;
}

std::optional<double> probe_recording_duration_sec(const fs::path& path) {
  if (auto ctx = open_audio_container(path)) {
    if (auto d = stated_duration_sec(ctx->get())) return d;
  }
  // Reached both when the container cannot be opened and when it opens but states no length.
  return probe_media_duration_sec(path);
}

// Matches on text, so rewording an error in this file can change the result. ASCII letters are
// lower-cased first, so the pieces must stay in lower case: "RIFF" in a message matches "riff".
bool is_damaged_container_error(std::string_view text) {
  const std::string low = text::ascii_lower(text);
  for (const char* piece : {"探测音频格式失败", "探测音频失败", "riff", "malformed", "创建解码器失败", "无法读取采样率",
                            "音频无可用轨道"}) {
    if (low.find(piece) != std::string::npos) return true;
  }
  return false;
}

std::string ffmpeg_path() {
  // The variable wins without a check that the file exists; an empty value counts as unset.
  if (const char* env = std::getenv("VELTO_FFMPEG"); env != nullptr && *env != '\0') return env;
  for (const auto& root : core::resource_roots()) {
    for (const char* companion : {"velto-asr-sidecar", "velto-asr-sidecar-cuda"}) {
      const fs::path candidate = root / "bundled-asr" / companion / "_internal" / "ffmpeg";
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
  }
  return "ffmpeg";
}

std::uint64_t remux_timeout_secs(const fs::path& input, const DurationProbe& probe) {
  std::error_code ec;
  const auto size = fs::file_size(input, ec);
  if (ec) return 120;
  // One second for each 2 MiB on top of 120: 1 GiB gives 632. A known length of 1800 s gives 120 +
  // 3600 = 3720, and the larger value wins.
  std::uint64_t limit = 120 + size / 2'097'152;
  if (probe) {
    if (const auto d = probe(input); d && std::isfinite(*d) && *d > 0) {
      const double candidate = 120.0 + std::ceil(2.0 * *d);
      // The cap comes before the conversion, since a double too large for the integer type must
      // not be cast.
      if (candidate > static_cast<double>(limit)) limit = candidate >= 7200.0 ? 7200 : static_cast<std::uint64_t>(candidate);
    }
  }
  return std::min<std::uint64_t>(limit, 7200);
}

std::expected<void, std::string> ffmpeg_remux_to_wav(const fs::path& input, const fs::path& output,
                                                     std::chrono::duration<double> limit, bool keep_channels) {
  if (output.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    if (ec) return std::unexpected("创建 remux 目录失败: " + core::io_error_text(ec));
  }
  const std::string program = ffmpeg_path();
  if (!text::is_valid_utf8(input.string())) return std::unexpected(std::string("音频路径无效"));
  if (!text::is_valid_utf8(output.string())) return std::unexpected(std::string("remux 输出路径无效"));
  const double secs = std::clamp(limit.count(), 120.0, 7200.0);

  core::ProcessOptions o;
  // -y replaces an existing output and -nostdin keeps ffmpeg from reading standard input. The
  // flags before -i let reading go on past corrupt packets; -vn leaves out pictures such as cover
  // art.
  o.argv = {program, "-y", "-nostdin", "-loglevel", "error", "-fflags", "+discardcorrupt+genpts", "-err_detect",
            "ignore_err", "-i", absolute_for_ffmpeg(input).string(), "-vn"};
  if (!keep_channels) {
    o.argv.push_back("-ac");
    o.argv.push_back("1");
  }
  o.argv.push_back("-c:a");
  o.argv.push_back("pcm_s16le");
  o.argv.push_back(absolute_for_ffmpeg(output).string());
  o.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(secs * 1000.0));
  o.max_output_bytes = 1 << 20;
  auto run = core::run_process(o);
  if (!run) return std::unexpected("启动 ffmpeg 失败: " + run.error());
  // Checked before the exit code, because the code of a process stopped for time does not say why
  // it ended.
  if (run->timed_out) return std::unexpected(fmt::format("ffmpeg remux 超时（{} 秒）", static_cast<std::uint64_t>(secs)));
  if (run->exit_code != 0) {
    const std::string err(text::trim(text::to_valid_utf8(run->err)));
    if (err.empty()) return std::unexpected(std::string("ffmpeg remux 失败"));
    return std::unexpected("ffmpeg remux 失败: " + err);
  }
  std::error_code ec;
  // Exit code 0 is not taken as proof that there is a file to read.
  if (!fs::is_regular_file(output, ec)) return std::unexpected(std::string("ffmpeg remux 未生成输出文件"));
  return {};
}

std::expected<void, std::string> remux_audio_for_peaks(const fs::path& input, const fs::path& output,
                                                       const DurationProbe& probe) {
  return ffmpeg_remux_to_wav(input, output, std::chrono::seconds(remux_timeout_secs(input, probe)), false);
}

}  // namespace velto::media
