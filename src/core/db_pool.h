#pragma once
// Fixed-size SQLite connection pool: connections opened up front (all of
// them unless told fewer; the rest when a checkout finds none idle), a
// bounded wait at checkout, a liveness test before hand-out, and recycling
// of connections past their lifetime or idle limit.
//
// Writers of the pool wait for each other without SQLite's growing busy
// sleeps: a connection that finds the write lock taken waits on the pool's
// condition, which every commit and rollback of the pool signals, so it
// retries the moment the lock frees. A lock held by another process is
// looked at again every few milliseconds, up to the same bound (busy_wait).
#include "core/sqlite.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velto::db {

struct PoolOptions {
  std::size_t size = 8;
  // How many of `size` open() opens and waits for; 0 only for a pool whose
  // first connection its owner hands over later (adopt).
  std::size_t opened_up_front = 8;
  std::chrono::milliseconds wait{30'000};
  std::chrono::seconds max_lifetime{1'800};
  std::chrono::seconds idle_timeout{600};
  // How long a statement waits for a lock another connection holds before
  // it fails with SQLITE_BUSY.
  std::chrono::milliseconds busy_wait{5'000};
  // WAL pages after which a maintenance thread checkpoints, so a commit never
  // pays for the checkpoint itself; 0 leaves SQLite's own auto-checkpoint.
  int background_checkpoint_pages = 0;
};

class Pool;

// A checked-out connection; goes back to the pool when destroyed.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  ~PooledConnection();
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> c,
                   std::chrono::steady_clock::time_point born)
      : pool_(std::move(pool)), conn_(std::move(c)), born_(born) {}
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point born_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  using Init = std::function<void(Connection&)>;

  // Opens the connections up front; fails with the pool's timeout text.
  // `first`, when given, is an open connection to the same file that counts
  // as the first of them (it gets `init` like the others).
  static std::expected<std::shared_ptr<Pool>, std::string> open(std::filesystem::path path, Init init,
                                                                PoolOptions options = {},
                                                                std::unique_ptr<Connection> first = nullptr);
  // A connection, or "timed out waiting for connection[: last error]".
  std::expected<PooledConnection, std::string> get();
  // Takes an open connection to the same file as one of the pool's (with
  // `init` applied); fails with init's error, or when the pool is full.
  std::expected<void, std::string> adopt(std::unique_ptr<Connection> c);

  std::size_t idle_count();
  ~Pool();

 private:
  struct Idle {
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point born;
    std::chrono::steady_clock::time_point returned;
  };
  friend class PooledConnection;
  Pool(std::filesystem::path path, Init init, PoolOptions options)
      : path_(std::move(path)), init_(std::move(init)), options_(options) {}
  std::expected<std::unique_ptr<Connection>, std::string> connect();
  // Applies init and the pool's hooks (busy wait, commit and rollback signals) to an open connection.
  std::expected<std::unique_ptr<Connection>, std::string> prepare(std::unique_ptr<Connection> c);
  void give_back(std::unique_ptr<Connection> c, std::chrono::steady_clock::time_point born);
  std::string timeout_text();
  static int on_wal_commit(void* self, struct sqlite3* db, const char* name, int pages);
  static void on_rollback(void* self);
  static int on_busy(void* self, int count);
  void write_lock_released();
  void checkpoint_loop(std::stop_token stop);

  std::filesystem::path path_;
  Init init_;
  PoolOptions options_;
  // Before the connections: their hooks signal it until they are closed.
  std::mutex write_mu_;
  std::condition_variable write_cv_;
  std::uint64_t writes_ended_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Idle> idle_;
  std::size_t total_ = 0;  // open connections, idle or out
  std::string last_error_;
  std::mutex checkpoint_mu_;
  std::condition_variable_any checkpoint_cv_;
  bool checkpoint_due_ = false;
  std::jthread checkpointer_;  // last: stopped and joined before the rest goes
};

}  // namespace velto::db
