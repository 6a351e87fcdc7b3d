#pragma once
// Small audio operations shared by playback, the container repair and the
// waveform peaks: container probing and decoder creation through the FFmpeg
// libraries, and the ffmpeg program that rewrites damaged recordings as WAV.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct AVFormatContext;
struct AVCodecContext;
struct AVCodecParameters;

namespace velto::media {

struct FormatContextDeleter {
  void operator()(AVFormatContext* ctx) const;
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* ctx) const;
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

// The library's error text for a return code; invalid-data errors read
// "malformed data (…)" so that callers recognise a damaged container.
std::string av_error_text(int code);

// Opens the file and probes its container (the extension serves as a
// hint), reading the header and, where the container states rate and
// channels only in its frames (MP3, ADTS), the first frames. Errors: "打开音频失败: {}",
// "探测音频格式失败: {}".
std::expected<FormatContextPtr, std::string> open_audio_container(const std::filesystem::path& path);

// Sizes of a RIFF/WAVE file that reach outside it or are zero, which the
// FFmpeg demuxer accepts silently, described the way a stricter decoder
// complains ("wav: invalid riff length 0"). Nothing for other files and for
// files that cannot be read.
std::optional<std::string> riff_size_problem(const std::filesystem::path& path);

// Index of the container's default audio stream, or -1.
int default_audio_stream(const AVFormatContext* ctx);

// A decoder for a track's codec parameters; "创建解码器失败: {}".
std::expected<CodecContextPtr, std::string> make_audio_decoder(const AVCodecParameters* params);

// Duration the container header states for its default audio track
// (frames / sample rate); nothing when it states none. Decodes nothing.
std::optional<double> probe_audio_duration_sec(const std::filesystem::path& path);

// What one opening of a container tells about its length.
struct ContainerDurations {
  std::optional<double> track;  // probe_audio_duration_sec's answer
  // The container's own length as ffprobe's format=duration reports it,
  // when the header or the stream's timestamps state it; nothing when the
  // library only estimates it from the bit rate, or when a RIFF size is
  // wrong (a damaged WAV, whose header cannot be trusted).
  std::optional<double> stated;
};
ContainerDurations probe_container_durations(const std::filesystem::path& path);

// The duration an opened container states, as ffprobe's format=duration
// reports it (the container's own, else its default audio track's); nothing
// when it states none.
std::optional<double> stated_duration_sec(const AVFormatContext* ctx);

// How long a recording plays: what its container states (opened in this
// process, as playback and the peaks do), else ffprobe's answer
// (probe_media_duration_sec) for a container that states none.
std::optional<double> probe_recording_duration_sec(const std::filesystem::path& path);

// A damaged container, judged from an error text (ASCII case ignored).
bool is_damaged_container_error(std::string_view text);

// The ffmpeg program: VELTO_FFMPEG when set, else the one shipped beside the
// bundled companion in a resource folder, else "ffmpeg" from PATH.
std::string ffmpeg_path();

using DurationProbe = std::function<std::optional<double>(const std::filesystem::path&)>;

// 120 + size / 2 MiB, or 120 + ceil(2 x duration) when larger, at most 7200;
// 120 when the size cannot be read. `probe` may be empty (size only).
std::uint64_t remux_timeout_secs(const std::filesystem::path& input, const DurationProbe& probe);

// Rewrites `input` as 16-bit PCM WAV at `output` (mono unless
// `keep_channels`), skipping corrupt data, within `limit` clamped to
// [120 s, 7200 s]. The output is never deleted here, whatever happens.
std::expected<void, std::string> ffmpeg_remux_to_wav(const std::filesystem::path& input,
                                                     const std::filesystem::path& output,
                                                     std::chrono::duration<double> limit, bool keep_channels);

// Mono rewrite for the waveform peaks, with the limit of remux_timeout_secs.
std::expected<void, std::string> remux_audio_for_peaks(const std::filesystem::path& input,
                                                       const std::filesystem::path& output,
                                                       const DurationProbe& probe);

}  // namespace velto::media
