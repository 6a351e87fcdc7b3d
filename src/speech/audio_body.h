#pragma once
// A recording as an upload needs it, after the one size check every upload
// makes (audio_file_size_check): whole in memory, as a streamed multipart
// file part, or as a streamed raw body with its length. Streams read the
// file in chunks of at most 4096 bytes, never the whole file, and declare
// the size measured by the check. A stream is sent once; a repeated request
// needs a new call (which opens the file again).
#include "net/http.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace velto::speech {

inline constexpr std::size_t kAudioStreamChunkBytes = 4096;

// The whole file; the size check's text, or "读取音频: {}".
std::expected<std::string, std::string> audio_file_read_limited(const std::filesystem::path& audio);

// A file part without a field name (the caller names it), its file name the
// path's last component (invalid UTF-8 replaced), none when the path has
// none. The size check's text, or "打开音频文件失败: {}".
std::expected<net::http::MultipartPart, std::string> audio_file_stream_body(const std::filesystem::path& audio);

struct AudioStreamWithLength {
  std::shared_ptr<net::http::BodySource> body;
  std::uint64_t length = 0;
};
std::expected<AudioStreamWithLength, std::string> audio_file_stream_with_length(const std::filesystem::path& audio);

}  // namespace velto::speech
