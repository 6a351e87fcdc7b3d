/*
 * Finds a bundled front-end file by its path and unpacks its gzip bytes in memory, throwing when
 * they cannot be inflated to the end.
 */
#include "shell/embedded_assets.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace velto::shell {

const EmbeddedAsset* find_frontend_asset(std::string_view path) {
  const auto assets = frontend_assets();
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  // The search gives the first path not below the wanted one, which may belong to another file.
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::string gunzip(std::string_view gz, std::size_t size_hint) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib expect a gzip wrapper.
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  std::string out;
  out.resize(std::max<std::size_t>(size_hint, 256));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // With no hint the buffer starts at 256 bytes and doubles when full: a 600-byte file needs
    // 256, 512, then 1024.
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error("corrupt embedded asset");
    }
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      throw std::runtime_error("truncated embedded asset");
    }
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace velto::shell
