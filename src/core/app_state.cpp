#include "core/app_state.h"

#include "core/desktop_log.h"
#include "core/schema.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace velto::core {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> shell_app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::unexpected(std::string("unknown path: HOME is not set"));
    base = fs::path(home) / ".local" / "share";
  }
  return base / kAppIdentifier;
}

fs::path resolve_app_data_root(fs::path base) {
  const fs::path nested = base / kAppIdentifier;
  std::error_code ec;
  // Usually there is no such folder: one look-up instead of four.
  if (!fs::is_directory(nested, ec)) return base;
  if (fs::is_regular_file(nested / "velto.sqlite3", ec)) return nested;
  for (const char* d : {"models", "logs", "projects"}) {
    if (fs::is_directory(nested / d, ec)) return nested;
  }
  return base;
}

void init_pooled_connection(db::Connection& c) {
  c.exec("PRAGMA foreign_keys = ON");
  c.exec("PRAGMA journal_mode = WAL");
  c.busy_timeout_ms(5000);
}

namespace {

// An exclusive lock on a file, held while it lives; nothing when the file
// cannot be opened (the migration then runs unguarded).
class MigrationLock {
 public:
  explicit MigrationLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~MigrationLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  MigrationLock(const MigrationLock&) = delete;
  MigrationLock& operator=(const MigrationLock&) = delete;

 private:
  int fd_ = -1;
};

// The database opened for use: checked, migrated when it is not current,
// and whether the import back-fill is due.
struct CheckedDatabase {
  std::unique_ptr<db::Connection> conn;
  bool backfill_due = false;
};

std::expected<CheckedDatabase, std::string> open_checked(const fs::path& root, const fs::path& db_path,
                                                         const OpenDatabaseHooks& hooks) {
  CheckedDatabase out;
  try {
    out.conn = std::make_unique<db::Connection>(db::Connection::open(db_path));
    auto& conn = out.conn;
    conn->busy_timeout_ms(5000);
    // A database already in the current layout (every start but the first
    // after an update) is only read; otherwise the migration runs.
    if (!schema_is_current(*conn)) {
      // Two processes starting at once (a second launch, a helper command)
      // must not both add the same column: migrations run one process at a
      // time, each step looking again at what is there once the lock is
      // held. A lock file of its own, since closing any other descriptor of
      // the database file would drop SQLite's own locks on it.
      MigrationLock lock(db_path.string() + ".migrate-lock");
      // The pool runs the database in WAL mode anyway; switching before the
      // migrations makes each of their statements one sync of the log
      // instead of several of a rollback journal (a fresh database runs
      // dozens). Under the lock: the switch does not wait for other starts.
      conn->exec("PRAGMA journal_mode = WAL");
      MigrationEnv env{db_path, [&root](std::string_view line) { append_desktop_log(root, line); }};
      migrate_database(*conn, env);
    }
    out.backfill_due = hooks.backfill && (!hooks.backfill_due || hooks.backfill_due(*conn));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return out;
}

// What follows the opening: the back-fill, the asset scope, the log lines.
void after_open(const AppState& state, const OpenDatabaseHooks& hooks, bool backfill_due) {
  const fs::path& root = state.app_data_root;
  if (backfill_due) {
    std::thread([state, f = hooks.backfill] {
      try {
        f(state);
      } catch (...) {
      }
    }).detach();
  }
  if (hooks.allow_stored_audio) {
    if (auto r = hooks.allow_stored_audio(state); !r) {
      append_desktop_log(root, "WARN asset_scope_failed: " + r.error());
    }
  }
  append_desktop_log(root, "INFO database_ready");
  append_desktop_log(root, "INFO parity project: app_data_root=present db_path=present root=" +
                               path_display_text(root) + " db=" + path_display_text(state.db_path));
}

db::PoolOptions pool_options(const OpenDatabaseHooks& hooks) {
  db::PoolOptions options;
  options.background_checkpoint_pages = 1000;  // SQLite's own threshold, off the commit path
  if (!hooks.whole_pool_up_front) options.opened_up_front = 1;
  if (hooks.deferred) options.opened_up_front = 0;
  return options;
}

}  // namespace

std::expected<void, std::string> DeferredOpen::ensure() {
  std::call_once(once_, [this] { result_ = open_(); });
  return result_;
}

std::expected<AppState, std::string> open_database(const fs::path& shell_dir, const OpenDatabaseHooks& hooks) {
  const fs::path root = resolve_app_data_root(shell_dir);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(ec.message());
  if (!fs::is_directory(root, ec)) return std::unexpected(std::string("File exists (os error 17)"));
  const fs::path db_path = root / "velto.sqlite3";
  if (hooks.deferred) {
    auto pool = db::Pool::open(db_path, init_pooled_connection, pool_options(hooks));
    if (!pool) return std::unexpected(pool.error());
    AppState state{root, db_path, *pool, nullptr};
    // The opening works on a copy without the deferral: what it runs once the
    // pool holds the checked connection (the asset scope) takes from the pool.
    state.deferred_open = std::make_shared<DeferredOpen>([state, hooks]() -> std::expected<void, std::string> {
      auto fail = [&hooks](std::string error) -> std::expected<void, std::string> {
        if (hooks.deferred_failure) hooks.deferred_failure(error);
        return std::unexpected(std::move(error));
      };
      auto checked = open_checked(state.app_data_root, state.db_path, hooks);
      if (!checked) return fail(checked.error());
      if (auto r = state.pool->adopt(std::move(checked->conn)); !r) return fail(r.error());
      after_open(state, hooks, checked->backfill_due);
      return {};
    });
    return state;
  }
  auto checked = open_checked(root, db_path, hooks);
  if (!checked) return std::unexpected(checked.error());
  // The start-up connection is the pool's first.
  auto pool = db::Pool::open(db_path, init_pooled_connection, pool_options(hooks), std::move(checked->conn));
  if (!pool) return std::unexpected(pool.error());
  AppState state{root, db_path, *pool, nullptr};
  after_open(state, hooks, checked->backfill_due);
  return state;
}

std::expected<void, std::string> ensure_database(const AppState& state) {
  if (!state.deferred_open) return {};
  return state.deferred_open->ensure();
}

std::expected<db::PooledConnection, std::string> get_pooled_connection(const AppState& state) {
  if (!state.pool) return std::unexpected(std::string("timed out waiting for connection"));
  if (auto r = ensure_database(state); !r) return std::unexpected(r.error());
  return state.pool->get();
}

std::string display_path_string(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.size() >= 8 && t.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(t.substr(8));
  if (t.size() >= 4 && t.starts_with("\\\\?\\")) return std::string(t.substr(4));
  return std::string(t);
}

std::string path_display_text(const fs::path& p) {
  return display_path_string(text::to_valid_utf8(p.string()));
}

}  // namespace velto::core
