#pragma once
// The application's data: where it lives and the shared connection pool.
// Built once at start-up and never changed afterwards.
#include "core/db_pool.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velto::core {

inline constexpr const char* kAppIdentifier = "studio.tarnowelde.velto";

// The database opening that a one-shot command puts off until it first asks
// for a connection: the same checks and migration, run once.
class DeferredOpen {
 public:
  using Open = std::function<std::expected<void, std::string>()>;
  explicit DeferredOpen(Open open) : open_(std::move(open)) {}
  // Runs the opening once; every caller sees its outcome.
  std::expected<void, std::string> ensure();

 private:
  Open open_;
  std::once_flag once_;
  std::expected<void, std::string> result_;
};

struct AppState {
  std::filesystem::path app_data_root;
  std::filesystem::path db_path;
  std::shared_ptr<db::Pool> pool;
  // Set when the database opens on first use (get_pooled_connection).
  std::shared_ptr<DeferredOpen> deferred_open;
};

// "$XDG_DATA_HOME/studio.tarnowelde.velto" (XDG default ~/.local/share).
std::expected<std::filesystem::path, std::string> shell_app_data_dir();

// The folder itself, or the nested folder of the same name when that already
// holds data.
std::filesystem::path resolve_app_data_root(std::filesystem::path base);

struct OpenDatabaseHooks {
  // Started on its own thread once the pool exists (import back-fill), when
  // `backfill_due` (asked on the start-up connection) says there is work.
  std::function<void(const AppState&)> backfill;
  std::function<bool(db::Connection&)> backfill_due;
  // Opens the asset scope for stored audio; returns an error text on failure.
  std::function<std::expected<void, std::string>(const AppState&)> allow_stored_audio;
  // False: the pool opens one connection up front and the others when they are
  // first wanted (a one-shot command that uses few of them).
  bool whole_pool_up_front = true;
  // True: the database is opened, checked and migrated when a connection is
  // first asked for, not by open_database (a one-shot command that may not
  // use it). `deferred_failure`, when set, gets the error text of a failed
  // opening before the asking command sees it.
  bool deferred = false;
  std::function<void(const std::string&)> deferred_failure;
};

// Resolves the root, migrates the database, builds the pool of 8 (with
// `deferred`: resolves the root and leaves the rest to the first connection).
std::expected<AppState, std::string> open_database(const std::filesystem::path& shell_dir,
                                                   const OpenDatabaseHooks& hooks = {});

void init_pooled_connection(db::Connection& c);

std::expected<db::PooledConnection, std::string> get_pooled_connection(const AppState& state);

// Runs a deferred opening now: for work that reads the database file by its
// path instead of through the pool.
std::expected<void, std::string> ensure_database(const AppState& state);

// Display form of a path text: surrounding white space trimmed and a verbatim
// prefix (\\?\ or \\?\UNC\) removed, as paths are shown and stored.
std::string display_path_string(std::string_view text);
// The same for a path, invalid UTF-8 replaced first.
std::string path_display_text(const std::filesystem::path& p);

}  // namespace velto::core
