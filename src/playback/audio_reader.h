#pragma once
// Packet-by-packet decoding of one recording's default audio track to
// interleaved f32 through the FFmpeg libraries, with accurate seeking.
#include "media/audio_ffmpeg.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct AVPacket;
struct AVFrame;

namespace velto::playback {

class AudioReader {
 public:
  // Errors: "打开音频失败: {}", "探测音频失败: {}", "音频无可用轨道",
  // "无法读取编解码参数", "无法读取采样率", "创建解码器失败: {}".
  static std::expected<std::unique_ptr<AudioReader>, std::string> open(const std::filesystem::path& path);
  ~AudioReader();

  double sample_rate() const { return sample_rate_; }

  enum class Read { kAudio, kEnd, kFailed };
  // Decodes until one buffer of audio is appended to `out` (interleaved,
  // `channels` per frame), the track ends, or an error that decoding cannot
  // go on after. Undecodable packets are skipped.
  Read read(std::vector<float>& out, unsigned& channels);

  // Seeks to the time truncated to whole milliseconds (negative gives 0);
  // audio before it is decoded and discarded. "seek 失败: {}".
  std::expected<void, std::string> seek(double seconds);

 private:
  AudioReader() = default;
  bool append_frame(std::vector<float>& out, unsigned& channels);
  void rebuild_decoder();

  media::FormatContextPtr format_;
  media::CodecContextPtr codec_;
  int stream_ = -1;
  double sample_rate_ = 0;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool draining_ = false;  // the reader hit the end; the decoder gives what it holds
  std::int64_t discard_until_ = -1;  // sample index (from the track start) of the seek target
};

}  // namespace velto::playback
