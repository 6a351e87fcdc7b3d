/*
 * Opens folders and shows files through the platform's file manager, and turns native dialog
 * choices into path text. Both id-based reveals take a pooled connection, look up their row, and
 * end in `reveal_in_file_manager` or `open_in_file_manager`. The text-returning pickers all go
 * through `pick_paths`, which holds the UTF-8 check, while `pick_open_file` calls the dialog
 * directly and returns the path itself. Nothing here keeps state between calls; failures travel
 * back as display text.
 */
#include "projects/reveal.h"

#include "core/build_info.h"
#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "media/media_base.h"
#include "platform/file_manager.h"
#include "projects/db_util.h"
#include "projects/file_ops.h"
#include "projects/storage.h"

#include <cstdio>

namespace velto::projects {

namespace fs = std::filesystem;

namespace {

const std::string kFileRowSql = "SELECT project_id, audio_path FROM files WHERE id = ?1";

platform::FileFilter text_filter() { return {"文本文件", {"txt", "srt", "vtt"}}; }
platform::FileFilter audio_filter() {
  return {"音视频", {"wav", "mp3", "m4a", "aac", "flac", "ogg", "mp4", "webm", "mov", "caf", "aiff"}};
}

// Keeps three outcomes apart: an error for a path that can't be used, `nullopt` for an empty
// choice, otherwise the first path.
std::expected<std::optional<std::string>, std::string> pick_one(platform::FileFilter filter,
                                                                const core::AppState* log_state) {
  auto picked = pick_paths({platform::DialogKind::kOpenFile, "", std::move(filter)}, log_state);
  if (!picked) return std::unexpected(picked.error());
  if (picked->empty()) return std::nullopt;
  return picked->front();
}

}  // namespace

// No UTF-8 check happens here, so a caller that turns the path into text has to handle other
// encodings itself.
std::optional<fs::path> pick_open_file(platform::FileFilter filter, const core::AppState* log_state) {
  auto result = platform::run_file_dialog({platform::DialogKind::kOpenFile, "", std::move(filter)});
  if (result.unavailable) warn_no_dialog(log_state, *result.unavailable);
  if (result.paths.empty()) return std::nullopt;
  return result.paths.front();
}

void warn_no_dialog(const core::AppState* log_state, const std::string& reason) {
  const std::string line = "WARN file_dialog unavailable, answered as cancelled: " + reason;
  if (log_state != nullptr) {
    core::append_desktop_log(log_state->app_data_root, line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::expected<void, std::string> open_in_file_manager(const fs::path& dir) {
  std::error_code ec;
  // With an error code, `exists` answers false when the status can't be read, so that case also
  // tries to create the folder, and `ec` then holds the result of the creation.
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(core::io_error_text(ec));
  }
  return core::open_with_default_handler(dir);
}

std::expected<void, std::string> reveal_in_file_manager(const fs::path& file) {
  std::error_code ec;
  // A folder, a missing path and an unreadable status all give false here and share one message; a
  // symlink to a regular file passes.
  if (!fs::is_regular_file(file, ec)) return std::unexpected("文件不存在: " + core::path_display_text(file));
  return platform::show_file(file, core::open_with_default_handler);
}

std::expected<void, std::string> reveal_file_in_file_manager(const core::AppState& state, std::string_view file_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  struct Row {
    std::string project_id;
    std::optional<std::string> audio_path;
  };
  // The row is copied into owned strings, because the statement is gone once the lambda returns.
  auto row = db_call([&] {
    auto st = (*conn)->cached(kFileRowSql);
    st.bind_all(file_id);
    step_one_row(st);
    return Row{st.text(0), st.opt_text(1)};
  });
  if (!row) return std::unexpected(std::string("文件不存在。"));
  // NULL or blank paths skip straight to the project folder. Trimming serves only this test; the
  // stored text is resolved unchanged. Once a path resolves, the result of showing it is final,
  // even an error.
  if (row->audio_path && !text::trim(*row->audio_path).empty()) {
    if (auto resolved = media::resolve_stored_audio_path(state, *row->audio_path)) {
      return reveal_in_file_manager(*resolved);
    }
  }
  auto dir = project_storage_dir(state, row->project_id);
  if (!dir) return std::unexpected(dir.error());
  return open_in_file_manager(*dir);
}

std::expected<void, std::string> reveal_project_in_file_manager(const core::AppState& state,
                                                                std::string_view project_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  // Checked first because `open_in_file_manager` creates what is missing: an unknown id could
  // otherwise leave a new folder behind.
  auto exists = project_exists(**conn, project_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(std::string("项目不存在。"));
  auto dir = project_storage_dir(state, project_id);
  if (!dir) return std::unexpected(dir.error());
  return open_in_file_manager(*dir);
}

std::expected<void, std::string> open_app_data_folder(const fs::path& app_data_root) {
  return open_in_file_manager(app_data_root);
}

std::expected<std::vector<std::string>, std::string> pick_paths(const platform::DialogRequest& request,
                                                                const core::AppState* log_state) {
  auto result = platform::run_file_dialog(request);
  if (result.unavailable) warn_no_dialog(log_state, *result.unavailable);
  std::vector<std::string> texts;
  texts.reserve(result.paths.size());
  for (const auto& p : result.paths) {
    std::string s = p.string();
    // One bad path refuses the whole selection: with three files chosen and the second invalid,
    // the caller gets the error and none of the three. The repaired text is used only in the
    // message.
    if (!text::is_valid_utf8(s)) {
      return std::unexpected("所选路径含有无法识别的字符（不是有效的 UTF-8 编码），无法使用：" + text::to_valid_utf8(s) +
                             "。请在文件管理器中重命名后重试。");
    }
    texts.push_back(std::move(s));
  }
  return texts;
}

std::expected<std::optional<std::string>, std::string> pick_text_path(const core::AppState* log_state) {
  return pick_one(text_filter(), log_state);
}

std::expected<std::optional<std::string>, std::string> pick_audio_path(const core::AppState* log_state) {
  return pick_one(audio_filter(), log_state);
}

// Cancelling gives an empty vector here, not `nullopt` as in the single-file pickers.
std::expected<std::vector<std::string>, std::string> pick_audio_paths(const core::AppState* log_state) {
  return pick_paths({platform::DialogKind::kOpenFiles, "", audio_filter()}, log_state);
}

}  // namespace velto::projects
