/*
 * Places a file's peaks and recording in another project's folder by copy or move, and removes
 * files and folders from storage. Copy and move share one course: check ids, resolve both folders,
 * transfer the peaks, then transfer the recording if it belongs to the source project. Each
 * finished step is noted in a `PlacedStorage`, and that record is what `undo_file_storage` works
 * from after a failure. A step must therefore be recorded only once it has succeeded, and before
 * the next one that can fail.
 */
#include "projects/storage.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "media/media_base.h"
#include "media/peaks_files.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace velto::projects {

namespace fs = std::filesystem;
using core::io_error_text;

namespace {

// Reads `errno`, so it has to be called straight after the failed system call, before anything
// else can overwrite it.
std::error_code last_error() { return {errno, std::system_category()}; }

// Creates `dir` with its missing parents, remembering which ones were new.
std::error_code make_dirs(const fs::path& dir, std::vector<fs::path>& created) {
  // The walk goes upwards, so `missing` holds the deepest folder first, and the reversed loop
  // below stores parents before children. With only /a present, asking for /a/b/c collects c, b
  // and appends /a/b, then /a/b/c. Undo depends on this order.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so without this stop the walk would never end on a path whose
    // root is reported missing.
    if (p == p.parent_path()) break;
  }
  fs::create_directories(dir, ec);
  if (ec) return ec;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) created.push_back(*it);
  return {};
}

// Renames `from` to `to`; across file systems, copies and then deletes the
// source. Without `replace` an existing target is an error.
std::error_code move_path(const fs::path& from, const fs::path& to, bool replace) {
  const unsigned flags = replace ? 0u : RENAME_NOREPLACE;
  // With the no-replace flag the kernel itself refuses an existing target, in the same step as the
  // rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return {};
  std::error_code ec = last_error();
  if (!replace && (ec == std::errc::invalid_argument || ec == std::errc::function_not_supported)) {
    // A file system without the no-replace flag.
    std::error_code probe;
    if (fs::exists(to, probe)) return std::make_error_code(std::errc::file_exists);
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    ec = last_error();
  }
  // Only a cross-device error leads on to the copy. Others, such as an existing target or a denied
  // permission, go back to the caller with the source still in place.
  if (ec != std::errc::cross_device_link) return ec;
  fs::copy_file(from, to, replace ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec);
  if (ec) return ec;
  fs::remove(from, ec);
  // If the source cannot be deleted, the new copy is taken away again, so that a reported failure
  // leaves the file at `from` rather than in both places.
  if (ec) {
    std::error_code ignored;
    fs::remove(to, ignored);
  }
  return ec;
}

// A missing or unreadable path answers false instead of raising an error, which lets the peaks
// loops pass over levels that do not exist.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Whether the recording lies in the project's folder under the media base
// or under the data root (a folder that cannot be made canonical does not count).
bool lies_in_project(const core::AppState& state, const fs::path& base, const fs::path& resolved,
                     std::string_view project_id) {
  // The folder is made canonical before comparing, so symbolic links in either root do not hide a
  // match with the resolved recording.
  for (const fs::path& root : {base, state.app_data_root}) {
    if (auto c = core::canonical_path(root / "projects" / std::string(project_id))) {
      if (core::path_is_within(resolved, *c)) return true;
    }
  }
  return false;
}

// Extension of the copy: the source's when it has a valid UTF-8 one, else "dat".
std::string copy_extension(const fs::path& resolved) {
  // `extension()` includes the dot: "talk.wav" gives ".wav" and then "wav". A bare "." from a name
  // like "talk." has size 1 and falls to "dat", as does a name without an extension.
  const std::string ext = resolved.filename().extension().string();
  if (ext.size() <= 1 || !text::is_valid_utf8(ext)) return "dat";
  return ext.substr(1);
}

// A free name in `dir` for `name`: the name itself, else "stem (n).ext".
fs::path free_target(const fs::path& dir, const fs::path& name) {
  std::error_code ec;
  fs::path target = dir / name;
  // `symlink_status` looks at the link itself, so a dangling link also counts as a taken name.
  if (!fs::exists(fs::symlink_status(target, ec))) return target;
  const std::string stem = name.stem().string();
  const std::string ext = name.extension().string();
  // Numbering starts at 2: if "talk.wav" is taken, "talk (2).wav" is tried next. If every number
  // up to 9999 is taken, the plain name is returned and the caller's no-replace move then fails on
  // it.
  for (int n = 2; n < 10000; ++n) {
    target = dir / fmt::format("{} ({}){}", stem, n, ext);
    if (!fs::exists(fs::symlink_status(target, ec))) return target;
  }
  return dir / name;
}

// Runs undo after a failed step and joins both texts when the undo fails too.
std::string failed_with_undo(std::string error, const PlacedStorage& placed) {
  // The original error stays in front; the undo error is only appended, so the first cause is not
  // lost.
  if (auto undone = undo_file_storage(placed); !undone) error += "（且存储回滚失败: " + undone.error() + "）";
  return error;
}

struct Roots {
  fs::path base;
  fs::path from_dir;
  fs::path to_dir;
};

// Both ids pass through `project_storage_dir`, so an unsafe project id ends the operation before
// anything on disk is touched.
std::expected<Roots, std::string> roots_for(const core::AppState& state, std::string_view from_project,
                                            std::string_view to_project) {
  auto base = media::media_base_dir(state);
  if (!base) return std::unexpected(base.error());
  auto from = project_storage_dir(state, from_project);
  if (!from) return std::unexpected(from.error());
  auto to = project_storage_dir(state, to_project);
  if (!to) return std::unexpected(to.error());
  return Roots{*base, *from, *to};
}

// The resolved recording when it should travel with the file.
std::optional<fs::path> travelling_audio(const core::AppState& state, const fs::path& base,
                                         const std::optional<std::string>& audio_path, std::string_view from_project) {
  // No value means the recording stays where it is, which is not a failure: the path is blank,
  // cannot be resolved, or lies outside the source project's folder. The copy or move then
  // succeeds with `audio_path` unset.
  if (!audio_path || text::trim(*audio_path).empty()) return std::nullopt;
  auto resolved = media::resolve_stored_audio_path(state, *audio_path);
  if (!resolved || !lies_in_project(state, base, *resolved, from_project)) return std::nullopt;
  return *resolved;
}

}  // namespace

std::expected<fs::path, std::string> project_storage_dir(const core::AppState& state, std::string_view project_id) {
  // The id becomes a folder name, so it is checked before any path is built from it.
  if (!core::is_safe_path_component(project_id)) {
    return std::unexpected(fmt::format("项目标识无效，无法定位项目目录：{}", project_id));
  }
  return media::project_dir_path(state, project_id);
}

std::expected<PlacedStorage, std::string> copy_file_storage(const core::AppState& state, std::string_view source_file,
                                                            std::string_view new_file, std::string_view from_project,
                                                            std::string_view to_project,
                                                            const std::optional<std::string>& audio_path) {
  if (!core::is_safe_path_component(source_file) || !core::is_safe_path_component(new_file)) {
    return std::unexpected(std::string("文件标识无效，无法定位存储。"));
  }
  auto roots = roots_for(state, from_project, to_project);
  if (!roots) return std::unexpected(roots.error());
  PlacedStorage placed;

  const fs::path src_peaks = roots->from_dir / "peaks";
  const fs::path dst_peaks = roots->to_dir / "peaks";
  std::error_code ec;
  if (fs::is_directory(src_peaks, ec)) {
    if (auto e = make_dirs(dst_peaks, placed.created_dirs)) {
      return std::unexpected(failed_with_undo("创建目标 peaks 目录失败: " + io_error_text(e), placed));
    }
    // Returns no error both when the file was copied and when the source has none to copy. Only a
    // real copy enters `created_files`, so undo does not delete something this call did not write.
    auto copy_one = [&](const std::string& from_name, const std::string& to_name) -> std::error_code {
      const fs::path from = src_peaks / from_name;
      if (!is_regular(from)) return {};
      const fs::path to = dst_peaks / to_name;
      std::error_code e;
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, e);
      if (!e) placed.created_files.push_back(to);
      return e;
    };
    for (int n = 0; n < media::kPeaksLevelCount; ++n) {
      if (auto e = copy_one(media::peaks_level_file_name(source_file, n), media::peaks_level_file_name(new_file, n))) {
        return std::unexpected(failed_with_undo(fmt::format("复制 peaks L{} 失败: {}", n, io_error_text(e)), placed));
      }
    }
    if (auto e = copy_one(media::peaks_meta_file_name(source_file), media::peaks_meta_file_name(new_file))) {
      return std::unexpected(failed_with_undo("复制 peaks meta 失败: " + io_error_text(e), placed));
    }
    // The generation lock belongs to a running generation and never travels.
  }

  const auto audio = travelling_audio(state, roots->base, audio_path, from_project);
  if (!audio) return placed;
  if (auto e = make_dirs(roots->to_dir, placed.created_dirs)) {
    return std::unexpected(failed_with_undo("创建目标项目目录失败: " + io_error_text(e), placed));
  }
  // The same project folder is also made under the data root. The result is dropped, so a failure
  // here does not stop the copy, but folders that were created are still recorded for undo. Where
  // both roots coincide the folder exists already and nothing is added.
  make_dirs(state.app_data_root / "projects" / std::string(to_project), placed.created_dirs);
  // The copy is named after the new file id, not the source's name: id "f2" with "talk.wav" gives
  // "f2.wav".
  const fs::path target = roots->to_dir / (std::string(new_file) + "." + copy_extension(*audio));
  // `none` makes an existing target an error. The target is recorded only after success, so the
  // undo that follows such a refusal leaves the existing file alone.
  fs::copy_file(*audio, target, fs::copy_options::none, ec);
  if (ec) return std::unexpected(failed_with_undo("复制音频失败: " + io_error_text(ec), placed));
  placed.created_files.push_back(target);
  // Runs after the copy has been recorded, so a path that cannot be turned into its stored form
  // still gets the copied recording deleted.
  auto stored = media::normalize_media_path(roots->base, target);
  if (!stored) return std::unexpected(failed_with_undo(stored.error(), placed));
  placed.audio_path = std::move(*stored);
  return placed;
}

std::expected<PlacedStorage, std::string> move_file_storage(const core::AppState& state, std::string_view file,
                                                            std::string_view from_project,
                                                            std::string_view to_project,
                                                            const std::optional<std::string>& audio_path) {
  if (!core::is_safe_path_component(file)) return std::unexpected(std::string("文件标识无效，无法定位存储。"));
  auto roots = roots_for(state, from_project, to_project);
  if (!roots) return std::unexpected(roots.error());
  PlacedStorage placed;

  const fs::path src_peaks = roots->from_dir / "peaks";
  const fs::path dst_peaks = roots->to_dir / "peaks";
  std::error_code ec;
  if (fs::is_directory(src_peaks, ec)) {
    if (auto e = make_dirs(dst_peaks, placed.created_dirs)) {
      return std::unexpected(failed_with_undo("创建目标 peaks 目录失败: " + io_error_text(e), placed));
    }
    // The file id does not change in a move, so source and target share one name. As in the copy,
    // an absent peaks file counts as success and leaves no entry in `moved`.
    auto move_one = [&](const std::string& name) -> std::error_code {
      const fs::path from = src_peaks / name;
      if (!is_regular(from)) return {};
      const fs::path to = dst_peaks / name;
      // Peaks of the same file id in the target are stale: replaced.
      auto e = move_path(from, to, true);
      if (!e) placed.moved.emplace_back(from, to);
      return e;
    };
    for (int n = 0; n < media::kPeaksLevelCount; ++n) {
      if (auto e = move_one(media::peaks_level_file_name(file, n))) {
        return std::unexpected(failed_with_undo(fmt::format("搬迁 peaks L{} 失败: {}", n, io_error_text(e)), placed));
      }
    }
    if (auto e = move_one(media::peaks_meta_file_name(file))) {
      return std::unexpected(failed_with_undo("搬迁 peaks meta 失败: " + io_error_text(e), placed));
    }
  }

  const auto audio = travelling_audio(state, roots->base, audio_path, from_project);
  if (!audio) return placed;
  if (audio->filename().empty()) return std::unexpected(failed_with_undo("音频路径无效", placed));
  if (auto e = make_dirs(roots->to_dir, placed.created_dirs)) {
    return std::unexpected(failed_with_undo("创建目标项目目录失败: " + io_error_text(e), placed));
  }
  make_dirs(state.app_data_root / "projects" / std::string(to_project), placed.created_dirs);
  // Another recording already named so in the target stays untouched.
  const fs::path target = free_target(roots->to_dir, audio->filename());
  // The name was free when it was chosen; moving without replace still refuses a file that has
  // appeared there since.
  if (auto e = move_path(*audio, target, false)) {
    return std::unexpected(failed_with_undo("搬迁音频失败: " + io_error_text(e), placed));
  }
  // Recorded before the stored path is worked out, so a failure below moves the recording back.
  placed.moved.emplace_back(*audio, target);
  auto stored = media::normalize_media_path(roots->base, target);
  if (!stored) return std::unexpected(failed_with_undo(stored.error(), placed));
  placed.audio_path = std::move(*stored);
  return placed;
}

std::expected<void, std::string> undo_file_storage(const PlacedStorage& placed) {
  std::optional<std::string> first;
  std::error_code ec;
  for (auto it = placed.created_files.rbegin(); it != placed.created_files.rend(); ++it) {
    // Removing a file that is already gone sets no error, so undo does not fail over it.
    fs::remove(*it, ec);
    if (ec && !first) first = "删除 " + it->string() + " 失败: " + io_error_text(ec);
  }
  for (auto it = placed.moved.rbegin(); it != placed.moved.rend(); ++it) {
    // The recorded pair is used backwards, from `second` to `first`. Replace is off, so a file
    // that now occupies the old path is kept and the step is reported as failed.
    if (auto e = move_path(it->second, it->first, false); e && !first) {
      first = "搬回 " + it->first.string() + " 失败: " + io_error_text(e);
    }
  }
  // Only folders this placement created, and only while empty.
  for (auto it = placed.created_dirs.rbegin(); it != placed.created_dirs.rend(); ++it) {
    // Going backwards removes children before parents: a new peaks folder goes first, which can
    // leave its project folder empty and removable too. Errors here are not reported, since only a
    // leftover folder is at stake.
    if (fs::is_directory(*it, ec) && fs::is_empty(*it, ec)) fs::remove(*it, ec);
  }
  if (first) return std::unexpected(*first);
  return {};
}

void delete_file_storage(const core::AppState& state, std::string_view project_id, std::string_view file_id,
                         std::string_view audio_path) {
  media::remove_file_peaks(state, project_id, file_id);
  if (!audio_path.empty()) (void)remove_stored_audio(state, audio_path);
}

std::expected<void, std::string> remove_stored_audio(const core::AppState& state, std::string_view audio_path) {
  auto resolved = media::resolve_stored_audio_path(state, audio_path);
  // A path that cannot be resolved, or whose file no longer exists, counts as already removed.
  if (!resolved) return {};
  std::error_code ec;
  if (!fs::exists(*resolved, ec)) return {};
  fs::remove(*resolved, ec);
  if (ec) return std::unexpected("删除音频文件失败: " + io_error_text(ec));
  const fs::path dir = resolved->parent_path();
  // By now the recording is gone, so a failure to tidy up its folder does not turn the result into
  // an error.
  if (fs::is_directory(dir, ec) && fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
  return {};
}

std::expected<void, std::string> remove_project_dir(const fs::path& root, std::string_view project_id) {
  const fs::path dir = root / "projects" / std::string(project_id);
  std::error_code ec;
  if (!fs::exists(dir, ec)) return {};
  // `exists` above follows links, while `symlink_status` does not, so a link standing in for the
  // project folder is caught here.
  const auto own = fs::symlink_status(dir, ec);
  if (ec) return std::unexpected("无法读取项目目录元数据: " + io_error_text(ec));
  if (fs::is_symlink(own)) return std::unexpected(std::string("拒绝删除：项目目录为符号链接，请先移除链接。"));
  auto canon_root = core::canonical_path(root);
  if (!canon_root) return std::unexpected("无法解析应用数据根目录: " + io_error_text(canon_root.error()));
  auto canon_dir = core::canonical_path(dir);
  if (!canon_dir) return std::unexpected("无法解析项目目录: " + io_error_text(canon_dir.error()));
  const fs::path projects = *canon_root / "projects";
  // An id of "." resolves to the projects folder and ".." to the root. Either would widen the
  // deletion to all projects, so both are refused by exact comparison before the containment
  // checks.
  if (*canon_dir == *canon_root || *canon_dir == projects) {
    return std::unexpected(std::string("拒绝删除：项目目录路径无效。"));
  }
  if (!core::path_is_within(*canon_dir, *canon_root)) {
    return std::unexpected(std::string("拒绝删除：项目目录不在应用数据根之下。"));
  }
  if (!core::path_is_within(*canon_dir, projects)) {
    return std::unexpected(std::string("拒绝删除：项目目录不在 projects/ 之下。"));
  }
  // Deletes the canonical path, the same one the checks above were made on.
  fs::remove_all(*canon_dir, ec);
  if (ec) return std::unexpected("删除项目目录失败: " + io_error_text(ec));
  return {};
}

}  // namespace velto::projects
