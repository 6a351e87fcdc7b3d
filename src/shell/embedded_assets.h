#pragma once
// The front end's files, compiled into the executable gzip-compressed.
#include <span>
#include <string>
#include <string_view>

namespace velto::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::string_view mime;
  std::string_view gzip;  // the file, gzip-compressed
  std::size_t raw_size = 0;
};

// Sorted by path.
std::span<const EmbeddedAsset> frontend_assets();
const EmbeddedAsset* find_frontend_asset(std::string_view path);

// Inflates a gzip member; throws std::runtime_error when it is corrupt.
std::string gunzip(std::string_view gz, std::size_t size_hint = 0);

}  // namespace velto::shell
