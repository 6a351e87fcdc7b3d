/*
 * Copies a model tree into a cache with progress events, undoes such a copy, and decides whether a
 * cache holds complete models. copy_modelscope_tree measures the source first, which gives the
 * progress total and refuses links before anything is written. The copy functions append new files
 * to the caller's CreatedFiles list and do not undo anything themselves; after a failure the
 * caller passes that list to rollback_created_files. verify_models_in_cache builds the possible
 * folders for each model and accepts the first complete one.
 */
#include "asr/model_pack_copy.h"

#include "asr/windows_path.h"
#include "core/fs_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

namespace velto::asr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLinkInPackMeasured = "内置模型包含符号链接（{}），请重新安装应用。";
constexpr std::string_view kLinkInPackCopied = "内置模型包含符号链接，请重新安装应用。";
constexpr std::string_view kDestinationIsLink = "目标路径为符号链接，拒绝写入。";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// A path's own attributes, read without following it. S_ISLNK is exactly
// what std::filesystem::symlink_status reports as a symlink.
struct OwnAttributes {
  bool link = false;
  bool dir = false;
  std::uint64_t size = 0;
};
std::expected<OwnAttributes, std::error_code> own_attributes(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::unexpected(last_error());
  return OwnAttributes{S_ISLNK(st.st_mode), S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

// Follows links, unlike own_attributes: the top folder of a tree may be reached through a link,
// while links among its entries are refused.
bool is_folder_following(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::string os_text(const std::error_code& ec) { return core::io_error_text(ec); }

// Owns one descriptor and closes it on every return path of the copy. Copying is deleted because
// two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The copy's one buffer, allocated when the first file is copied.
struct CopyBuffer {
  std::unique_ptr<char[]> bytes;
  char* get() {
    if (!bytes) bytes = std::make_unique_for_overwrite<char[]>(kSeedCopyBufferBytes);
    return bytes.get();
  }
};

// Adds n to the running total before sending, so each event carries the sum over all files so far,
// not the size of one step.
void report(SeedCopyProgress& progress, std::uint64_t n) {
  progress.copied_bytes = saturating_add(progress.copied_bytes, n);
  emit_seed_progress(progress.sink, progress.phase, progress.copied_bytes, progress.total_bytes);
}

// Copies one file and records it for rollback if it is new. The expected size only times the
// progress reports; the copy itself runs until the source ends, even if the file has grown or
// shrunk since it was measured.
std::expected<void, std::string> copy_one_file(const fs::path& source, const fs::path& target, std::uint64_t expected,
                                               SeedCopyProgress& progress, CreatedFiles& created, CopyBuffer& buffer) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(os_text(ec));
  // The destination is tested without following it: a link there, dangling
  // or not, is never written through (O_NOFOLLOW closes the race).
  bool existed_before = false;
  if (auto own = own_attributes(target)) {
    if (own->link) return std::unexpected(std::string(kDestinationIsLink));
    existed_before = true;
  } else if (own.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(os_text(own.error()));
  }

  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.valid()) return std::unexpected(fmt::format("打开源文件失败: {}", os_text(last_error())));
  FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!out.valid()) {
    const auto err = last_error();
    // With O_NOFOLLOW, open reports a link as the last path component by this error. It catches a
    // link that appeared after the check above and gives the same message.
    if (err == std::errc::too_many_symbolic_link_levels) return std::unexpected(std::string(kDestinationIsLink));
    return std::unexpected(fmt::format("创建目标文件失败: {}", os_text(err)));
  }
  // Listed as soon as it exists, so a rollback also removes a file whose
  // copy failed half-way.
  if (!existed_before) created.push_back(target);

  std::uint64_t pending = 0;
  std::uint64_t file_bytes = 0;
  // The kernel copies 1 MiB steps itself while it can; any refusal or
  // failure hands the rest of the file to plain reads and writes, which
  // also tell a read failure from a write failure.
  bool in_kernel = true;
  for (;;) {
    ssize_t n = -1;
    if (in_kernel) {
      // Null offsets make the call use and advance both file positions. After a switch to read and
      // write, the copy therefore goes on at the byte where the kernel stopped.
      n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kSeedCopyBufferBytes, 0);
      if (n < 0 && errno == EINTR) continue;
      // The flag stays off for the rest of this file, and the block below runs in the same pass,
      // so n is set again before it is tested.
      if (n < 0) in_kernel = false;
    }
    if (!in_kernel) {
      char* buf = buffer.get();
      n = ::read(in.get(), buf, kSeedCopyBufferBytes);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(fmt::format("读取源文件失败: {}", os_text(last_error())));
      }
      std::size_t off = 0;
      // write may take fewer bytes than asked. With 1000 bytes read and 600 written, the next
      // round writes the 400 from offset 600.
      while (off < static_cast<std::size_t>(n)) {
        const ssize_t w = ::write(out.get(), buf + off, static_cast<std::size_t>(n) - off);
        if (w < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(fmt::format("写入目标文件失败: {}", os_text(last_error())));
        }
        // A write that takes nothing would repeat this loop forever, so it counts as a failure.
        if (w == 0) return std::unexpected(std::string("写入目标文件失败: failed to write whole buffer"));
        off += static_cast<std::size_t>(w);
      }
    }
    if (n == 0) {
      // Sends the bytes not yet reported, for instance when the source turned out shorter than
      // expected. An empty file sends no event.
      if (pending > 0) report(progress, pending);
      break;
    }
    pending = saturating_add(pending, static_cast<std::uint64_t>(n));
    file_bytes = saturating_add(file_bytes, static_cast<std::uint64_t>(n));
    // Small steps are gathered into larger reports. Reaching the expected size reports at once, so
    // a small file shows up without waiting for a full step.
    if (pending >= kSeedProgressStepBytes || file_bytes >= expected) {
      report(progress, pending);
      pending = 0;
    }
  }
  return {};
}

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& destination,
                                           SeedCopyProgress& progress, CreatedFiles& created, CopyBuffer& buffer) {
  if (!is_folder_following(source)) return std::unexpected(fmt::format("内置模型缺少目录: {}", source.string()));
  // Tested before create_directories, which accepts a link to a folder as an existing folder and
  // would let the copy write through it.
  if (auto own = own_attributes(destination)) {
    if (own->link) return std::unexpected(std::string(kDestinationIsLink));
  } else if (own.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(os_text(own.error()));
  }
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", os_text(ec)));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(fmt::format("读取目录失败: {}", os_text(ec)));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(os_text(ec));
    const fs::path entry = it->path();
    const fs::path target = destination / entry.filename();
    auto own = own_attributes(entry);
    if (!own) return std::unexpected(os_text(own.error()));
    // Checked here as well as while measuring, since copy_model_tree can be called without a
    // measurement and the source may change in between.
    if (own->link) return std::unexpected(std::string(kLinkInPackCopied));
    if (own->dir) {
      if (auto r = copy_tree(entry, target, progress, created, buffer); !r) return r;
      continue;
    }
    if (auto r = copy_one_file(entry, target, own->size, progress, created, buffer); !r) return r;
  }
  // A failed increment ends the loop as if the folder were finished; this check keeps a partial
  // copy from passing as complete.
  if (ec) return std::unexpected(os_text(ec));
  return {};
}

// Keeps empty parts, so stray slashes show: "a/b" gives two parts, "a//b" gives three and "a/"
// gives "a" and an empty one. The caller relies on this to refuse malformed ids.
std::vector<std::string_view> split_hub_id(std::string_view id) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto slash = id.find('/', start);
    parts.push_back(id.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

// Rounds down: 3 of 8 gives 300 / 8 = 37. The result is 0 for a zero total or when copied * 100
// would overflow, and it is capped at 100 in case more was copied than measured.
std::uint8_t seed_progress_percent(std::uint64_t copied, std::uint64_t total) {
  if (total == 0 || copied > std::numeric_limits<std::uint64_t>::max() / 100) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, copied * 100 / total));
}

void emit_seed_progress(const SeedEventSink& sink, std::string_view phase, std::uint64_t copied,
                        std::uint64_t total) {
  if (!sink) return;
  const BundledAsrModelsSeedProgress p{std::string(phase), copied, total, seed_progress_percent(copied, total)};
  try {
    sink(kSeedProgressEvent, to_json(p).dump());
  } catch (...) {
    // The page may be gone; the import goes on.
  }
}

// Adds up file lengths; a missing folder counts 0. Any link in the tree is an error, which makes
// this also the check that a source can be copied.
std::expected<std::uint64_t, std::string> model_tree_size(const fs::path& folder) {
  if (!is_folder_following(folder)) return 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(fmt::format("读取目录失败: {}", os_text(ec)));
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(os_text(ec));
    const fs::path entry = it->path();
    auto own = own_attributes(entry);
    if (!own) return std::unexpected(os_text(own.error()));
    if (own->link) return std::unexpected(fmt::format(fmt::runtime(kLinkInPackMeasured), entry.string()));
    if (own->dir) {
      auto sub = model_tree_size(entry);
      if (!sub) return sub;
      total = saturating_add(total, *sub);
    } else {
      total = saturating_add(total, own->size);
    }
  }
  if (ec) return std::unexpected(os_text(ec));
  return total;
}

std::expected<void, std::string> copy_model_tree(const fs::path& source, const fs::path& destination,
                                                 SeedCopyProgress& progress, CreatedFiles& created) {
  CopyBuffer buffer;
  return copy_tree(source, destination, progress, created, buffer);
}

std::expected<std::uint64_t, std::string> copy_modelscope_tree(const fs::path& source_root,
                                                               const fs::path& destination, const SeedEventSink& sink,
                                                               std::string_view phase, CreatedFiles& created) {
  const fs::path source = source_root / "modelscope";
  if (!is_folder_following(source)) return std::unexpected(std::string("内置模型缺少 modelscope/ 目录。"));
  auto total = model_tree_size(source);
  if (!total) return std::unexpected(total.error());
  // An empty tree gets a total of 1, so the percentage has a nonzero divisor.
  SeedCopyProgress progress{std::string(phase), sink, 0, *total == 0 ? 1 : *total};
  if (auto r = copy_model_tree(source, destination, progress, created); !r) return std::unexpected(r.error());
  return progress.copied_bytes;
}

// Best effort: errors are ignored and the rest is still tried. Files go first, because a folder
// can be removed only once it is empty.
void rollback_created_files(const CreatedFiles& created, const fs::path& root) {
  std::error_code ec;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (fs::is_regular_file(*it, ec)) fs::remove(*it, ec);
  }
  std::vector<fs::path> parents;
  parents.reserve(created.size());
  for (const auto& p : created) parents.push_back(p.parent_path());
  const auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
  // Deepest folders come first, so an upper folder may have become empty by its turn: after x in
  // a/b and y in a are deleted, a/b goes and then a.
  std::stable_sort(parents.begin(), parents.end(),
                   [&](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  for (const auto& dir : parents) {
    // The root itself stays: it was there before the copy.
    if (!core::path_is_within(dir, root) || dir.lexically_normal() == root.lexically_normal()) continue;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    // A folder that holds anything besides the copied files stays, so older cache content
    // survives.
    if (it == fs::directory_iterator()) fs::remove(dir, ec);
  }
}

// Joins one component at a time, so a separator of either kind works and "." disappears:
// "./model.pt" gives folder/model.pt. A path that is not plain and relative is refused, which
// keeps the result under folder.
std::expected<fs::path, std::string> join_model_relative_path(const fs::path& folder, std::string_view relative) {
  const auto parts = read_windows_path(relative);
  if (!is_plain_relative_path(parts)) return std::unexpected(std::string("模型路径无效。"));
  fs::path out = folder;
  for (const auto c : parts.components) {
    if (c != ".") out /= fs::path(std::string(c));
  }
  return out;
}

// Required files may be links to regular files, but the weight file has to be a regular entry
// itself, as its size is read without following. It is tested even when required_files does not
// name it.
bool model_dir_complete(const fs::path& model_dir, const std::vector<std::string>& required_files,
                        std::uint64_t min_weight_bytes, std::string_view weight_file) {
  std::error_code ec;
  if (!fs::is_directory(model_dir, ec)) return false;
  for (const auto& f : required_files) {
    auto p = join_model_relative_path(model_dir, f);
    if (!p || !fs::is_regular_file(*p, ec)) return false;
  }
  auto weight = join_model_relative_path(model_dir, weight_file);
  if (!weight) return false;
  auto own = own_attributes(*weight);
  if (!own || own->link || own->dir) return false;
  // Strictly greater: with a minimum of 1'048'576, a file of exactly that size fails and one byte
  // more passes.
  return own->size > min_weight_bytes;
}

// Lists where a model may lie in a ModelScope cache, without looking at the disk. An id that is
// not exactly two plain names gives an empty list, which callers see as not present.
std::vector<fs::path> model_dir_candidates(const fs::path& cache_root, std::string_view hub_id) {
  std::vector<fs::path> out;
  const auto parts = split_hub_id(hub_id);
  // Both parts become folder names: each must be one plain name.
  if (parts.size() != 2 || !core::is_safe_path_component(parts[0]) || !core::is_safe_path_component(parts[1])) {
    return out;
  }
  const std::string ns(parts[0]);
  const std::string name(parts[1]);
  std::string alt;
  for (const char c : name) {
    if (c == '.') {
      // The cache may spell a dot in a folder name as three underscores, so "v1.0" is also looked
      // for as "v1___0".
      alt += "___";
    } else {
      alt += c;
    }
  }
  const auto add = [&](fs::path p) {
    // A name without a dot equals its alternative spelling. Dropping repeats leaves three
    // candidates instead of six.
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  };
  for (const auto& n : {name, alt}) add(cache_root / "models" / ns / n);
  for (const auto& n : {name, alt}) add(cache_root / "hub" / "models" / ns / n);
  for (const auto& n : {name, alt}) add(cache_root / "hub" / ns / n);
  return out;
}

// Stops at the first model without a complete folder and names it in the error. An empty model
// list passes.
std::expected<void, std::string> verify_models_in_cache(const fs::path& cache_root,
                                                        const std::vector<ResolvedPackModel>& models) {
  for (const auto& m : models) {
    bool present = false;
    for (const auto& dir : model_dir_candidates(cache_root, m.hub_id)) {
      if (model_dir_complete(dir, m.required_files, m.min_weight_bytes, m.weight_file)) {
        present = true;
        break;
      }
    }
    if (!present) return std::unexpected(fmt::format("复制后仍缺少完整模型：{}（请确认安装包未损坏）。", m.hub_id));
  }
  return {};
}

}  // namespace velto::asr
