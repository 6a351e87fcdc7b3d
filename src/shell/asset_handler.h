#pragma once
// Serves files of the allow-list to the page under /__asset/<path>: the
// data root's projects folder plus whatever the asset scope admits (the
// media folder's projects, stored recordings), never the private folders
// (secrets, logs, prefs), the database files or a file with a second name
// (hard link). Paths are canonicalised; `..` and symlink escapes are refused.
#include "core/asset_scope.h"
#include "shell/page_types.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

struct stat;

namespace velto::shell {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
struct RangeUnsatisfiable {};
// No range (absent, malformed or several ranges): the whole file.
using RangeRequest = std::variant<std::monostate, ByteRange, RangeUnsatisfiable>;

// Reads a "bytes=" header against a file of `size` bytes.
RangeRequest parse_byte_range(std::string_view header, std::uint64_t size);

class AssetHandler {
 public:
  explicit AssetHandler(const core::AssetScope& scope) : scope_(scope) {}

  // Until this is set every asset request is refused.
  void set_data_root(const std::filesystem::path& root);

  // `path` is the part after "/__asset/", already percent-decoded once.
  // Ranges longer than `max_range_bytes` are shortened (a client asks for
  // the rest with a further request).
  PageResponse serve(std::string_view path, const HeaderMap& request_headers,
                     std::uint64_t max_range_bytes = std::numeric_limits<std::uint64_t>::max()) const;

  // The policy alone: the canonical file when it may be served, else the
  // HTTP status that refuses it (403 or 404).
  std::variant<std::filesystem::path, int> resolve(std::string_view path) const;

 private:
  std::optional<std::filesystem::path> data_root() const;
  static bool refused_hard_link(const struct stat& st);

  const core::AssetScope& scope_;
  mutable std::mutex mu_;
  std::optional<std::filesystem::path> root_;
};

// Content type for a served media or peaks file, by extension.
std::string_view media_type_for(const std::filesystem::path& p);

}  // namespace velto::shell
