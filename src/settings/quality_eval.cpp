/*
 * Runs the evaluation script of a source checkout against the local ASR service and keeps three
 * reports under the data folder's "quality": last, previous and baseline. A run first checks the
 * checkout and the service, then sets the old report aside, starts the script and accepts its
 * result only if the file has changed. Reports from the script and imported ones pass the same
 * reader before they are stored. Failures come back as Chinese messages; nothing is retried beyond
 * an interrupted write.
 */
#include "settings/quality_eval.h"

#include "core/fs_util.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velto::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoSourceTree =
    "评测批量运行需在开发环境中执行（依赖仓库 scripts/eval-run.py）。安装包内请使用「导入评测报告 JSON」。";
constexpr std::string_view kAsrNotReady =
    "本机 ASR（127.0.0.1:8741）未就绪。请在「环境 → 本机 ASR」完成一键准备或重试内置侧车。";

fs::path quality_dir(const fs::path& data_root) { return data_root / "quality"; }

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Must be called right after the failing call, before another one can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Creates or truncates the file and writes all bytes.
std::error_code write_replacing(const fs::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than offered, so the loop goes on from `done` until all are out.
    // A call interrupted by a signal is simply repeated.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which could overwrite errno.
      const auto ec = last_error();
      ::close(fd);
      return ec;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return last_error();
  return {};
}

// What tells a file the script rewrote from the one it found.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const fs::path& p) {
  // stat follows links, so a link to a report is judged by its target; anything but a regular file
  // counts as no report.
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string path_text(const fs::path& p) { return text::to_valid_utf8(p.string()); }

bool had_errors(const QualityEvalReport& r) {
  for (const auto& item : r.items) {
    // An error member that is present but empty doesn't count as an error.
    if (item.error && !item.error->empty()) return true;
  }
  return false;
}

}  // namespace

fs::path last_report_path(const fs::path& data_root) { return quality_dir(data_root) / "last_eval_report.json"; }
fs::path previous_report_path(const fs::path& data_root) {
  return quality_dir(data_root) / "previous_eval_report.json";
}
fs::path baseline_report_path(const fs::path& data_root) {
  return quality_dir(data_root) / "baseline_eval_report.json";
}

// The checks go from cheap to specific: size and file type, encoding, JSON shape, schema version,
// then at least one item. A report returned from here therefore has a known schema and is not
// empty.
std::expected<QualityEvalReport, std::string> read_eval_report_file(const fs::path& path) {
  auto bytes = core::read_regular_file(path, kEvalReportMaxBytes);
  if (!bytes) return std::unexpected("读取评测报告失败: " + core::io_error_text(bytes.error()));
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string("读取评测报告失败: stream did not contain valid UTF-8"));
  auto report = parse_quality_report(*bytes);
  if (!report) return std::unexpected("评测报告 JSON 无效: " + report.error());
  if (report->schema_version != "1") {
    return std::unexpected(fmt::format("不支持的 schema_version: {}（期望 {}）", report->schema_version, "1"));
  }
  if (report->items.empty()) return std::unexpected(std::string("评测报告 items 为空"));
  return report;
}

std::expected<void, std::string> write_eval_report(const fs::path& path, const QualityEvalReport& report) {
  std::error_code ec;
  // Succeeds as well when the folder is already there.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("创建目录失败: " + core::io_error_text(ec));
  const std::string text = quality_report_file_text(report);
  if (auto err = write_replacing(path, text)) return std::unexpected("写入评测报告失败: " + core::io_error_text(err));
  return {};
}

std::expected<void, std::string> copy_report_file(const fs::path& from, const fs::path& to) {
  // Nothing to copy is a success, so callers that need the source must test for it themselves.
  if (!regular_file_at(from)) return {};
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected("复制评测报告失败: " + core::io_error_text(ec));
  return {};
}

// Returns the trimmed word, so " on " becomes "on". Case matters: "On" is refused.
std::expected<std::string, std::string> checked_hotwords_mode(std::string_view mode) {
  const auto trimmed = text::trim(mode);
  if (trimmed == "manifest" || trimmed == "on" || trimmed == "off") return std::string(trimmed);
  return std::unexpected(std::string("hotwords_mode 须为 manifest、on 或 off"));
}

std::expected<QualityEvalRunResult, std::string> run_quality_eval_blocking(const fs::path& data_root,
                                                                           const std::optional<fs::path>& repo_root,
                                                                           const std::optional<std::string>& filter_id,
                                                                           std::string_view hotwords_mode) {
  if (!repo_root) return std::unexpected(std::string(kNoSourceTree));
  const fs::path script = *repo_root / "scripts" / "eval-run.py";
  if (!regular_file_at(script)) return std::unexpected("未找到评测脚本: " + path_text(script));

  // Loopback never goes through a proxy.
  core::ProcessOptions probe;
  // With -f an HTTP error status gives a non-zero exit, just like a refused connection, and the
  // time limit keeps a hanging service from blocking the run.
  probe.argv = {"curl", "-sf", "--noproxy", "*", "--max-time", "3", std::string(kQualityAsrBase) + "/health"};
  auto probed = core::run_process(probe);
  // curl that can't be started is told apart from a service that doesn't answer.
  if (!probed) return std::unexpected("无法探测 ASR 健康状态: " + probed.error());
  if (probed->exit_code != 0) return std::unexpected(std::string(kAsrNotReady));

  const fs::path last = last_report_path(data_root);
  // The first report that exists becomes the baseline, and later runs leave it alone. This has to
  // happen before the script overwrites the last report. The copies are a convenience, so their
  // failure doesn't stop the run.
  if (regular_file_at(last) && !regular_file_at(baseline_report_path(data_root))) {
    (void)copy_report_file(last, baseline_report_path(data_root));
  }
  if (regular_file_at(last)) (void)copy_report_file(last, previous_report_path(data_root));

  // The script writes its report there; the first run finds no folder yet.
  std::error_code dir_ec;
  fs::create_directories(last.parent_path(), dir_ec);
  if (dir_ec) return std::unexpected("创建目录失败: " + core::io_error_text(dir_ec));

  const fs::path venv_python = *repo_root / "services" / "asr" / ".venv" / "bin" / "python";
  core::ProcessOptions run;
  // Prefers the checkout's own virtual environment and falls back to the python3 on the path.
  run.argv = {regular_file_at(venv_python) ? venv_python.string() : std::string("python3"),
              script.string(),
              "--output",
              last.string(),
              "--asr-base",
              std::string(kQualityAsrBase),
              "--hotwords-mode",
              std::string(hotwords_mode)};
  if (filter_id) {
    const auto trimmed = text::trim(*filter_id);
    // A blank filter is treated like none, so the script gets no empty argument.
    if (!trimmed.empty()) {
      run.argv.emplace_back("--filter-id");
      run.argv.emplace_back(trimmed);
    }
  }
  run.cwd = *repo_root;
  // A report left from an earlier run must not pass for this run's.
  const auto before = identity_of(last);
  auto ran = core::run_process(run);
  if (!ran) return std::unexpected("启动评测脚本失败: " + ran.error());
  const auto after = identity_of(last);
  // The exit code doesn't decide here: a script that ends with an error but wrote a new report
  // still has it read. With no file before and none after, the first test catches it, as two empty
  // identities would also be equal.
  if (!after || after == before) {
    return std::unexpected(fmt::format("评测未生成报告文件。exit={} stderr={} stdout={}", ran->exit_code,
                                       text::trim(text::to_valid_utf8(ran->err)),
                                       text::take_chars(text::to_valid_utf8(ran->out), 400)));
  }

  auto report = read_eval_report_file(last);
  if (!report) return std::unexpected(report.error());
  // Fills in only what the script left out; its own values win.
  if (!report->finished_at_ms) report->finished_at_ms = std::max<std::int64_t>(0, now_ms());
  if (!report->exit_code) report->exit_code = ran->exit_code;
  // Written back so that the stored file holds the filled-in members too and matches the returned
  // report.
  if (auto written = write_eval_report(last, *report); !written) return std::unexpected(written.error());
  QualityEvalRunResult result;
  // Must come before the report is moved on the next line.
  result.had_errors = had_errors(*report);
  result.report = std::move(*report);
  result.report_path = path_text(last);
  return result;
}

std::expected<std::optional<QualityEvalReport>, std::string> stored_report(const fs::path& path) {
  // An absent report is an empty value, not an error; a file that exists but can't be read or
  // parsed is an error.
  if (!regular_file_at(path)) return std::optional<QualityEvalReport>();
  auto report = read_eval_report_file(path);
  if (!report) return std::unexpected(report.error());
  return std::optional(std::move(*report));
}

std::expected<QualityEvalReport, std::string> import_eval_report(const fs::path& data_root, const fs::path& chosen) {
  // Read and checked before anything is written, so a bad file leaves the last report as it was.
  // The import replaces the last report only; previous and baseline stay.
  auto report = read_eval_report_file(chosen);
  if (!report) return std::unexpected(report.error());
  if (auto written = write_eval_report(last_report_path(data_root), *report); !written) {
    return std::unexpected(written.error());
  }
  return report;
}

std::expected<void, std::string> set_baseline_from_last(const fs::path& data_root) {
  const fs::path last = last_report_path(data_root);
  // Needed because copy_report_file would report success for a missing source, and the user would
  // believe a baseline had been set.
  if (!regular_file_at(last)) return std::unexpected(std::string("尚无最近一次评测报告，请先运行评测。"));
  return copy_report_file(last, baseline_report_path(data_root));
}

}  // namespace velto::settings
