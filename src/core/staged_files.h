#pragma once
// Files a transport received for the page (the served mode's uploads), each
// with the SHA-256 of its bytes as they arrived. A command may take such a
// file as its recording by moving it instead of copying it, and needs not
// read it again to hash it. An entry holds only while the file is the one
// registered (same device, inode, size and modification time, one link);
// a file changed or replaced since counts as any other file.
#include <filesystem>
#include <optional>
#include <string>

namespace velto::core {

// `path` as it is now; a later change of the file voids the entry.
void register_staged_file(const std::filesystem::path& path, std::string sha256_hex);
void forget_staged_file(const std::filesystem::path& path);

// The hash registered for `path`, when it still is the registered file.
std::optional<std::string> staged_file_sha256(const std::filesystem::path& path);

// Moves a registered file to `dest` (which must not exist, on the same
// volume) and answers its hash; nothing, and nothing moved, when `source`
// is not a registered file or cannot be moved there (the caller copies).
// Each file is taken once.
std::optional<std::string> take_staged_file(const std::filesystem::path& source, const std::filesystem::path& dest);

}  // namespace velto::core
