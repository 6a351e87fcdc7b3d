#pragma once
// Free space of a volume as an unprivileged user may use it.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace velto::platform {

// statvfs's f_bavail × f_frsize for the volume holding `path`; nothing
// when the path can't be queried.
std::optional<std::uint64_t> volume_free_bytes(const std::filesystem::path& path);

}  // namespace velto::platform
