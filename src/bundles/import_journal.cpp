/*
 * Keeps an on-disk note of a running import and clears up after one that stopped half way. begin()
 * creates and locks a lock file named after the project id, record_removals() writes the list of
 * files to delete beside it, and the destructor deletes both. At start-up settle_import_journals()
 * scans the same folder, tries each lock without waiting, and for each one it gets asks the
 * database whether the project row and the listed file rows exist. The database thus decides
 * whether an import committed; a note only says where to look.
 */
#include "bundles/import_journal.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "media/media_base.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace velto::bundles {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kRemovalsSuffix = ".removals.json";

fs::path journal_dir(const fs::path& data_root) { return data_root / "import-journal"; }

std::string errno_text(int err) { return core::io_error_text(std::error_code(err, std::system_category())); }

// The SQL takes the id as its single parameter; what counts is whether a first row comes back. An
// exception passes up to the catch around settle_one, which keeps the note.
bool row_exists(db::Connection& c, const std::string& sql, const std::string& id) {
  auto st = c.cached(sql);
  st.bind_all(id);
  return st.step();
}

// An unreadable file or text that is not an array gives an empty list, and a malformed element is
// skipped alone, so a damaged note leads to fewer deletions.
std::vector<PendingRemoval> read_removals(const fs::path& p) {
  std::vector<PendingRemoval> out;
  auto text = core::read_file_text(p);
  if (!text) return out;
  // The false turns off exceptions: bad text gives a discarded value, which the array check
  // rejects.
  const Json doc = Json::parse(*text, nullptr, false);
  if (!doc.is_array()) return out;
  for (const auto& e : doc) {
    if (!e.is_object() || !e.contains("file_id") || !e.contains("path") || !e["file_id"].is_string() ||
        !e["path"].is_string()) {
      continue;
    }
    out.push_back({e["file_id"].get<std::string>(), fs::path(e["path"].get<std::string>())});
  }
  return out;
}

// One note whose import no longer runs (its lock could be taken).
void settle_one(const core::AppState& state, db::Connection& c, const std::string& project_id,
                const fs::path& removals_file) {
  // Without a project row the folder belongs to no project and goes whole; with one it is left
  // alone and only the removals list is worked through.
  const bool committed = row_exists(c, "SELECT 1 FROM projects WHERE id = ?1", project_id);
  if (!committed) {
    if (auto base = media::media_base_dir(state)) {
      const fs::path dir = *base / "projects" / project_id;
      std::error_code ec;
      const auto removed = fs::remove_all(dir, ec);
      if (removed > 0) {
        core::append_desktop_log(state.app_data_root, "WARN bundle_import removed_partial_project_dir project_id=" +
                                                          project_id);
      }
    }
  }
  std::vector<PendingRemoval> gone;
  for (auto& r : read_removals(removals_file)) {
    // A row still there means its import never committed: the file stays.
    if (!row_exists(c, "SELECT 1 FROM files WHERE id = ?1", r.file_id)) gone.push_back(std::move(r));
  }
  remove_pending_files(gone);
}

}  // namespace

std::expected<ImportJournal, std::string> ImportJournal::begin(const core::AppState& state,
                                                               const std::string& project_id) {
  const fs::path dir = journal_dir(state.app_data_root);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  fs::path lock = dir / (project_id + std::string(kLockSuffix));
  // O_EXCL makes a second note for the same id fail instead of sharing the file. O_CLOEXEC keeps a
  // program started meanwhile from inheriting the descriptor, which could hold the lock after this
  // import has ended.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // The note's name must be on disk before the folder it guards.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // The object takes over the descriptor and must keep it open, since closing it drops the lock.
  return ImportJournal(std::move(lock), dir / (project_id + std::string(kRemovalsSuffix)), fd);
}

// The moved-from object is left with -1, so its destructor returns at once and does not delete the
// note its new owner still needs.
ImportJournal::ImportJournal(ImportJournal&& o) noexcept
    : lock_(std::move(o.lock_)), removals_(std::move(o.removals_)), fd_(std::exchange(o.fd_, -1)) {}

ImportJournal::~ImportJournal() {
  if (fd_ < 0) return;
  std::error_code ec;
  // The list goes before the lock file: a kill between the two leaves the name that the start-up
  // scan searches for, while the other order could strand a list that no scan finds.
  fs::remove(removals_, ec);
  fs::remove(lock_, ec);
  ::close(fd_);
}

std::expected<void, std::string> ImportJournal::record_removals(const std::vector<PendingRemoval>& removals) {
  if (removals.empty()) return {};
  Json list = Json::array();
  for (const auto& r : removals) list.push_back(Json{{"file_id", r.file_id}, {"path", r.path.string()}});
  if (auto w = core::write_file_atomic(removals_, to_compact(list), 0600); !w) {
    return std::unexpected(core::io_error_text(w.error()));
  }
  return {};
}

void remove_pending_files(const std::vector<PendingRemoval>& removals) {
  std::error_code ec;
  // All files go before any folder, because two entries may share a folder that is empty only when
  // both are gone. A file that is missing or cannot be deleted does not stop the rest.
  for (const auto& r : removals) fs::remove(r.path, ec);
  // A recording's folder goes too when it is left empty (never a peaks folder).
  for (const auto& r : removals) {
    const fs::path dir = r.path.parent_path();
    if (dir.filename() == "peaks") continue;
    // If a file lands here after the check, remove fails on the non-empty folder and its content
    // stays.
    if (fs::is_directory(dir, ec) && fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
  }
}

void settle_import_journals(const core::AppState& state) {
  const fs::path dir = journal_dir(state.app_data_root);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  // Collected first, because the loop below deletes from this folder and an open directory
  // iterator need not cope with that in a defined way.
  std::vector<fs::path> locks;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(kLockSuffix)) locks.push_back(e.path());
  }
  if (locks.empty()) return;
  auto conn = core::get_pooled_connection(state);
  if (!conn) return;
  for (const auto& lock : locks) {
    const std::string name = lock.filename().string();
    const std::string project_id = name.substr(0, name.size() - kLockSuffix.size());
    // The id is about to name a folder for recursive deletion, so a lock file whose name does not
    // give one plain path component is passed over.
    if (!core::is_safe_path_component(project_id)) continue;
    // No O_CREAT: if the owner has deleted its lock file since the scan, open fails and there is
    // nothing left to settle.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    // Held: that import is running in another process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    const fs::path removals = dir / (project_id + std::string(kRemovalsSuffix));
    try {
      settle_one(state, **conn, project_id, removals);
      // Reached only when settle_one returned; if it throws, the note stays and the next start-up
      // tries again.
      fs::remove(removals, ec);
      // A note being written when the import was killed leaves its
      // temporary copy (".<note>.<uuid>.tmp"); it lists nothing committed.
      const std::string tmp_head = "." + removals.filename().string() + ".";
      std::vector<fs::path> partial;
      for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if (n.starts_with(tmp_head) && n.ends_with(".tmp")) partial.push_back(e.path());
      }
      for (const auto& p : partial) fs::remove(p, ec);
      // Last, so that a stop before this point leaves the lock file for the next scan to find.
      fs::remove(lock, ec);
    } catch (const std::exception& e) {
      core::append_desktop_log(state.app_data_root,
                               std::string("WARN bundle_import settle_failed err=") + core::redact_log_text(e.what()));
    }
    ::close(fd);
  }
}

}  // namespace velto::bundles
