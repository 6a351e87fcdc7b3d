/*
 * Replaces a portable installation with the tree from an update package. updatable_installation
 * yields the root, stage_update unpacks into a new sibling folder and checks the result, and
 * swap_in_update writes a marker into the new tree and renames it into place. The old tree then
 * lies in the sibling which that marker names, until finish_update_after_restart, running in the
 * restarted program, reads the marker and deletes it. Failures travel as user texts in
 * std::expected. The restart path is process-wide and kept under its own mutex.
 */
#include "shell/update_install.h"

#include "core/app_state.h"
#include "core/fs_util.h"
#include "core/text.h"

#include "platform/program_module.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace velto::shell {

namespace fs = std::filesystem;

namespace {

// libarchive, looked up in libvelto-archive.so when an update package is
// unpacked (it and its compression libraries are no part of other starts).
#define VELTO_ARCHIVE_FUNCTIONS(X)                                                                              \
  X(archive_read_new) X(archive_read_free) X(archive_read_support_filter_gzip) X(archive_read_support_format_tar) \
  X(archive_read_open_filename) X(archive_read_next_header) X(archive_read_data) X(archive_error_string)        \
  X(archive_entry_pathname) X(archive_entry_filetype) X(archive_entry_hardlink) X(archive_entry_size_is_set)   \
  X(archive_entry_size) X(archive_entry_perm)

struct ArchiveApi {
  VELTO_ARCHIVE_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

// The static is set up once, on the first call, and keeps a failure too: later calls return the
// same error without another attempt to load. extract tests it before it calls libarchive(), which
// needs the value to be there.
const std::expected<ArchiveApi, std::string>& load_archive() {
  static const auto api = VELTO_LOAD_FUNCTION_TABLE(ArchiveApi, VELTO_ARCHIVE_FUNCTIONS, "libvelto-archive.so");
  return api;
}

// Only reached inside extract(), once the library loaded.
const ArchiveApi& libarchive() { return *load_archive(); }


// Serves extract twice, as the block size for reading the package and as the buffer for unpacked
// data: 1 MiB each.
constexpr std::size_t kWriteChunk = 1u << 20;

std::mutex g_restart_mu;
std::optional<fs::path> g_restart_exe;

std::string errno_text() { return std::strerror(errno); }

struct ArchiveFree {
  void operator()(archive* a) const { libarchive().archive_read_free(a); }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The entry's path as components below the staging folder, or nothing when
// it would leave it (absolute, "..", empty) or is the folder itself.
std::optional<fs::path> confined_entry_path(std::string_view name) {
  // Built from the parts between slashes: "./bin//app" becomes bin/app, while "a/../b" is refused
  // even though it would end up inside.
  fs::path out;
  bool any = false;
  std::size_t pos = 0;
  if (name.starts_with('/')) return std::nullopt;
  while (pos <= name.size()) {
    const auto slash = name.find('/', pos);
    const std::string_view part = name.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (part.find('\0') != std::string_view::npos) return std::nullopt;
      out /= std::string(part);
      any = true;
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  // A name such as "./" gives an empty path, not a refusal. extract accepts that for a folder
  // entry, where make_dirs then has no level to make, and refuses it for a file.
  if (!any) return fs::path();
  return out;
}

// mkdir -p below `base`, every level a real folder we can create or that
// exists as a folder (the staging tree holds nothing but what we made).
std::expected<void, std::string> make_dirs(const fs::path& base, const fs::path& rel) {
  fs::path cur = base;
  for (const auto& part : rel) {
    cur /= part;
    if (::mkdir(cur.c_str(), 0755) == 0) continue;
    if (errno != EEXIST) return std::unexpected("无法创建 " + cur.string() + "：" + errno_text());
    // Reached when the name is already taken. lstat does not follow links, so a link to a folder
    // is a conflict just as a file is.
    struct stat st {};
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return std::unexpected("更新包中的条目与文件冲突：" + rel.string());
    }
  }
  return {};
}

// Stops at the first entry it refuses and leaves what it has written; stage_update removes the
// whole folder. Folder entries need not come before their files, since missing parents are made
// when a file needs them.
std::expected<void, std::string> extract(const fs::path& archive_path, const fs::path& into, const ExtractLimits& limits) {
  if (const auto& api = load_archive(); !api) return std::unexpected("无法读取更新包：" + api.error());
  std::unique_ptr<archive, ArchiveFree> a(libarchive().archive_read_new());
  libarchive().archive_read_support_filter_gzip(a.get());
  libarchive().archive_read_support_format_tar(a.get());
  if (libarchive().archive_read_open_filename(a.get(), archive_path.c_str(), kWriteChunk) != ARCHIVE_OK) {
    return std::unexpected(std::string("无法以 .tar.gz 打开更新包：") + libarchive().archive_error_string(a.get()));
  }
  std::vector<char> buf(kWriteChunk);
  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = libarchive().archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return std::unexpected(std::string("更新包已损坏：") + libarchive().archive_error_string(a.get()));
    }
    if (++entries > limits.max_entries) return std::unexpected(std::string("更新包中的条目过多"));
    const char* raw_name = libarchive().archive_entry_pathname(e);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const auto rel = confined_entry_path(name);
    if (!rel) return std::unexpected("更新包中的条目越出其文件夹，已拒绝：" + name);
    const auto type = libarchive().archive_entry_filetype(e);
    // Tested before the type is acted on: a hard link entry can carry the type of a regular file,
    // and a symlink would let a later entry be written through it to another place.
    if (libarchive().archive_entry_hardlink(e) != nullptr || type == AE_IFLNK) {
      return std::unexpected("更新包含有链接，已拒绝：" + name);
    }
    if (type == AE_IFDIR) {
      if (auto made = make_dirs(into, *rel); !made) return std::unexpected(made.error());
      continue;
    }
    if (type != AE_IFREG) return std::unexpected("更新包含有特殊文件，已拒绝：" + name);
    if (rel->empty()) return std::unexpected(std::string("更新包中有无名文件"));
    // An early refusal from the header, before the file is made. The size may be unset, so the
    // bytes are counted again as they arrive.
    if (libarchive().archive_entry_size_is_set(e) && static_cast<std::uint64_t>(libarchive().archive_entry_size(e)) > limits.max_entry_bytes) {
      return std::unexpected("更新包中的条目过大：" + name);
    }
    if (rel->has_parent_path()) {
      if (auto made = make_dirs(into, rel->parent_path()); !made) return std::unexpected(made.error());
    }
    const fs::path target = into / *rel;
    // Group and others never get write access; set-id bits are dropped.
    const mode_t mode = (static_cast<mode_t>(libarchive().archive_entry_perm(e)) & 0755) | 0600;
    // O_EXCL makes a repeated name fail instead of overwriting the earlier entry. As for the mode,
    // 04777 in the package becomes 0755 and 0444 becomes 0644.
    Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (out.fd < 0) {
      return std::unexpected(errno == EEXIST ? "更新包中的条目重复：" + name
                                             : "无法写入 " + target.string() + "：" + errno_text());
    }
    std::uint64_t written = 0;
    for (;;) {
      const la_ssize_t n = libarchive().archive_read_data(a.get(), buf.data(), buf.size());
      if (n < 0) return std::unexpected(std::string("更新包已损坏：") + libarchive().archive_error_string(a.get()));
      if (n == 0) break;
      written += static_cast<std::uint64_t>(n);
      total += static_cast<std::uint64_t>(n);
      // Both limits are tested before the piece is written, so the files stay within them; total
      // runs across all entries.
      if (written > limits.max_entry_bytes) return std::unexpected("更新包中的条目过大：" + name);
      if (total > limits.max_total_bytes) return std::unexpected(std::string("更新包解压后的数据过多"));
      const char* p = buf.data();
      std::size_t left = static_cast<std::size_t>(n);
      while (left > 0) {
        const ssize_t w = ::write(out.fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return std::unexpected("无法写入 " + target.string() + "：" + errno_text());
        p += w;
        left -= static_cast<std::size_t>(w);
      }
    }
    // umask may have narrowed the mode at creation.
    if (::fchmod(out.fd, mode) != 0) return std::unexpected("无法写入 " + target.string() + "：" + errno_text());
  }
  return {};
}

// symlink_status looks at the path itself, so a link to a regular file gives false, as do a
// missing path and an error.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// "." + root's name + "." + kind: the prefix of every sibling we create.
std::string sibling_prefix(const fs::path& root) { return "." + root.filename().string() + "."; }

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);  // does not follow links inside
}

fs::path root_of(const fs::path& exe) { return exe.parent_path().parent_path(); }

}  // namespace

// mkdtemp fills in the six X and makes the folder with mode 0700: root /opt/velto and kind
// "update" give /opt/.velto.update- plus six characters. Lying in root's parent, it can normally
// be renamed to root without crossing file systems.
std::expected<fs::path, std::string> make_sibling_folder(const fs::path& root, std::string_view kind) {
  std::string tmpl = (root.parent_path() / (sibling_prefix(root) + std::string(kind) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return std::unexpected("无法在 " + root.string() + " 旁创建文件夹：" + errno_text());
  }
  return fs::path(tmpl);
}

// An unreadable link gives an empty path, which updatable_installation refuses and
// finish_update_after_restart ignores.
fs::path current_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

std::expected<fs::path, std::string> updatable_installation(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  const fs::path root = root_of(executable);
  const std::string refusal =
      "无法在应用内更新：" + core::path_display_text(root.empty() ? executable : root) +
      " 不是当前用户可写入的便携安装（例如由软件包管理器安装到系统目录）。请使用软件包管理器（如 apt）更新 Velto，或下载新版便携包。";
  // The file system root is ruled out because it cannot be renamed: /bin/velto-desktop would lead
  // to "/".
  if (executable.empty() || bin.filename() != "bin" || root.empty() || root == root.root_path()) {
    return std::unexpected(refusal);
  }
  if (!is_regular(root / kPortableMarker) || !is_regular(root / kInstalledExecutable)) {
    return std::unexpected(refusal);
  }
  // The swap renames root inside its parent and later removes the old tree.
  for (const fs::path& p : {root.parent_path(), root, bin}) {
    if (::access(p.c_str(), W_OK | X_OK) != 0) return std::unexpected(refusal);
  }
  return root;
}

std::expected<StagedTree, std::string> stage_update(const fs::path& archive, const fs::path& root,
                                                    const ExtractLimits& limits) {
  auto staging = make_sibling_folder(root, "update");
  if (!staging) return std::unexpected(staging.error());
  auto fail = [&](std::string message) -> std::expected<StagedTree, std::string> {
    remove_tree(*staging);
    return std::unexpected(std::move(message));
  };
  if (auto r = extract(archive, *staging, limits); !r) return fail(r.error());

  // The tree is the folder itself or the archive's single top-level folder.
  fs::path tree = *staging;
  // Two package shapes are accepted: bin/ at the top, or one folder that holds it. With anything
  // else, tree stays at the staging folder and the next test reports the missing executable.
  if (!is_regular(tree / kInstalledExecutable)) {
    std::vector<fs::path> top;
    for (const auto& e : fs::directory_iterator(*staging)) top.push_back(e.path());
    if (top.size() == 1 && fs::is_directory(fs::symlink_status(top[0]))) tree = top[0];
  }
  if (!is_regular(tree / kInstalledExecutable)) {
    return fail("更新包中缺少 " + std::string(kInstalledExecutable));
  }
  if (::access((tree / kInstalledExecutable).c_str(), X_OK) != 0) {
    return fail("更新包中的 " + std::string(kInstalledExecutable) + " 不可执行");
  }
  // Without the marker, updatable_installation would refuse the new installation at its next
  // update.
  if (!is_regular(tree / kPortableMarker)) return fail(std::string("更新包不是 Velto 便携安装"));
  // mkdtemp made the staging folder private; the installation is not.
  if (::chmod(tree.c_str(), 0755) != 0) return fail("无法准备 " + tree.string() + "：" + errno_text());
  return StagedTree{*staging, tree};
}

// The marker goes in before the renames, so the new tree names its predecessor from the moment it
// stands at root.
std::expected<void, std::string> swap_in_update(const StagedTree& staged, const fs::path& root) {
  auto fail = [&](std::string message) -> std::expected<void, std::string> {
    remove_tree(staged.staging);
    return std::unexpected(std::move(message));
  };
  auto write_marker = [&](const std::string& sibling) -> bool {
    std::ofstream out(staged.tree / kPreviousTreeMarker, std::ios::binary | std::ios::trunc);
    out << sibling << '\n';
    return static_cast<bool>(out.flush());
  };

  // One atomic exchange where the file system offers it: the old tree then
  // lies where the new one was staged, inside the staging sibling.
  if (!write_marker(staged.staging.filename().string())) return fail("无法写入更新标记");
  // Success keeps the staging folder, because the old tree now lies there, either as that folder
  // or one level down. The marker names the sibling, which covers both cases.
  if (::renameat2(AT_FDCWD, staged.tree.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) == 0) return {};
  // These three errors are taken to mean that the exchange is not supported here, and the two-step
  // way follows. Others, such as EACCES, end the update with root still in place.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail("无法替换安装：" + errno_text());

  // Otherwise two renames, undone when the second fails.
  auto previous = make_sibling_folder(root, "previous");
  if (!previous) return fail(previous.error());
  ::rmdir(previous->c_str());  // the name is ours; rename refuses to replace
  if (!write_marker(previous->filename().string())) return fail("无法写入更新标记");
  // RENAME_NOREPLACE fails if something took the name after rmdir freed it. Once this succeeds,
  // nothing stands at root until the next rename.
  if (::renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, previous->c_str(), RENAME_NOREPLACE) != 0) {
    return fail("无法移开当前安装：" + errno_text());
  }
  if (::rename(staged.tree.c_str(), root.c_str()) != 0) {
    // Saved first, because the rename back may change errno.
    const std::string why = errno_text();
    ::rename(previous->c_str(), root.c_str());
    return fail("无法放入新安装：" + why);
  }
  // Removes the outer folder when the tree was one level down; when the staging folder itself was
  // renamed, nothing is left to remove.
  remove_tree(staged.staging);
  return {};
}

bool remove_previous_installation(const fs::path& root) {
  const fs::path marker = root / kPreviousTreeMarker;
  auto body = core::read_file_text(marker);
  if (!body) return false;
  // trim takes off the newline that swap_in_update wrote. For a root named velto the name has to
  // begin with ".velto.", so "Documents" is left alone.
  const std::string name(text::trim(*body));
  bool removed = false;
  // Only a sibling this updater created is ever removed.
  if (core::is_safe_path_component(name) && name.starts_with(sibling_prefix(root))) {
    const fs::path previous = root.parent_path() / name;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(previous, ec))) {
      remove_tree(previous);
      // remove_tree reports no errors, so success is judged by whether the path is gone.
      removed = !fs::exists(fs::symlink_status(previous, ec));
    }
  }
  std::error_code ec;
  // The marker goes even when the old tree could not be removed, so an update gets one attempt and
  // later starts return early for lack of a marker.
  fs::remove(marker, ec);
  return removed;
}

void finish_update_after_restart() {
  const fs::path exe = current_executable();
  if (exe.empty() || exe.parent_path().filename() != "bin") return;
  remove_previous_installation(root_of(exe));
}

void set_restart_executable(fs::path exe) {
  std::lock_guard lock(g_restart_mu);
  g_restart_exe = std::move(exe);
}

std::optional<fs::path> restart_executable() {
  std::lock_guard lock(g_restart_mu);
  return g_restart_exe;
}

}  // namespace velto::shell
