/*
 * Reads the whole correction memory, turns each row into one line and writes the lines straight to
 * a newly created file. Because the read comes first, a database error leaves no file behind.
 */
#include "settings/correction_export.h"

#include "core/fs_util.h"
#include "core/json.h"
#include "core/text.h"
#include "lexicon/correction_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velto::settings {

namespace {

std::string length_mark(std::string_view s) { return "[len:" + std::to_string(text::char_count(s)) + "]"; }

// Reads errno, so it has to run before another call can change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// A write may take only part of the data: if 4 of 10 bytes go out, the next round sends the other
// 6. An interrupted call is repeated.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string correction_memory_jsonl_line(const lexicon::CorrectionMemoryEntryRow& row, bool redact_text) {
  OJson j;
  j["accepted_as_rule"] = row.accepted_as_rule;
  j["hit_count"] = row.hit_count;
  j["is_stable"] = row.is_stable;
  j["redacted"] = redact_text;
  // When redacting, a text counted as 12 characters becomes "[len:12]"; the counts and the time
  // stay readable.
  j["right"] = redact_text ? length_mark(row.right) : row.right;
  j["updated_at_ms"] = row.updated_at_ms;
  j["wrong"] = redact_text ? length_mark(row.wrong) : row.wrong;
  return to_compact(j);
}

std::expected<void, std::string> export_correction_memory_jsonl(db::Connection& c, const std::filesystem::path& target,
                                                                bool redact_text) {
  auto rows = lexicon::correction_memory_list(c);
  if (!rows) return std::unexpected(rows.error());
  // Created exclusively: a file that appeared since the dialog is never replaced.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return std::unexpected(std::string(kJsonlTargetExists));
    return std::unexpected("创建导出文件失败: " + core::io_error_text(last_error()));
  }
  for (const auto& row : *rows) {
    std::string line = correction_memory_jsonl_line(row, redact_text);
    line += '\n';
    if (!write_all(fd, line)) {
      // Saved before the close, which may overwrite errno.
      const auto ec = last_error();
      ::close(fd);
      return std::unexpected("写入 JSONL 失败: " + core::io_error_text(ec));
    }
  }
  // Closing can still report a delayed write error, so success waits for it.
  if (::close(fd) != 0) return std::unexpected("写入 JSONL 失败: " + core::io_error_text(last_error()));
  return {};
}

}  // namespace velto::settings
