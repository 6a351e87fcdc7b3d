/*
 * Keeps a bounded set of SQLite connections and lends them out one caller at a time. A borrowed
 * connection holds a share of the pool and goes back through give_back when it is destroyed or
 * overwritten. total_ counts idle, lent and still opening connections, so each path that loses one
 * must lower it. Hooks on every connection report the end of a write, which wakes statements
 * waiting for the write lock and can start a background checkpoint. mu_ guards the idle list,
 * while write_mu_ and checkpoint_mu_ serve those two jobs.
 */
#include "core/db_pool.h"

#include <algorithm>

#include <sqlite3.h>

#include <thread>

namespace velto::db {

using Clock = std::chrono::steady_clock;

// The moved-from object keeps no connection, so its destructor returns nothing.
PooledConnection::PooledConnection(PooledConnection&& o) noexcept
    : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)), born_(o.born_) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    // The connection already held goes back first; simply overwriting it would close it while
    // total_ still counted its slot.
    if (pool_ && conn_) pool_->give_back(std::move(conn_), born_);
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
    born_ = o.born_;
  }
  return *this;
}

PooledConnection::~PooledConnection() {
  if (pool_ && conn_) pool_->give_back(std::move(conn_), born_);
}

// Nobody else has the pool yet, so no lock is taken. A given `first` raises the up-front count to
// at least 1, even if the options ask for 0. If preparing it fails it is gone, and the next tries
// open new connections, 50 ms apart, until the deadline.
std::expected<std::shared_ptr<Pool>, std::string> Pool::open(std::filesystem::path path, Init init,
                                                             PoolOptions options, std::unique_ptr<Connection> first) {
  std::shared_ptr<Pool> pool(new Pool(std::move(path), std::move(init), options));
  const auto deadline = Clock::now() + options.wait;
  std::size_t up_front = std::min(options.opened_up_front, options.size);
  if (first) up_front = std::max<std::size_t>(up_front, 1);
  while (pool->total_ < up_front) {
    auto c = first ? pool->prepare(std::move(first)) : pool->connect();
    if (c) {
      const auto now = Clock::now();
      pool->idle_.push_back(Idle{std::move(*c), now, now});
      ++pool->total_;
      continue;
    }
    pool->last_error_ = c.error();
    if (Clock::now() >= deadline) return std::unexpected(pool->timeout_text());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pool;
}

std::expected<std::unique_ptr<Connection>, std::string> Pool::connect() {
  try {
    return prepare(std::make_unique<Connection>(Connection::open(path_)));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::unique_ptr<Connection>, std::string> Pool::prepare(std::unique_ptr<Connection> c) {
  try {
    // An exception from init becomes an error text here, and the connection is closed.
    if (init_) init_(*c);
    // Replaces any busy timeout init set: the pool's own wait has the same bound.
    sqlite3_busy_handler(c->handle(), &Pool::on_busy, this);
    sqlite3_wal_hook(c->handle(), &Pool::on_wal_commit, this);
    sqlite3_rollback_hook(c->handle(), &Pool::on_rollback, this);
    return c;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> Pool::adopt(std::unique_ptr<Connection> c) {
  auto prepared = prepare(std::move(c));
  if (!prepared) return std::unexpected(prepared.error());
  {
    std::lock_guard lock(mu_);
    // Checked after the preparation, which ran without the lock. When the pool is full, the
    // prepared connection is closed.
    if (total_ >= options_.size) return std::unexpected(std::string("the pool is full"));
    const auto now = Clock::now();
    idle_.push_back(Idle{std::move(*prepared), now, now});
    ++total_;
  }
  cv_.notify_one();
  return {};
}

std::string Pool::timeout_text() {
  std::string t = "timed out waiting for connection";
  if (!last_error_.empty()) t += ": " + last_error_;
  return t;
}

std::expected<PooledConnection, std::string> Pool::get() {
  const auto deadline = Clock::now() + options_.wait;
  std::unique_lock lock(mu_);
  while (true) {
    while (!idle_.empty()) {
      // Takes the connection returned last, so the others can age. Expiry is tested only here,
      // when a connection is about to be lent.
      Idle item = std::move(idle_.back());
      idle_.pop_back();
      const auto now = Clock::now();
      const bool expired = now - item.born > options_.max_lifetime ||
                           now - item.returned > options_.idle_timeout;
      bool alive = !expired;
      if (alive) {
        try {
          item.conn->exec("");
        } catch (const std::exception& e) {
          last_error_ = e.what();
          alive = false;
        }
      }
      if (alive) return PooledConnection(shared_from_this(), std::move(item.conn), item.born);
      // Gives the slot up, so that once the idle list is empty a replacement can be opened below.
      --total_;
      item.conn.reset();
    }
    if (total_ < options_.size) {
      ++total_;  // reserve the slot while connecting outside the lock
      lock.unlock();
      auto c = connect();
      lock.lock();
      if (c) return PooledConnection(shared_from_this(), std::move(*c), Clock::now());
      --total_;
      last_error_ = c.error();
    }
    // If the time runs out just as a connection comes back, the loop runs again and takes it
    // instead of failing.
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty()) {
      return std::unexpected(timeout_text());
    }
  }
}

void Pool::give_back(std::unique_ptr<Connection> c, Clock::time_point born) {
  {
    std::lock_guard lock(mu_);
    // A connection left inside a transaction by a failed caller is not reused.
    if (!c->autocommit()) {
      try {
        c->exec("ROLLBACK");
      } catch (...) {
      }
    }
    if (c->autocommit()) {
      // `born` travels with the connection, so lending it does not restart its max_lifetime; only
      // the idle clock starts anew.
      idle_.push_back(Idle{std::move(c), born, Clock::now()});
    } else {
      --total_;
    }
  }
  // Signals in both cases, because a freed slot also helps a waiter: it can open a new connection.
  cv_.notify_one();
}

Pool::~Pool() {
  std::jthread checkpointer;
  {
    std::lock_guard lock(checkpoint_mu_);
    checkpointer = std::move(checkpointer_);
  }
  // Joined without checkpoint_mu_, which the loop needs in order to wake and leave. The thread
  // uses a plain pointer to the pool, so it must end before the members go.
  if (checkpointer.joinable()) {
    checkpointer.request_stop();
    checkpoint_cv_.notify_all();
    checkpointer.join();
  }
}

void Pool::write_lock_released() {
  {
    std::lock_guard lock(write_mu_);
    ++writes_ended_;
  }
  write_cv_.notify_all();
}

void Pool::on_rollback(void* self) { static_cast<Pool*>(self)->write_lock_released(); }

// Returning 1 makes SQLite try the lock again, and 0 makes the statement fail as busy. With a
// busy_wait of 100 ms, a call 99 ms after the first waits at most 1 ms, and one at 100 ms gives
// up.
int Pool::on_busy(void* self, int count) {
  // A missed signal (the lock freed between the failed try and this wait)
  // or a holder in another process costs at most one slice.
  constexpr std::chrono::milliseconds kSlice{2};
  auto* pool = static_cast<Pool*>(self);
  // One statement waits at a time on a thread; `count` restarts at 0 for each lock it waits for.
  thread_local Clock::time_point since;
  const auto now = Clock::now();
  if (count == 0) since = now;
  const auto deadline = since + pool->options_.busy_wait;
  if (now >= deadline) return 0;
  std::unique_lock lock(pool->write_mu_);
  // Any write that ends after this reading changes the counter, so the wait does not depend on
  // catching the signal itself.
  const std::uint64_t seen = pool->writes_ended_;
  pool->write_cv_.wait_until(lock, std::min(deadline, now + kSlice), [&] { return pool->writes_ended_ != seen; });
  return 1;
}

int Pool::on_wal_commit(void* self, sqlite3* db, const char* name, int pages) {
  auto* pool = static_cast<Pool*>(self);
  // Called once the commit has released the write lock.
  pool->write_lock_released();
  if (pool->options_.background_checkpoint_pages <= 0) {
    // SQLite's own auto-checkpoint, which this hook replaces.
    if (pages >= 1000) sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
  }
  if (pages >= pool->options_.background_checkpoint_pages) {
    {
      std::lock_guard lock(pool->checkpoint_mu_);
      pool->checkpoint_due_ = true;
      // Started by the first commit that needs it: a process that writes little never runs it.
      if (!pool->checkpointer_.joinable()) {
        // Started and stored under checkpoint_mu_, so two commits at once cannot start two
        // threads.
        pool->checkpointer_ = std::jthread([pool](std::stop_token st) { pool->checkpoint_loop(st); });
      }
    }
    pool->checkpoint_cv_.notify_one();
  }
  return SQLITE_OK;
}

void Pool::checkpoint_loop(std::stop_token stop) {
  while (true) {
    {
      std::unique_lock lock(checkpoint_mu_);
      if (!checkpoint_cv_.wait(lock, stop, [this] { return checkpoint_due_; })) return;
      // Cleared before the work, so a commit during the checkpoint asks for another round, while
      // requests made before this point merge into one.
      checkpoint_due_ = false;
    }
    // Borrow an idle connection without blocking anyone; when all are busy
    // the next commit asks again.
    std::unique_ptr<Connection> conn;
    Clock::time_point born{};
    Clock::time_point returned{};
    {
      std::lock_guard lock(mu_);
      if (idle_.empty()) continue;
      conn = std::move(idle_.back().conn);
      born = idle_.back().born;
      // The old return time is put back later, so a checkpoint does not make an unused connection
      // look recently used.
      returned = idle_.back().returned;
      idle_.pop_back();
    }
    try {
      conn->exec("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (...) {
      // A failed checkpoint is retried after the next commit.
    }
    {
      std::lock_guard lock(mu_);
      // total_ is left alone: the borrowed connection kept its slot all along.
      idle_.push_back(Idle{std::move(conn), born, returned});
    }
    cv_.notify_one();
  }
}

std::size_t Pool::idle_count() {
  std::lock_guard lock(mu_);
  return idle_.size();
}

}  // namespace velto::db
