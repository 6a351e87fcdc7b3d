/*
 * Gathers build data, runtime and supervisor state, database counts, log tails and the last
 * timeline into one zip. write_diagnostic_bundle drives the work: it reserves a part file beside
 * the target, has the helpers build the entries, passes them through one masking lambda and
 * assembles the archive in memory. The finished archive is then written to the part file and
 * renamed onto the target, so an earlier failure leaves an existing target as it was. Cleanup
 * removes the temporary files on the way out. start_automation_diagnostic_zip_task runs the same
 * path on a background thread.
 */
#include "settings/diagnostic_bundle.h"

#include "core/build_info.h"
#include "core/desktop_log.h"
#include "core/executors.h"
#include "core/fs_util.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/uuid.h"
#include "export/zip_memory.h"
#include "settings/diagnostic_db.h"
#include "settings/diagnostic_redact.h"
#include "transcribe/timeline_file.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace velto::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNone = "(none)";
constexpr std::string_view kUnknown = "(unknown)";

// Fixed text, so it lists the optional entries even when a bundle lacks them; the readme entries
// tell what was really included. A new entry in write_diagnostic_bundle needs its line here by
// hand.
constexpr std::string_view kContents =
    "Files in this zip:\n"
    "- build-info.txt - version, OS, identifier, app_data_root, db_path\n"
    "- environment.txt - release parity environment profile\n"
    "- local-runtime.txt - manifest source/status, runtime source, current/previous version, verify/install "
    "context, live installer progress\n"
    "- asr-setup.txt - hub model pref, supervisor snapshot, prepare/LRC artifact phases, bundled launch report, "
    "loopback port probe\n"
    "- prepare-job.json - optional loopback /v1/models/prepare-status snapshot\n"
    "- project-summary.txt - schema/project/file/segment/peaks counts (no transcript text)\n"
    "- database-readme.txt - whether velto.sqlite3 is embedded\n"
    "- velto.sqlite3 - optional sanitized copy (segment text and names redacted)\n"
    "- recent_edit_log.tsv - last 500 edit_log rows (detail redacted)\n"
    "- logs/*.log - tail of each .log file (secrets/transcript snippets redacted)\n"
    "- logs-readme.txt - which log tails were included\n"
    "- parity-log.txt - filtered parity/WARN/ERROR lines from desktop.log\n"
    "- transcribe_timeline.json - optional last transcribe task timeline (TRN-DIAG)\n"
    "- transcribe-timeline-readme.txt - whether timeline JSON is embedded\n"
    "- redactions.txt - privacy and redaction contract\n";

constexpr std::string_view kRedactions =
    "Diagnostic bundle redaction contract:\n"
    "- audio/video files are not included\n"
    "- segment text and project names in the embedded SQLite copy are redacted\n"
    "- edit_log detail cells are redacted\n"
    "- log tails are passed through the diagnostic redactor\n"
    "- local tokens and secrets must not be included; if a future field can contain secrets, redact before adding "
    "it\n";

// Returns a view into the optional, not a copy, so the optional has to live until the text has
// been formatted.
std::string_view or_text(const std::optional<std::string>& v, std::string_view absent) {
  return v ? std::string_view(*v) : absent;
}
std::string_view yes_no(bool b) { return b ? "true" : "false"; }
std::error_code last_error() { return {errno, std::generic_category()}; }

// The switch has no default, which lets the compiler warn when a new phase lacks a name. The
// return after it covers a value outside the enumeration.
std::string_view phase_variant(asr::SupervisorPhase p) {
  switch (p) {
    case asr::SupervisorPhase::kIdle: return "Idle";
    case asr::SupervisorPhase::kUnmanaged: return "Unmanaged";
    case asr::SupervisorPhase::kProbing: return "Probing";
    case asr::SupervisorPhase::kStopping: return "Stopping";
    case asr::SupervisorPhase::kSpawning: return "Spawning";
    case asr::SupervisorPhase::kWarming: return "Warming";
    case asr::SupervisorPhase::kReady: return "Ready";
    case asr::SupervisorPhase::kDegraded: return "Degraded";
    case asr::SupervisorPhase::kStopped: return "Stopped";
  }
  return "Idle";
}

class Bundle {
 public:
  // Entries get a value-initialized timestamp instead of the clock's, so the times in the archive
  // say nothing about when the bundle was made.
  std::expected<void, std::string> add(std::string_view name, std::string data) {
    return zip_.add(name, std::move(data), ZIP_CM_DEFLATE, exporter::DosTime{});
  }
  std::expected<std::string, std::string> finish() { return zip_.finish(); }

 private:
  exporter::MemoryZipWriter zip_;
};

std::string build_info_text(const core::AppBuildInfo& info) {
  return fmt::format(
      "velto-desktop {}\ncopyright: {}\nplatform: {} {}\nidentifier: {}\nshell_profile: {}\nasr_shell_managed: {}\n"
      "bundled_sidecar_build: {}\napp_data_root: {}\ndb_path: {}\n",
      info.version, core::kCopyrightNotice, info.platform_os, info.platform_arch, info.identifier,
      info.shell_profile, yes_no(info.asr_shell_managed), or_text(info.bundled_sidecar_build, kNone),
      or_text(info.app_data_root, kUnknown), or_text(info.db_path, kUnknown));
}

std::string environment_text(const core::AppBuildInfo& info) {
  return fmt::format(
      "shell_profile: {}\nplatform: {} {}\nasr_shell_managed: {}\nbundled_sidecar_build: {}\napp_data_root: {}\n"
      "db_path: {}\n",
      info.shell_profile, info.platform_os, info.platform_arch, yes_no(info.asr_shell_managed),
      or_text(info.bundled_sidecar_build, kNone), or_text(info.app_data_root, kUnknown),
      or_text(info.db_path, kUnknown));
}

std::string local_runtime_text(const DiagnosticSources& src, const fs::path& data_root) {
  const ManifestStatusView manifest = src.manifest_status();
  const runtime::LocalRuntimeInstalledInfo installed = src.inspect_install(data_root);
  const runtime::LocalRuntimeInstallProgress job = src.runtime_job();
  // A corrupt install still counts as "app_data", since that is where the broken runtime lies. For
  // other states the bundled companion decides: "bundled" when it is available, else "missing".
  std::string_view runtime_source = "app_data";
  if (installed.status != "installed" && installed.status != "corrupt") {
    runtime_source = src.bundled_sidecar_available() ? "bundled" : "missing";
  }
  return fmt::format(
      "manifest_source: {}\nmanifest_status: {}\nmanifest_issue: {}\nmanifest_signature_key_id: {}\n"
      "available_version: {}\nruntime_source: {}\ncurrent_version: {}\nprevious_version: {}\n"
      "last_verify_error: {}\nlast_install_phase: {}\ninstall_progress_phase: {}\ninstall_progress_version: {}\n"
      "install_progress_error: {}\n",
      or_text(manifest.manifest_source, "(missing)"), manifest.manifest_status, or_text(manifest.manifest_issue, kNone),
      or_text(manifest.manifest_signature_key_id, kNone), or_text(manifest.available_version, kNone), runtime_source,
      or_text(installed.version, kNone), or_text(installed.previous_version, kNone),
      or_text(installed.last_verify_error, kNone), or_text(installed.last_install_phase, kNone), job.phase,
      or_text(job.version, kNone), or_text(job.error, kNone));
}

struct AsrSetup {
  std::string text;
  std::optional<Json> prepare_status;
};

AsrSetup asr_setup(const DiagnosticSources& src, const fs::path& data_root) {
  const auto hub_model = src.hub_model_pref(data_root);
  // The report may be absent. Then both launch flags print as false and the detail as "(none)",
  // the same as for a launch that was not attempted and left no detail.
  const auto launch = src.launch_report();
  const PortStatusView port = src.port_status();
  // Without a registered supervisor state a fresh snapshot stands in, so the entry keeps its full
  // set of lines.
  const asr::AsrSupervisorSnapshot snapshot = src.supervisor_snapshot().value_or(asr::AsrSupervisorSnapshot::fresh());
  // The prepare query works on a copy. The prepare and LRC lines below come from that copy, while
  // session, phase, generation and warmup come from the snapshot as it was taken.
  asr::AsrSupervisorSnapshot updated = snapshot;
  src.prepare_status_snapshot(updated);
  AsrSetup out;
  out.prepare_status = src.prepare_status();
  out.text = fmt::format(
      "hub_model_pref: {}\nruntime_session_id: {}\nsupervisor_phase: {}\nlaunch_generation: {}\n"
      "warmup_completed: {}\nprepare_phase: {}\nprepare_job_id: {}\nlrc_install_phase: {}\n"
      "bundled_launch_attempted: {}\nbundled_launch_success: {}\nbundled_launch_detail: {}\nasr_port_status: {}\n"
      "asr_port_detail: {}\n",
      or_text(hub_model, kNone), snapshot.runtime_session_id, phase_variant(snapshot.phase),
      snapshot.launch_generation, yes_no(snapshot.warmup_completed), or_text(updated.prepare_phase, kNone),
      or_text(updated.prepare_job_id, kNone), or_text(updated.lrc_install_phase, kNone),
      yes_no(launch && launch->attempted), yes_no(launch && launch->success),
      launch ? or_text(launch->detail, kNone) : kNone, port.status, or_text(port.detail, kNone));
  return out;
}

// Secrets and URL credentials masked in a JSON document taken in whole.
template <class J>
std::string masked_json(const J& value) {
  // Masks the finished text instead of walking the document, so nested values are covered too.
  return mask_urls_in_text(core::redact_log_text(to_indented(value)));
}

std::string db_error_text(const std::exception& e) { return e.what(); }

// Turns a failure into the value itself, so one missing table yields "error:..." on its own line
// and the other counts still appear in the summary.
std::string count_query(db::Connection& c, const char* sql) {
  try {
    auto st = c.prepare(sql);
    if (!st.step()) return "error:Query returned no rows";
    return std::to_string(st.integer(0));
  } catch (const std::exception& e) {
    return "error:" + db_error_text(e);
  }
}

// "id\tproject_id\tat_ms\tkind\tdetail" and the newest 500 rows.
std::expected<std::string, std::string> recent_edit_log_tsv(db::Connection& c) {
  try {
    // Descending ids put the newest rows first, and the limit then drops the oldest ones.
    auto st = c.prepare("SELECT id, project_id, at_ms, kind, detail FROM edit_log ORDER BY id DESC LIMIT 500");
    std::string out = "id\tproject_id\tat_ms\tkind\tdetail\n";
    while (st.step()) {
      const auto id = st.integer(0);
      std::string project_id = st.text(1);
      const auto at_ms = st.integer(2);
      std::string kind = st.text(3);
      std::string detail = edit_log_detail_cell(st.text_view(4));
      // Tabs separate the columns and line feeds the rows, so a detail holding either would shift
      // the table: "a", tab, "b" becomes "a b".
      for (char& ch : detail) {
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
      }
      out += fmt::format("{}\t{}\t{}\t{}\t{}\n", id, project_id, at_ms, kind, detail);
    }
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(db_error_text(e));
  }
}

// The case does not matter: "desktop.LOG" is accepted, "desktop.log.1" is not because its
// extension is ".1", and a file named just ".log" has no extension at all.
bool is_log_name(const fs::path& name) {
  const std::string ext = name.extension().string();
  return ext.size() == 4 && text::ascii_iequals(ext, ".log");
}

struct LogTails {
  std::vector<std::pair<std::string, std::string>> entries;  // name, redacted tail
  std::string readme;
};

// Problems end up in the readme or are passed over, so one unreadable log does not cost the bundle
// its other logs. The readme is built in the same loop as the entries and so matches them.
LogTails log_tails(const fs::path& data_root) {
  LogTails out;
  out.readme = "Tails are UTF-8 text, up to 256KiB each (first line may be trimmed if mid-file cut).\n";
  const fs::path logs = data_root / "logs";
  std::error_code ec;
  if (!fs::is_directory(logs, ec)) {
    out.readme += "logs/ directory does not exist yet.\n";
    return out;
  }
  fs::directory_iterator it(logs, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    const std::string raw_name = entry.filename().string();
    const bool unicode_name = text::is_valid_utf8(raw_name);
    std::error_code sec;
    // Takes the status of the entry itself, because a followed link could pull a file from outside
    // the logs folder into the bundle.
    const auto st = fs::symlink_status(entry, sec);
    if (sec) continue;
    if (st.type() == fs::file_type::symlink) {
      out.readme += fmt::format("skip symlink: {}\n", unicode_name ? raw_name : std::string("?"));
      continue;
    }
    // Folders, and anything but a plain file (a pipe would block the read).
    if (st.type() != fs::file_type::regular || !is_log_name(entry.filename())) continue;
    // Bytes that are not valid UTF-8 are kept out of both the zip entry name and the readme.
    const std::string name = unicode_name ? raw_name : std::string("unknown.log");
    auto tail = read_log_tail(entry);
    if (!tail) {
      out.readme += fmt::format("skip {}: {}\n", name, core::io_error_text(tail.error()));
      continue;
    }
    out.entries.emplace_back(name, redact_diagnostic_text(*tail));
    out.readme += fmt::format("included tail: {}\n", name);
  }
  return out;
}

// Picks lines from the tail of desktop.log, so older matches beyond that tail are missing.
// Redaction runs before the split, on the whole tail, and the filter therefore sees the masked
// lines.
std::string parity_log(const fs::path& data_root) {
  auto tail = read_log_tail(data_root / "logs" / "desktop.log");
  if (!tail) return "desktop.log not found or unreadable\n";
  const std::string redacted = redact_diagnostic_text(*tail);
  std::string out;
  std::size_t start = 0;
  while (start < redacted.size()) {
    std::size_t nl = redacted.find('\n', start);
    if (nl == std::string::npos) nl = redacted.size();
    std::string_view line(redacted.data() + start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The level words need a tab before and a space after, so "WARN" inside a message does not
    // match by itself. The lines that start_automation_diagnostic_zip_task logs match through
    // "parity ".
    if (line.find("parity ") != std::string_view::npos || line.find("\tWARN ") != std::string_view::npos ||
        line.find("\tERROR ") != std::string_view::npos) {
      out += line;
      out += '\n';
    }
    // Steps over the line feed. For a last line without one, this lands past the end and stops the
    // loop.
    start = nl + 1;
  }
  return out.empty() ? std::string("no parity/WARN/ERROR lines in desktop.log tail\n") : out;
}

// The partial file: created fresh under a unique name, so a concurrent
// bundle or a file of that name is never truncated.
struct PartFile {
  fs::path path;
  int fd = -1;
};

// Opened with a mode rather than made by mkstemp and widened afterwards, so
// the user's umask still decides who may read the bundle.
std::expected<PartFile, std::string> create_part_file(const fs::path& target) {
  // The part file lies in the target's own folder, which keeps the later rename within one
  // directory. For "report.zip" the name is "report.zip.part." plus six characters of a fresh
  // UUID.
  const std::string stem = diagnostic_part_stem(target).string() + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + new_uuid_v4().substr(0, 6);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return PartFile{name, fd};
    // Only a name already taken is worth another try. A missing folder or a denied permission
    // would fail the same way with the next name.
    if (errno != EEXIST) break;
  }
  return std::unexpected("创建 zip 失败: " + core::io_error_text(last_error()));
}

// Writes all the data and closes the file, so the descriptor cannot be used afterwards. When a
// write fails it stays open and Cleanup closes it.
std::expected<void, std::string> write_part(PartFile& part, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(part.fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::io_error_text(last_error()));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  const int rc = ::close(part.fd);
  // Cleared before the result is checked: even after a failed close, Cleanup must not close the
  // same number again, as it may by then belong to another file.
  part.fd = -1;
  if (rc != 0) return std::unexpected(core::io_error_text(last_error()));
  return {};
}

// Declared after the objects it points to, so it is destroyed before them. It holds a pointer to
// the optional copy, not the copy itself, because it is set up while that optional is still empty
// and has to see a copy assigned later.
struct Cleanup {
  PartFile* part = nullptr;
  std::optional<SanitizedDbCopy>* copy = nullptr;
  bool keep_part = false;
  ~Cleanup() {
    if (part != nullptr) {
      if (part->fd >= 0) ::close(part->fd);
      if (!keep_part) ::unlink(part->path.c_str());
    }
    if (copy != nullptr && copy->has_value()) remove_sanitized_copy(**copy);
  }
};

}  // namespace

// Replaces the last extension: "report.zip" and "report" both give "report.zip.part".
fs::path diagnostic_part_stem(const fs::path& target) {
  fs::path p = target;
  p.replace_extension("zip.part");
  return p;
}

// Returns the end of a file as valid UTF-8, at most kLogTailBytes read from disk. The length is
// taken once at the start, so lines appended during the read are left out.
std::expected<std::string, std::error_code> read_log_tail(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  const bool cut = length > kLogTailBytes;
  const std::size_t want = cut ? kLogTailBytes : static_cast<std::size_t>(length);
  // With a limit of 100 bytes, a file of 250 would be read from offset 150, while a file of
  // exactly 100 is read whole and not treated as cut.
  const off_t offset = cut ? static_cast<off_t>(length - kLogTailBytes) : 0;
  std::string bytes(want, '\0');
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, bytes.data() + got, want - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Reaching the end early means the file became shorter meanwhile. For a cut read the offset no
  // longer marks the tail, so that is an error; for a whole read the bytes received are still the
  // file's content.
  if (got < want) {
    if (cut) return std::unexpected(std::make_error_code(std::errc::io_error));
    bytes.resize(got);  // the file shrank since its length was read
  }
  std::string text = text::to_valid_utf8(bytes);
  // A cut read usually begins in the middle of a line, so everything up to the first line feed
  // goes. A tail without a line feed is kept as it is.
  if (cut) {
    const auto nl = text.find('\n');
    if (nl != std::string::npos) text.erase(0, nl + 1);
  }
  return text;
}

// Walks the project folders with an explicit stack instead of recursion. Folders that cannot be
// opened are passed over, so the number can be lower than what is on disk.
std::string count_peak_dat_files(const fs::path& data_root) {
  const fs::path projects = data_root / "projects";
  std::error_code ec;
  if (!fs::is_directory(projects, ec)) return "0";
  std::size_t count = 0;
  std::vector<fs::path> stack{projects};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code sec;
      const auto st = fs::symlink_status(it->path(), sec);
      // Links are not followed, so a link back to a parent folder cannot make the walk endless.
      if (sec || st.type() == fs::file_type::symlink) continue;
      if (st.type() == fs::file_type::directory) {
        stack.push_back(it->path());
      } else if (it->path().extension() == ".dat") {
        // The cap bounds the work in a huge data root: if it were 3, two files would give "2" and
        // the third would end the walk with ">=3".
        if (++count >= kPeakCountCap) return fmt::format(">={}", kPeakCountCap);
      }
    }
  }
  return std::to_string(count);
}

// Reads the database at db_path directly, not the sanitized copy, and reports numbers and error
// texts only. A database that does not open still yields the peak count.
std::string diagnostic_db_summary(const fs::path& db_path, const fs::path& data_root) {
  db::Connection c;
  try {
    c = db::Connection::open_read_only(db_path);
  } catch (const std::exception& e) {
    return fmt::format("db_open: error:{}\npeak_dat_files: {}\n", e.what(), count_peak_dat_files(data_root));
  }
  // The timeout merely lets the queries wait out another connection's lock, so failing to set it
  // does not stop the summary.
  try {
    c.busy_timeout_ms(5000);
  } catch (const std::exception&) {
  }
  const std::string version = count_query(c, "PRAGMA user_version");
  const std::string projects = count_query(c, "SELECT COUNT(*) FROM projects");
  const std::string files = count_query(c, "SELECT COUNT(*) FROM files");
  const std::string segments = count_query(c, "SELECT COUNT(*) FROM segments");
  const std::string edits = count_query(c, "SELECT COUNT(*) FROM edit_log");
  return fmt::format(
      "db_open: ok\nschema_user_version: {}\nprojects: {}\nfiles: {}\nsegments: {}\nedit_log_rows: {}\n"
      "peak_dat_files: {}\n",
      version, projects, files, segments, edits, count_peak_dat_files(data_root));
}

std::expected<void, std::string> write_diagnostic_bundle(const DiagnosticSources& sources, const fs::path& data_root,
                                                         const fs::path& db_path, const fs::path& target) {
  // Comes before any gathering, so a target folder that cannot be written to fails at once.
  auto part = create_part_file(target);
  if (!part) return std::unexpected(part.error());
  std::optional<SanitizedDbCopy> copy;
  Cleanup cleanup{&*part, &copy};
  Bundle zip;
  // Every text entry loses the secrets the application holds, wherever they
  // occur (a log line from before a service's echo was masked, say); the
  // database copy is binary and holds none.
  const std::vector<std::string> secrets = sources.secrets ? sources.secrets(data_root) : std::vector<std::string>{};
  auto add = [&zip, &secrets](std::string_view name, std::string data) {
    if (name != "velto.sqlite3") data = core::mask_request_secrets(std::move(data), secrets);
    return zip.add(name, std::move(data));
  };

  const auto info = core::build_app_build_info(data_root, db_path);
  if (auto r = add("build-info.txt", mask_urls_in_text(build_info_text(info))); !r) return r;
  if (auto r = add("environment.txt", mask_urls_in_text(environment_text(info))); !r) return r;
  if (auto r = add("local-runtime.txt", mask_urls_in_text(local_runtime_text(sources, data_root))); !r) return r;
  AsrSetup setup = asr_setup(sources, data_root);
  if (auto r = add("asr-setup.txt", mask_urls_in_text(setup.text)); !r) return r;
  if (setup.prepare_status) {
    if (auto r = add("prepare-job.json", masked_json(*setup.prepare_status)); !r) return r;
  }
  if (auto r = add("project-summary.txt", diagnostic_db_summary(db_path, data_root)); !r) return r;

  // A database that is absent, too large or impossible to sanitize does not fail the bundle; the
  // readme states the reason instead. A size equal to the limit is still accepted.
  std::string db_note;
  std::error_code ec;
  const auto size = fs::file_size(db_path, ec);
  if (ec) {
    db_note = "db file not found or unreadable\n";
  } else if (size > kDiagnosticDbMaxBytes) {
    db_note = fmt::format("skipped velto.sqlite3 (size {} > {})\n", size, kDiagnosticDbMaxBytes);
  } else if (auto made = sanitize_diagnostic_db_copy(db_path); !made) {
    db_note = fmt::format("skipped velto.sqlite3 (sanitize failed: {})\n", made.error());
  } else {
    copy = std::move(*made);
    db_note = fmt::format("included velto.sqlite3 ({} bytes, transcript redacted)\n", size);
  }
  if (auto r = add("database-readme.txt", db_note); !r) return r;
  if (copy) {
    auto bytes = core::read_file_text(copy->file);
    // The readme added above already says the copy is included, so failing to read it back ends
    // the bundle instead of contradicting that entry.
    if (!bytes) return std::unexpected(core::io_error_text(bytes.error()));
    if (auto r = add("velto.sqlite3", std::move(*bytes)); !r) return r;
  }

  {
    // Every failure in this block becomes a note in its own readme entry; only failing to add that
    // note ends the bundle.
    std::optional<std::string> edit_log_problem;
    try {
      // Prefers the sanitized copy and falls back to the live database when there is none. The
      // detail cells go through edit_log_detail_cell either way.
      auto c = db::Connection::open_read_only(copy ? copy->file : db_path);
      try {
        c.busy_timeout_ms(5000);
      } catch (const std::exception&) {
      }
      auto tsv = recent_edit_log_tsv(c);
      if (!tsv) {
        edit_log_problem = fmt::format("could not export edit_log: {}\n", tsv.error());
      } else if (auto r = add("recent_edit_log.tsv", std::move(*tsv)); !r) {
        edit_log_problem = fmt::format("could not export edit_log: {}\n", r.error());
      }
    } catch (const std::exception& e) {
      edit_log_problem = fmt::format("could not open db read-only for edit_log: {}\n", e.what());
    }
    if (edit_log_problem) {
      if (auto r = add("recent_edit_log-readme.txt", *edit_log_problem); !r) return r;
    }
  }

  LogTails tails = log_tails(data_root);
  for (auto& [name, tail] : tails.entries) {
    if (auto r = add("logs/" + name, std::move(tail)); !r) return r;
  }
  if (auto r = add("logs-readme.txt", std::move(tails.readme)); !r) return r;
  if (auto r = add("parity-log.txt", parity_log(data_root)); !r) return r;

  if (auto timeline = transcribe::get_last_transcribe_timeline(data_root)) {
    if (auto r = add("transcribe_timeline.json", masked_json(speech::to_json(*timeline))); !r) return r;
    if (auto r = add("transcribe-timeline-readme.txt",
                     "included transcribe_timeline.json (last transcribe task timeline)\n");
        !r) {
      return r;
    }
  } else if (auto r = add("transcribe-timeline-readme.txt",
                          "skipped transcribe_timeline.json (no last transcribe timeline on disk)\n");
             !r) {
    return r;
  }
  if (auto r = add("diagnostic-contents.txt", std::string(kContents)); !r) return r;
  if (auto r = add("redactions.txt", std::string(kRedactions)); !r) return r;

  // The archive is complete in memory before the first byte reaches the part file, so the memory
  // needed grows with the database copy and the logs.
  auto bytes = zip.finish();
  if (!bytes) return std::unexpected(bytes.error());
  if (auto r = write_part(*part, *bytes); !r) return r;
  // The rename replaces an existing target in one step: a reader sees the old file or the whole
  // new one. write_part has closed the file by now, so late write errors have already surfaced.
  if (::rename(part->path.c_str(), target.c_str()) != 0) {
    return std::unexpected("无法将诊断包移动到目标路径: " + core::io_error_text(last_error()));
  }
  // Set only after the rename. The part name is free again from then on, and an unlink could hit a
  // file that someone else has created under it.
  cleanup.keep_part = true;
  return {};
}

void start_automation_diagnostic_zip_task(DiagnosticSources sources, fs::path data_root, fs::path db_path,
                                          fs::path target, std::chrono::milliseconds delay) {
  // The thread is detached, so it owns its arguments and nobody waits for it or gets its result.
  // Whatever the source callbacks refer to must live as long as the thread runs.
  std::thread([sources = std::move(sources), data_root = std::move(data_root), db_path = std::move(db_path),
               target = std::move(target), delay] {
    core::set_current_thread_name("diag-startup");
    std::this_thread::sleep_for(delay);
    std::string line;
    // An exception leaving a thread function would terminate the program, so both handlers turn it
    // into a log line.
    try {
      auto written = write_diagnostic_bundle(sources, data_root, db_path, target);
      line = written ? "INFO parity startup: automation_diagnostic_zip=ok path=" + target.string()
                     : "WARN parity startup: automation_diagnostic_zip=failed err=" +
                           text::flatten_line_breaks(written.error());
    } catch (const std::exception& e) {
      line = std::string("WARN parity startup: automation_diagnostic_zip=failed err=diagnostic task join failed: ") +
             text::flatten_line_breaks(e.what());
    } catch (...) {
      line = "WARN parity startup: automation_diagnostic_zip=failed err=diagnostic task join failed: unknown failure";
    }
    // The one place where the outcome is reported. It is written after the bundle is finished, so
    // this line can show up only in the parity log of a later bundle.
    core::append_desktop_log(data_root, line);
  }).detach();
}

}  // namespace velto::settings
