#pragma once
// Where an imported file came from and what it held: the canonical source
// path, its size and modification time, and the SHA-256 of its bytes, plus
// the segment hash that lets a transcript be recognised by its cues. Also the
// copy of a recording into the project, which hashes the bytes as it copies
// them (one read of the source).
#include "projects/transcript_parse.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::projects {

struct ImportProvenance {
  std::string source_path;     // import_source_path
  std::string content_sha256;  // import_content_sha256, lower-case hex
  std::int64_t size = 0;       // import_source_size
  std::int64_t modified_ms = 0;  // import_source_modified_ms
};

// An existing file that is not a folder, links followed.
bool is_existing_file(const std::filesystem::path& path);

// Canonical absolute path as text (invalid UTF-8 replaced); when it cannot be
// resolved, the given text trimmed.
std::string canonical_source_path(std::string_view path);

struct SizeAndModified {
  std::int64_t size = 0;
  std::int64_t modified_ms = 0;
};
// "读取文件失败: {}" or "读取文件时间失败: {}" (modified before 1970).
std::expected<SizeAndModified, std::string> source_size_and_modified_ms(const std::filesystem::path& path);

// SHA-256 of the file's bytes, streamed through 1 MiB; "读取文件失败: {}".
std::expected<std::string, std::string> content_sha256_hex(const std::filesystem::path& path);

// SHA-256 over "idx|start|end|text\n---\n" per segment (times with six
// decimals); idx is taken from each segment as given.
std::string segments_sha256_hex(const std::vector<ParsedSegment>& segments);

// Measures and hashes the source; `known_sha256` skips the hash when the
// caller already has it from the copy. "源文件不存在: {}" for a missing source.
std::expected<ImportProvenance, std::string> import_provenance_of(
    std::string_view source, const std::optional<std::string>& known_sha256 = std::nullopt);

struct CopiedSource {
  std::uint64_t bytes = 0;
  std::string sha256;  // of exactly the bytes written to the destination
};

// Copies content and permission bits to a temporary name beside `dest` and
// renames it over `dest`; the bytes are hashed on a second thread while they
// are written. Failure: "导入音频失败: {} (source: {}, dest: {})", with the
// permission advice appended when the system refused access; nothing is left
// at `dest` or the temporary name.
std::expected<CopiedSource, std::string> copy_source_file(const std::filesystem::path& source,
                                                          const std::filesystem::path& dest);

}  // namespace velto::projects
