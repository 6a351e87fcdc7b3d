/*
 * Measures and empties the "models" folder under a data root. Both public entry points create that
 * folder first, so a fresh installation reports an empty cache instead of an error. Measuring
 * walks the tree through folder descriptors, while clearing walks it by path and spares one
 * canonical path. The clear finishes by measuring again, so its caller receives the state that is
 * left.
 */
#include "asr/model_cache.h"

#include "asr/model_seed.h"
#include "core/fs_util.h"
#include "core/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace velto::asr {

namespace fs = std::filesystem;

namespace {

// Stops at the maximum instead of wrapping: max - 1 plus 5 gives max. The test subtracts, so it
// cannot overflow itself.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::error_code errno_code() { return std::error_code(errno, std::system_category()); }

std::string path_text(const fs::path& p) { return text::to_valid_utf8(p.string()); }

// Sums the folder open on `fd` (taken over and closed). One lstat per
// entry, relative to the folder, as du does.
std::expected<std::uint64_t, std::error_code> folder_size(int fd) {
  // fdopendir owns the descriptor only when it succeeds, so the failure path closes it by hand,
  // after saving errno, which close may change.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const auto ec = errno_code();
    ::close(fd);
    return std::unexpected(ec);
  }
  std::uint64_t total = 0;
  for (;;) {
    // readdir returns null both at the end and on failure. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return std::unexpected(std::error_code(err, std::system_category()));
      return total;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    // Gone since the listing, or unreadable: counts nothing.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;
    if (!S_ISDIR(st.st_mode)) {
      // Adds the file's length, not the disk blocks it uses; a file with two hard links in the
      // tree counts twice.
      total = saturating_add(total, static_cast<std::uint64_t>(st.st_size));
      continue;
    }
    // O_NOFOLLOW covers an entry that became a link after fstatat looked at it. Opening relative
    // to the parent's descriptor keeps the walk in this tree even if a folder above is renamed.
    // One descriptor stays open for each level of nesting.
    const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      // A subfolder that vanished counts nothing, like a vanished file. Another error, such as
      // denied access, fails the whole sum, because the total would silently be too small.
      if (errno == ENOENT) continue;
      const auto ec = errno_code();
      ::closedir(dir);
      return std::unexpected(ec);
    }
    auto n = folder_size(sub);
    if (!n) {
      ::closedir(dir);
      return n;
    }
    total = saturating_add(total, *n);
  }
}

// A relative setting is taken from the models folder: "verify.json" becomes
// <models_root>/verify.json.
fs::path manifest_location(const fs::path& models_root, const std::string& configured) {
  const fs::path p(configured);
  return p.is_absolute() ? p : models_root / p;
}

}  // namespace

std::expected<std::uint64_t, std::error_code> dir_size_bytes(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a dangling link ends here with 0 just like a missing path. The lstat
  // below then judges the path itself.
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_code());
  if (S_ISLNK(st.st_mode)) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_code());
  return folder_size(fd);
}

// Enters only folders that lead to the preserved path and removes other folders whole. Nothing is
// restored on failure: entries deleted before the error stay deleted.
std::expected<void, std::string> clear_dir_contents(const fs::path& folder, const std::optional<fs::path>& preserved) {
  std::optional<fs::path> keep;
  if (preserved) {
    // Both sides are compared in canonical form, so links and spelling do not matter. If the
    // preserved path cannot be made canonical, keep stays empty and nothing is spared.
    if (auto c = core::canonical_path(*preserved)) keep = *c;
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(core::io_error_text(ec));
    const fs::path entry = it->path();
    const auto canonical = core::canonical_path(entry);
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return std::unexpected(core::io_error_text(errno_code()));
    const bool is_link = S_ISLNK(st.st_mode);
    if (is_link || !S_ISDIR(st.st_mode)) {
      if (keep && canonical && *canonical == *keep) continue;
      // unlink removes the entry itself; a link's target is never touched.
      if (::unlink(entry.c_str()) != 0) {
        return std::unexpected(
            fmt::format("删除缓存文件失败（{}）: {}", entry.string(), core::io_error_text(errno_code())));
      }
      continue;
    }
    // The preserved path lies under this folder. With root/a/b/m.json to keep, root/a and root/a/b
    // are entered and cleared around it, while a sibling root/c goes to remove_all below.
    if (keep && canonical && core::path_is_within(*keep, *canonical)) {
      if (auto r = clear_dir_contents(entry, keep); !r) return r;
      fs::directory_iterator again(entry, ec);
      if (ec) return std::unexpected(core::io_error_text(ec));
      if (again == fs::directory_iterator()) {
        fs::remove(entry, ec);
        if (ec) return std::unexpected(fmt::format("删除空缓存目录失败（{}）: {}", entry.string(), core::io_error_text(ec)));
      }
      continue;
    }
    fs::remove_all(entry, ec);
    if (ec) return std::unexpected(fmt::format("删除缓存目录失败（{}）: {}", entry.string(), core::io_error_text(ec)));
  }
  // A failed increment makes the iterator equal to the end, so the loop stops before its inner
  // check runs. Without this test a half-read folder would pass as cleared.
  if (ec) return std::unexpected(core::io_error_text(ec));
  return {};
}

std::optional<std::string> model_verify_manifest_env() {
  const char* v = std::getenv("VELTO_MODEL_VERIFY_MANIFEST");
  if (v == nullptr || !text::is_valid_utf8(v)) return std::nullopt;
  const std::string_view t = text::trim(v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::expected<AsrModelCacheInfo, std::string> asr_model_cache_info(const fs::path& data_root) {
  const fs::path root = data_root / "models";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(fmt::format("创建模型缓存目录失败: {}", core::io_error_text(ec)));
  std::optional<fs::path> manifest;
  if (auto configured = model_verify_manifest_env()) manifest = manifest_location(root, *configured);
  auto total = dir_size_bytes(root);
  if (!total) return std::unexpected(fmt::format("读取模型缓存占用失败: {}", core::io_error_text(total.error())));

  AsrModelCacheInfo info;
  info.models_root = path_text(root);
  info.modelscope_cache = path_text(root / "modelscope");
  info.huggingface_cache = path_text(root / "huggingface");
  struct stat st {};
  info.exists = ::stat(root.c_str(), &st) == 0;
  info.total_bytes = *total;
  if (manifest) {
    // stat follows links, so a link to a regular file counts as an existing manifest. The mode is
    // read only after stat has succeeded and filled st.
    info.manifest_exists = ::stat(manifest->c_str(), &st) == 0 && S_ISREG(st.st_mode);
    auto canonical = core::canonical_path(*manifest);
    // A manifest that cannot be resolved is still reported, under its configured location, with
    // manifest_exists telling whether it is there.
    info.manifest_path = path_text(canonical ? *canonical : *manifest);
  }
  return info;
}

std::expected<AsrModelCacheInfo, std::string> clear_asr_model_cache(const fs::path& data_root) {
  if (model_preparation_busy()) return std::unexpected(std::string(kCacheClearRefusedText));
  const fs::path root = data_root / "models";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(fmt::format("创建模型缓存目录失败: {}", core::io_error_text(ec)));
  std::optional<fs::path> preserved;
  if (auto configured = model_verify_manifest_env()) {
    auto canonical_root = core::canonical_path(root);
    auto canonical_manifest = core::canonical_path(manifest_location(root, *configured));
    // Only a manifest that really lies inside the cache needs sparing. The clear does not reach
    // one elsewhere, so preserved then stays empty.
    if (canonical_root && canonical_manifest && core::path_is_within(*canonical_manifest, *canonical_root)) {
      preserved = *canonical_manifest;
    }
  }
  if (auto r = clear_dir_contents(root, preserved); !r) return std::unexpected(r.error());
  return asr_model_cache_info(data_root);
}

}  // namespace velto::asr
