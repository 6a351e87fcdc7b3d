#pragma once
// Reading bundle ZIP files, which come from outside: the entry scan that
// refuses unsafe names and oversized bundles before anything is
// decompressed, and capped entry reads, into memory for the JSON entries and
// straight into a file for recordings, peaks and nested bundles. Every read
// stops at the entry's declared size (one byte more is an error) and checks
// the CRC-32. Only stored or deflated, unencrypted entries are read.
#include "projects/project_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace velto::bundles {

using projects::ProjectError;

// Cap on the sum of the declared sizes of a bundle's entries, and on any
// single entry that is read.
inline constexpr std::uint64_t kBundleMaxUncompressedBytes = 10737418240ULL;
// Caps on an entry read into memory (manifest.json, project.json,
// lexicon.json, peaks metadata), with their refusals. Parsed JSON costs
// several times its text, and a value tens of bytes however short its text,
// so both the bytes and the values are bounded:
// bundle_entry_too_large "项目包文件 {entry} 过大（>134217728 字节）。"
inline constexpr std::uint64_t kBundleMaxJsonEntryBytes = 134217728ULL;
// bundle_json_parse "解析项目包文件失败 {entry}: JSON 值超过 4000000 个的上限"
inline constexpr std::uint64_t kBundleMaxJsonValues = 4'000'000;

// An open bundle with the index of its entry names (raw bytes as stored).
class BundleArchive {
 public:
  BundleArchive(BundleArchive&& o) noexcept;
  BundleArchive& operator=(BundleArchive&& o) noexcept;
  BundleArchive(const BundleArchive&) = delete;
  BundleArchive& operator=(const BundleArchive&) = delete;
  ~BundleArchive();

  bool has_entry(std::string_view name) const;
  std::uint64_t entry_count() const { return count_; }
  // The sum of the declared sizes of its entries (0 when opened unchecked):
  // every read stops at an entry's declared size, so this bounds what the
  // bundle can write.
  std::uint64_t declared_total() const { return declared_total_; }

 private:
  friend std::expected<BundleArchive, ProjectError> open_archive(const std::filesystem::path& path, bool scan);
  friend struct EntryReading;
  BundleArchive() = default;

  struct ::zip* za_ = nullptr;
  std::uint64_t count_ = 0;
  std::uint64_t declared_total_ = 0;
  std::unordered_map<std::string, std::uint64_t> index_;
};

// Opens the bundle and checks every entry in directory order: folder entries
// (a name ending in "/" or "\") are passed over; a name containing ".." or
// beginning with "/" or "\" is bundle_unsafe_zip_path; declared sizes adding
// up to more than 10 GiB are bundle_uncompressed_too_large.
std::expected<BundleArchive, ProjectError> open_bundle_archive(const std::filesystem::path& path);
// The same without the entry scan.
std::expected<BundleArchive, ProjectError> open_bundle_archive_unchecked(const std::filesystem::path& path);

// The whole entry, looked up by its exact name, capped at kBundleMaxJsonEntryBytes
// and kBundleMaxJsonValues.
std::expected<std::string, ProjectError> read_bundle_entry(const BundleArchive& archive, std::string_view name);

// The declared size of an entry that copy_bundle_entry_to_file would read:
// the same missing, too large and unsupported-entry errors, nothing decompressed.
std::expected<std::uint64_t, ProjectError> bundle_entry_size(const BundleArchive& archive, std::string_view name);

// A failed copy of an entry into a file: either reading the entry (`error`
// as read_bundle_entry reports it) or writing the file (`writing`, with the
// system's text; `error` is then bundle_write_audio with that text).
struct EntryCopyError {
  ProjectError error;
  bool writing = false;
  std::string os_text;
};

// Streams the entry into a new file at `target` (created exclusively, mode
// 0644), capped at kBundleMaxUncompressedBytes; the file is removed again
// when the copy fails. With `sha256_hex`, the SHA-256 of the bytes written
// (lower-case hex) is put there once the copy succeeds.
std::expected<void, EntryCopyError> copy_bundle_entry_to_file(const BundleArchive& archive, std::string_view name,
                                                              const std::filesystem::path& target,
                                                              std::string* sha256_hex = nullptr);

// The non-empty `kind` string of the bundle's manifest.json, read without
// the entry scan or any typed reading.
std::expected<std::string, ProjectError> read_bundle_kind(const std::filesystem::path& path);

// Error values shared by the bundle readers.
ProjectError bundle_error(projects::ProjectErrorKind kind, std::vector<std::string> fields = {});
ProjectError json_parse_error(std::string_view entry, std::string_view text);

}  // namespace velto::bundles
