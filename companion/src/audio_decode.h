#pragma once
// Any audio FFmpeg reads, decoded to 16 kHz mono signed 16-bit samples.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::companion {

inline constexpr int kSampleRate = 16000;

struct DecodeError {
  std::string code;  // "ffmpeg_failed" or "cancelled"
  std::string message;
};

std::expected<std::vector<std::int16_t>, DecodeError> decode_to_pcm16k(const std::filesystem::path& path,
                                                                       const std::atomic<bool>* cancel = nullptr);

// The FFmpeg library versions, for /health.
std::string ffmpeg_versions();

}  // namespace velto::companion
