/*
 * Moves recordings and their waveform peaks to another media base folder, or only switches the
 * base. A caller resolves the target first and passes it to relocate_media_base, which checks
 * nesting, moves the files row by row, and only then writes the preference and restates the stored
 * paths. File work goes through move_with_retry and move_path_merge. The preferences are shared
 * state: the allow folder is written before the path resolver is built and cleared after the
 * switch. A recording that fails to move leaves the base unswitched, so the same call can be
 * repeated.
 */
#include "media/media_relocate.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/time.h"
#include "media/media_base.h"
#include "media/peaks_files.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace velto::media {

namespace fs = std::filesystem;
using core::io_error_text;

namespace {

// The returned text says that the base was not switched, so this may be used only before
// write_media_base_dir_pref has run.
std::string fail_relocation(const core::AppState& state, const std::string& failure) {
  core::append_desktop_log(state.app_data_root, fmt::format("WARN media_base_relocate failed: {}", failure));
  return "搬迁未完成（媒体基准未切换）：" + failure;
}

bool is_regular(const fs::path& p) {
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A real folder, not a link to one.
bool is_plain_dir(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the link itself. The final sweep in move_recordings relies on this to
  // leave linked folders where they are.
  const auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_directory(st);
}

std::expected<std::string, std::string> canonical_display_path(const fs::path& p) {
  auto canon = core::canonical_path(p);
  if (!canon) return std::unexpected("无法规范化搬迁后音频路径: " + io_error_text(canon.error()));
  return display_path_string(canon->string());
}

// Leaves the source alone and stops at the first error, keeping what was copied so far. Deleting
// the source is the caller's step, taken only after success; files already copied are overwritten
// on another run.
std::error_code copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return ec;
  fs::directory_iterator it(source, ec);
  if (ec) return ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return ec;
    const fs::path target = destination / it->path().filename();
    if (is_plain_dir(it->path())) {
      if (auto e = copy_dir_recursive(it->path(), target)) return e;
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) return ec;
    }
  }
  // A failed increment turns the iterator into the end iterator, so a listing error leaves the
  // loop and is reported by this return.
  return ec;
}

// Peaks move on a best-effort basis: absent files are skipped and failed moves are dropped, so
// they never stop the recording itself from moving.
void move_file_peaks(const fs::path& source, const fs::path& destination, std::string_view file_id) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return;
  fs::create_directories(destination, ec);
  if (ec) return;
  std::vector<std::string> names;
  for (const auto& l : PEAKS_LEVELS) names.push_back(peaks_level_file_name(file_id, l.level));
  names.push_back(peaks_meta_file_name(file_id));
  for (const auto& name : names) {
    if (is_regular(source / name)) (void)move_with_retry(source / name, destination / name);
  }
}

// A copy that appears under its final name only when complete.
std::expected<void, std::string> copy_recording(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return std::unexpected("搬迁失败: " + io_error_text(ec));
  // The temporary name sits in the destination folder, so the rename stays within one file system.
  // For f1.mp3 the copy is written to f1.mp3.part and then renamed.
  fs::path part = destination;
  part += ".part";
  fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, destination, ec);
  if (ec) {
    // A separate error code keeps the clean-up from overwriting the failure that is reported
    // below.
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected("搬迁失败: " + io_error_text(ec));
  }
  return {};
}

// Tries four places in order: the resolver, the stored path as it stands, the managed name in the
// target folder, and an absolute path already inside that folder. If all fail, the message carries
// the resolver's error, not that of a later attempt.
std::expected<fs::path, std::string> locate_relocation_source(const StoredAudioResolver& resolver,
                                                              std::string_view file_id, std::string_view stored,
                                                              const fs::path& target_dir) {
  const std::string text = display_path_string(stored);
  auto resolved = resolver.resolve(text);
  if (resolved) return resolved;
  if (auto anywhere = check_audio_file_readable(text)) return anywhere;
  // Finds a recording that an earlier run moved without getting to update its row. Row f1 still
  // storing /old/projects/p1/Talk.MP3 is looked up as f1.mp3 in the target folder.
  const fs::path in_target = target_dir / managed_audio_file_name(file_id, text);
  if (is_regular(in_target)) {
    auto canon = core::canonical_path(in_target);
    if (!canon) {
      return std::unexpected(fmt::format("无法规范化已在目标的音频（{}）：{}", file_id, io_error_text(canon.error())));
    }
    return *canon;
  }
  if (is_absolute_stored_path(text) && is_regular(text)) {
    auto canon = core::canonical_path(text);
    auto canon_dir = core::canonical_path(target_dir);
    // Both sides are canonical, so links or ".." in the stored path cannot make an outside file
    // count as inside.
    if (canon && canon_dir && core::path_is_within(*canon, *canon_dir)) return *canon;
  }
  return std::unexpected(fmt::format("无法解析音频（{}）：{}（目标布局亦无匹配文件）", file_id, resolved.error()));
}

// PRAGMA synchronous = NORMAL on a pooled connection while it lives.
class RelaxedSync {
 public:
  explicit RelaxedSync(db::Connection& c) : c_(c) {
    try {
      // The old value is read before it is changed. If either statement throws, previous_ is
      // cleared and the destructor does nothing.
      auto st = c_.prepare("PRAGMA synchronous");
      if (st.step()) previous_ = st.integer(0);
      c_.exec("PRAGMA synchronous = NORMAL");
    } catch (const db::SqlError&) {
      previous_.reset();
    }
  }
  ~RelaxedSync() {
    if (!previous_) return;
    try {
      c_.exec("PRAGMA synchronous = " + std::to_string(*previous_));
    } catch (const db::SqlError&) {
      // The connection keeps the relaxed setting; nothing is lost by it.
    }
  }
  // A copy would restore the setting a second time, possibly while the first object still needs it
  // relaxed.
  RelaxedSync(const RelaxedSync&) = delete;
  RelaxedSync& operator=(const RelaxedSync&) = delete;

 private:
  // Held by reference, so the connection must outlive this object; move_recordings declares its
  // connection first for that reason.
  db::Connection& c_;
  std::optional<std::int64_t> previous_;
};

// Also stamps updated_at_ms, which the later rewrite in relocate_media_base leaves untouched.
std::expected<void, std::string> update_row_path(db::Connection& c, const std::string& id, const std::string& stored) {
  try {
    db::execute(c, "UPDATE files SET audio_path = ?1, updated_at_ms = ?2 WHERE id = ?3", stored, now_ms(), id);
  } catch (const db::SqlError& e) {
    return std::unexpected("回写 audio_path 失败: " + std::string(e.what()));
  }
  return {};
}

// Points the rows whose recording the user already placed in the target
// layout at it; everything else stays as it is.
void relink_audio_paths_best_effort(const core::AppState& state, const fs::path& target) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return;
  auto rows = list_files_with_audio(**conn);
  if (!rows) return;
  const StoredAudioResolver resolver(state);
  for (const auto& r : *rows) {
    // The project id becomes a folder name, and a value such as ".." would lead out of the
    // projects folder.
    if (!core::is_safe_path_component(r.project_id)) continue;
    const fs::path new_dir = target / "projects" / r.project_id;
    auto source = locate_relocation_source(resolver, r.id, r.audio_path, new_dir);
    if (!source) continue;
    const fs::path dest = new_dir / managed_audio_file_name(r.id, *source);
    // A recording found anywhere but at its managed place is skipped, since nothing is moved on
    // this path.
    if (!paths_equal(*source, dest)) continue;
    auto stored = canonical_display_path(dest);
    if (stored) (void)update_row_path(**conn, r.id, *stored);
  }
}

// Step B: every recording and its peaks into the target; the failure text
// when any file could not be moved.
std::expected<void, std::string> move_recordings(const core::AppState& state, const fs::path& old_base,
                                                 const fs::path& target) {
  // Written first so that recordings already in the target resolve during this run. It stays set
  // when the move fails, and relocate_media_base clears it after the switch.
  if (auto w = write_relocate_allow_pref(state, target); !w) return std::unexpected(w.error());
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  // Each row's update still commits by itself, without a flush to disk per
  // row: a crash loses at most the newest rows, whose files the next run
  // finds again in the target layout.
  RelaxedSync relaxed(**conn);
  auto rows = list_files_with_audio(**conn);
  if (!rows) return std::unexpected(rows.error());
  const StoredAudioResolver resolver(state);  // sees the allow folder just written

  // A recording outside every folder the application manages is the
  // user's own file: it is copied, and the original stays.
  std::vector<fs::path> managed{old_base, target};
  // If the data root cannot be made canonical it is left out, and recordings found only under it
  // are copied instead of moved.
  if (auto root = core::canonical_path(state.app_data_root)) managed.push_back(*root);
  const auto is_managed = [&](const fs::path& p) {
    for (const auto& m : managed) {
      if (core::path_is_within(p, m)) return true;
    }
    return false;
  };

  std::vector<std::string> failures;
  for (const auto& r : *rows) {
    // The lambda lets one row give up early with its error while the loop carries on with the next
    // row.
    auto one = [&]() -> std::expected<void, std::string> {
      if (!core::is_safe_path_component(r.project_id) || !core::is_safe_path_component(r.id)) {
        return std::unexpected(std::string("搬迁失败: 文件或项目标识不能用作路径"));
      }
      const fs::path new_dir = target / "projects" / r.project_id;
      const fs::path new_peaks = new_dir / "peaks";
      const fs::path old_peaks = old_base / "projects" / r.project_id / "peaks";
      const fs::path root_peaks = state.app_data_root / "projects" / r.project_id / "peaks";
      if (!paths_equal(old_peaks, new_peaks)) move_file_peaks(old_peaks, new_peaks, r.id);
      // When the old base is the data root, both paths are the same and one move is enough. When
      // both folders hold the same peaks file, the one from the data root arrives last and
      // replaces the other.
      if (!paths_equal(root_peaks, new_peaks) && !paths_equal(root_peaks, old_peaks)) {
        move_file_peaks(root_peaks, new_peaks, r.id);
      }
      auto source = locate_relocation_source(resolver, r.id, r.audio_path, new_dir);
      if (!source) return std::unexpected(source.error());
      // The extension comes from the file that was found, not from the stored text.
      const fs::path dest = new_dir / managed_audio_file_name(r.id, *source);
      if (!paths_equal(*source, dest)) {
        auto moved = is_managed(*source) ? move_with_retry(*source, dest) : copy_recording(*source, dest);
        if (!moved) return moved;
      }
      // The row changes only after the file has landed. A stop between the two leaves the old path
      // in the row, and the next run finds the file by its managed name.
      auto stored = canonical_display_path(dest);
      if (!stored) return std::unexpected(stored.error());
      return update_row_path(**conn, r.id, *stored);
    }();
    if (!one) {
      core::append_desktop_log(state.app_data_root, fmt::format("WARN media_base_relocate file={}: {}", r.id, one.error()));
      failures.push_back(one.error());
    }
  }
  // Must come before the sweep below, which would otherwise carry off folders whose recordings
  // failed while their rows still name the old place.
  if (!failures.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < failures.size(); ++i) joined += (i ? "；" : "") + failures[i];
    return std::unexpected(joined);
  }

  // What else the old projects folder holds (folders of peaks only, files
  // of projects without recordings) follows; the folder itself stays.
  const fs::path old_projects = old_base / "projects";
  std::error_code ec;
  if (fs::is_directory(old_projects, ec)) {
    fs::directory_iterator it(old_projects, ec);
    if (ec) return std::unexpected(io_error_text(ec));
    // Entries are collected first because moving them would change the folder while it is being
    // listed.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(io_error_text(ec));
      if (is_plain_dir(it->path())) entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
      const fs::path dest = target / "projects" / entry.filename();
      // A failure here is ignored: every listed recording has already arrived, so leftovers do not
      // hold back the switch.
      if (!paths_equal(entry, dest)) (void)move_with_retry(entry, dest);
    }
  }
  return {};
}

}  // namespace

std::expected<std::vector<AudioRow>, std::string> list_files_with_audio(db::Connection& c) {
  std::vector<AudioRow> rows;
  try {
    db::for_each_row(c, "SELECT id, project_id, audio_path FROM files WHERE audio_path IS NOT NULL AND TRIM(audio_path) != ''",
                     [&](db::Statement& st) { rows.push_back({st.text(0), st.text(1), st.text(2)}); });
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string(e.what()));
  }
  // TRIM in SQL removes only U+0020; blank by Unicode white space counts as none.
  std::erase_if(rows, [](const AudioRow& r) { return text::trim(r.audio_path).empty(); });
  return rows;
}

// For id f1, "Talk.MP3" gives f1.mp3, while "talk", "talk." and ".mp3" give f1.dat, as the library
// sees no extension text in them. An extension that is not valid UTF-8 also gives .dat.
std::string managed_audio_file_name(std::string_view file_id, const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (ext.empty() || !text::is_valid_utf8(ext)) return std::string(file_id) + ".dat";
  return std::string(file_id) + "." + text::ascii_lower(ext);
}

bool paths_equal(const fs::path& a, const fs::path& b) {
  // Works without touching the disk, so paths that do not exist yet compare too: /m/a/../b equals
  // /m/b.
  if (a.lexically_normal() == b.lexically_normal()) return true;
  // The same file reached through links: two stats instead of two walks.
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool is_file_busy_error(const std::error_code& ec) {
  // Error numbers have meaning only within their category, so the value is compared only for these
  // two.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    if (ec.value() == EBUSY || ec.value() == ETXTBSY) return true;
  }
  return text::ascii_lower(ec.message()).find("being used by another process") != std::string::npos;
}

std::error_code move_path_merge(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // The source is checked before the destination is touched, because the branches below delete
  // what is there.
  const auto src = fs::status(source, ec);
  if (ec) return ec;
  if (destination.has_parent_path()) {
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return ec;
  }
  if (fs::exists(destination, ec)) {
    // One file under two names: deleting the destination would lose it.
    if (fs::equivalent(source, destination, ec)) return {};
    const auto dst = fs::status(destination, ec);
    if (fs::is_regular_file(dst)) {
      fs::remove(destination, ec);
      if (ec) return ec;
    } else if (fs::is_directory(dst)) {
      // Merging keeps what exists only in the destination: moving {a, b} onto {b, c} leaves a, c
      // and the source's b.
      if (fs::is_directory(src)) {
        fs::directory_iterator it(source, ec);
        if (ec) return ec;
        std::vector<fs::path> entries;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
          if (ec) return ec;
          entries.push_back(it->path());
        }
        for (const auto& e : entries) {
          if (auto err = move_path_merge(e, destination / e.filename())) return err;
        }
        std::error_code ignored;
        // This remove takes only an empty folder, so anything still inside keeps the source folder
        // in place.
        fs::remove(source, ignored);
        return {};
      }
      fs::remove_all(destination, ec);
      if (ec) return ec;
    }
  }
  fs::rename(source, destination, ec);
  if (!ec) return {};
  const std::error_code rename_error = ec;
  // Any failed rename of a file falls back to copying, and the source is deleted only once the
  // copy has succeeded.
  if (fs::is_regular_file(src)) {
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec) return ec;
    fs::remove(source, ec);
    return ec;
  }
  // A busy folder is not copied; the error goes back so that move_with_retry can wait and try
  // again.
  if (is_file_busy_error(rename_error)) return rename_error;
  if (auto err = copy_dir_recursive(source, destination)) return err;
  fs::remove_all(source, ec);
  return ec;
}

std::expected<void, std::string> move_with_retry(const fs::path& source, const fs::path& destination) {
  // Allows four attempts in all and sleeps at most 720 ms, on the calling thread. Each attempt
  // starts over, and a half-merged folder continues with the entries still in the source.
  int retries = 0;
  std::error_code ec;
  while (true) {
    ec = move_path_merge(source, destination);
    if (!ec) return {};
    if (!is_file_busy_error(ec) || retries >= 3) break;
    ++retries;
    std::this_thread::sleep_for(std::chrono::milliseconds(120 * retries));
  }
  if (is_file_busy_error(ec)) {
    return std::unexpected("搬迁失败：文件被占用。请关闭当前打开的项目音频后重试（" + io_error_text(ec) + "）");
  }
  return std::unexpected("搬迁失败: " + io_error_text(ec));
}

std::expected<RelocationTarget, std::string> resolve_relocation_target(const core::AppState& state,
                                                                       const std::optional<std::string>& path) {
  const std::string wanted = path ? display_path_string(*path) : std::string();
  fs::path folder = state.app_data_root;
  if (!wanted.empty()) {
    std::error_code ec;
    if (!fs::is_directory(wanted, ec)) return std::unexpected(std::string("媒体基准目录不存在或不是文件夹。"));
    folder = wanted;
  }
  auto canon = core::canonical_path(folder);
  if (!canon) return std::unexpected("无法解析媒体基准目录：" + io_error_text(canon.error()));
  // The folder says where files go and the text says what is recorded. Naming the data root
  // explicitly therefore gives a text that is not empty, unlike leaving the path blank.
  return RelocationTarget{*canon, wanted.empty() ? std::string() : display_path_string(canon->string())};
}

std::optional<std::string> relocation_nesting_conflict(const core::AppState& state, const fs::path& target) {
  auto old = media_base_dir(state);
  if (!old) return std::nullopt;
  auto canon_old = core::canonical_path(*old);
  if (!canon_old) return std::nullopt;
  // With the current base /m, /m/projects/x is refused but /m/new is allowed. With the current
  // base /a/projects/b, the target /a is refused.
  if (core::path_is_within(target, *canon_old / "projects") || core::path_is_within(*canon_old, target / "projects")) {
    return std::string("搬迁目标与当前媒体库相互嵌套，请另选文件夹。");
  }
  return std::nullopt;
}

std::expected<MediaBaseDirInfo, std::string> relocate_media_base(const core::AppState& state,
                                                                 const RelocationTarget& target, bool move) {
  const fs::path& t = target.folder;
  if (move) {
    if (auto nested = relocation_nesting_conflict(state, t)) return std::unexpected(*nested);
    auto old = media_base_dir(state);
    // With the old base out of reach nothing can be moved, so rows are only relinked and the
    // switch still goes ahead.
    if (!old) {
      core::append_desktop_log(state.app_data_root,
                               fmt::format("WARN media_base source unavailable, relinking best-effort: {}", old.error()));
      relink_audio_paths_best_effort(state, t);
    } else {
      auto canon_old = core::canonical_path(*old);
      if (!canon_old) return std::unexpected(fail_relocation(state, "无法解析源媒体基准: " + io_error_text(canon_old.error())));
      // Choosing the current folder again skips the move but still writes the preference and
      // restates the rows.
      if (*canon_old != t) {
        if (auto moved = move_recordings(state, *canon_old, t); !moved) {
          return std::unexpected(fail_relocation(state, moved.error()));
        }
      }
    }
  }

  // The switch: preferences, then every row in its stored form against the new base.
  if (auto w = write_media_base_dir_pref(state, target.pref_value); !w) return std::unexpected(w.error());
  if (auto w = write_relocate_allow_pref(state, std::nullopt); !w) return std::unexpected(w.error());
  // One transaction: the rows resolve before and after it, so nothing is
  // gained by committing them one by one.
  if (auto conn = core::get_pooled_connection(state)) {
    if (auto rows = list_files_with_audio(**conn)) {
      // Built only now, so that it works from the switched preferences.
      const StoredAudioResolver resolver(state);
      try {
        db::Transaction tx(**conn);
        for (const auto& r : *rows) {
          auto resolved = resolver.resolve(display_path_string(r.audio_path));
          // A recording that cannot be found keeps its stored path.
          if (!resolved) continue;
          auto stored = normalize_media_path(t, *resolved);
          if (!stored) continue;
          // The inner catch limits a database error to its own row, so the other rows still reach
          // the commit.
          try {
            db::execute(**conn, "UPDATE files SET audio_path = ?1 WHERE id = ?2", *stored, r.id);
          } catch (const db::SqlError&) {
            // Left as it was.
          }
        }
        tx.commit();
      } catch (const db::SqlError&) {
        // The rows keep their absolute paths, which resolve as well.
      }
    }
  }
  // Read back instead of reusing t, so the reply shows the base as later callers will resolve it.
  auto base = media_base_dir(state);
  if (!base) return std::unexpected(base.error());
  MediaBaseDirInfo info;
  info.media_base_dir = display_path_string(base->string());
  info.is_custom = read_media_base_dir_pref(state).has_value();
  info.app_data_root = display_path_string(state.app_data_root.string());
  info.unavailable = false;
  return info;
}

}  // namespace velto::media
