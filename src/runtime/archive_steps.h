#pragma once
// The file-system steps around a downloaded archive: free space before the
// download, its SHA-256 after it, and extraction into a fresh staging folder
// under limits (entry count, declared size, every entry confined to the
// folder, each entry stopped at its declared size).
#include "core/cancel.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::runtime {

struct RuntimeHost;

inline constexpr std::uint64_t kExtractEntryLimit = 20'000;
inline constexpr std::uint64_t kExtractSizeLimit = 6'442'450'944;  // 6 GiB

// Free bytes of the folder's volume, or of its parent's when the folder does
// not exist (one level up only); nothing when it can't be told.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& folder);
// The same through the host's replacement, when it has one.
std::optional<std::uint64_t> host_free_disk_bytes(const RuntimeHost& host, const std::filesystem::path& folder);
// 3 × size + 512 MiB, saturating.
std::uint64_t required_install_bytes(std::uint64_t artifact_size);

// 64 lower-case hexadecimal digits, or "open_download_failed: …" / "hash_read_failed: …".
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file);

// Extracts every entry of the ZIP archive below `destination`. Folder and
// file names are read with "/" and "\" as separators; a name that would
// leave the folder is refused. File modes are masked to 0755; links become
// plain files holding their target text. Leaves what it wrote on failure.
std::expected<void, std::string> extract_runtime_zip(const std::filesystem::path& archive,
                                                     const std::filesystem::path& destination,
                                                     const core::CancelToken& cancel);

// The relative path of an entry name, or nothing when it is refused.
std::optional<std::filesystem::path> zip_entry_relative_path(std::string_view name);

}  // namespace velto::runtime
