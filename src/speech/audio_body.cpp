/*
 * Supplies audio files for upload, either read whole into memory or as a stream read while
 * sending. Each public function first has the size checked by audio_file_size_check and passes its
 * error on; that size then serves as the announced length. Both streaming functions share
 * open_stream.
 */
#include "speech/audio_body.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "speech/upload.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace velto::speech {

namespace fs = std::filesystem;
namespace http = net::http;

namespace {

// Reads errno at the moment of the call, so nothing that may change it should come between.
std::string errno_text() { return core::io_error_text(std::error_code(errno, std::generic_category())); }

// The open file behind a body source, closed when the source is dropped.
std::expected<std::shared_ptr<http::BodySource>, std::string> open_stream(const fs::path& audio, std::uint64_t size) {
  std::FILE* raw = std::fopen(audio.c_str(), "rb");
  if (raw == nullptr) return std::unexpected("打开音频文件失败: " + errno_text());
  // The read closure holds the file, so it stays open as long as a copy of the source or closure
  // exists.
  std::shared_ptr<std::FILE> file(raw, [](std::FILE* f) { std::fclose(f); });
  auto source = std::make_shared<http::BodySource>();
  source->length = size;
  source->read = [file](char* buffer, std::size_t n) -> std::optional<std::size_t> {
    // One call delivers at most kAudioStreamChunkBytes, however large the buffer.
    const std::size_t got = std::fread(buffer, 1, std::min(n, kAudioStreamChunkBytes), file.get());
    // Zero means end of file, nothing means failure. Bytes read before an error are still
    // delivered.
    if (got == 0 && std::ferror(file.get())) return std::nullopt;
    return got;
  };
  return source;
}

}  // namespace

std::expected<std::string, std::string> audio_file_read_limited(const fs::path& audio) {
  auto size = audio_file_size_check(audio);
  if (!size) return std::unexpected(size.error());
  std::ifstream in(audio, std::ios::binary);
  if (!in) return std::unexpected("读取音频: " + errno_text());
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(*size));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after the size check counts as failed; bytes added since are not read.
  if (in.bad() || static_cast<std::uint64_t>(in.gcount()) != *size) {
    return std::unexpected("读取音频: " + (errno ? errno_text() : std::string("文件在读取时变短")));
  }
  return bytes;
}

std::expected<http::MultipartPart, std::string> audio_file_stream_body(const fs::path& audio) {
  auto size = audio_file_size_check(audio);
  if (!size) return std::unexpected(size.error());
  auto source = open_stream(audio, *size);
  if (!source) return std::unexpected(source.error());
  http::MultipartPart part;
  part.source = std::move(*source);
  const fs::path name = audio.filename();
  // File names may hold any bytes on Linux, so the name is made valid UTF-8 first.
  if (!name.empty()) part.filename = text::to_valid_utf8(name.string());
  return part;
}

std::expected<AudioStreamWithLength, std::string> audio_file_stream_with_length(const fs::path& audio) {
  auto size = audio_file_size_check(audio);
  if (!size) return std::unexpected(size.error());
  auto source = open_stream(audio, *size);
  if (!source) return std::unexpected(source.error());
  return AudioStreamWithLength{std::move(*source), *size};
}

}  // namespace velto::speech
