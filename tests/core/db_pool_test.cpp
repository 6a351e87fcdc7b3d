#include "core/app_state.h"
#include "core/db_pool.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velto::db {
namespace {

class PoolTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<Pool> open_pool(std::chrono::milliseconds wait, std::size_t up_front = 8) {
    PoolOptions o;
    o.wait = wait;
    o.opened_up_front = up_front;
    auto p = Pool::open(dir.path() / "velto.sqlite3", core::init_pooled_connection, o);
    EXPECT_TRUE(p.has_value());
    return *p;
  }
};

// Connections opened later, when a checkout finds none idle, are set up alike
// (the busy wait: see the writer tests below).
TEST_F(PoolTest, EveryConnectionHasForeignKeysAndWal) {
  for (std::size_t up_front : {8u, 1u}) {
    SCOPED_TRACE(up_front);
    auto pool = open_pool(std::chrono::milliseconds(2000), up_front);
    EXPECT_EQ(pool->idle_count(), up_front);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 8; ++i) {
      auto c = pool->get();
      ASSERT_TRUE(c.has_value());
      for (auto [pragma, expected] : {std::pair{"PRAGMA foreign_keys", "1"}, std::pair{"PRAGMA journal_mode", "wal"}}) {
        auto st = (**c).prepare(pragma);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.raw_bytes(0), expected) << pragma;
      }
      held.push_back(std::move(*c));
    }
    held.clear();
    EXPECT_EQ(pool->idle_count(), 8u);
  }
}

TEST_F(PoolTest, NinthCheckoutWaitsThenFailsWithTheTimeoutText) {
  for (std::size_t up_front : {8u, 1u}) {
    SCOPED_TRACE(up_front);
    auto pool = open_pool(std::chrono::milliseconds(200), up_front);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 8; ++i) held.push_back(std::move(*pool->get()));
    const auto start = std::chrono::steady_clock::now();
    auto ninth = pool->get();
    ASSERT_FALSE(ninth.has_value());
    EXPECT_EQ(ninth.error(), "timed out waiting for connection");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    held.pop_back();  // returning one lets the next checkout through
    EXPECT_TRUE(pool->get().has_value());
  }
}

TEST_F(PoolTest, ConnectionLeftInATransactionIsRolledBackOnReturn) {
  auto pool = open_pool(std::chrono::milliseconds(500));
  {
    auto c = *pool->get();
    c->exec("CREATE TABLE t (x INTEGER)");
    c->exec("BEGIN; INSERT INTO t VALUES (1);");
  }
  std::vector<PooledConnection> all;
  for (int i = 0; i < 8; ++i) {
    all.push_back(std::move(*pool->get()));
    EXPECT_TRUE(all.back()->autocommit());
  }
  auto st = all[0]->prepare("SELECT COUNT(*) FROM t");
  st.step();
  EXPECT_EQ(st.integer(0), 0);
}

TEST_F(PoolTest, BackgroundCheckpointMovesCommittedPagesIntoTheDatabaseFile) {
  PoolOptions o;
  o.wait = std::chrono::milliseconds(2000);
  o.background_checkpoint_pages = 50;
  auto pool = *Pool::open(dir.path() / "velto.sqlite3", core::init_pooled_connection, o);
  {
    auto c = *pool->get();
    c->exec("CREATE TABLE t (x TEXT)");
    c->exec("BEGIN");
    for (int i = 0; i < 400; ++i) c->exec("INSERT INTO t VALUES (hex(randomblob(1000)))");
    c->exec("COMMIT");
  }
  // The commit itself left the pages in the WAL; the maintenance thread copies them.
  const auto db_file = dir.path() / "velto.sqlite3";
  for (int i = 0; i < 100 && std::filesystem::file_size(db_file) < 400'000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(std::filesystem::file_size(db_file), 400'000u);
}

std::int64_t count_of(Connection& c, const char* sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(st.step());
  return st.integer(0);
}

TEST_F(PoolTest, ConcurrentWritersAllCommitWithoutABusyError) {
  // Eight threads write at once in the three ways the application does:
  // immediate transactions holding the lock a while, deferred ones whose
  // first statement writes, and single statements. Each transaction moves
  // the counter and adds a row together.
  auto pool = open_pool(std::chrono::milliseconds(5000));
  (*pool->get())->exec("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0); CREATE TABLE log (w INTEGER)");
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex failure_mu;
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kThreads; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < kRounds; ++i) {
          try {
            auto c = pool->get();
            ASSERT_TRUE(c.has_value());
            switch (w % 3) {
              case 0: {
                Transaction tx(**c);
                (*c)->exec("UPDATE counter SET n = n + 1");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                execute(**c, "INSERT INTO log (w) VALUES (?1)", w);
                tx.commit();
                break;
              }
              case 1:
                (*c)->exec("BEGIN DEFERRED");
                (*c)->exec("UPDATE counter SET n = n + 1");
                execute(**c, "INSERT INTO log (w) VALUES (?1)", w);
                (*c)->exec("COMMIT");
                break;
              default:
                (*c)->exec("UPDATE counter SET n = n + 1; INSERT INTO log (w) VALUES (-1)");
                break;
            }
          } catch (const std::exception& e) {
            std::lock_guard lock(failure_mu);
            if (failures++ == 0) first_failure = e.what();
          }
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0) << first_failure;
  auto c = *pool->get();
  EXPECT_EQ(count_of(*c, "SELECT n FROM counter"), kThreads * kRounds);
  EXPECT_EQ(count_of(*c, "SELECT count(*) FROM log"), kThreads * kRounds);
}

TEST_F(PoolTest, AReaderIsNotHeldByAWritersOpenTransaction) {
  auto pool = open_pool(std::chrono::milliseconds(5000));
  auto writer = *pool->get();
  writer->exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)");
  writer->exec("BEGIN IMMEDIATE; UPDATE t SET x = 2;");
  // Another thread reads the last commit while the transaction stays open;
  // only then does the writer commit.
  std::int64_t seen = 0;
  std::thread([&] {
    auto reader = *pool->get();
    seen = count_of(*reader, "SELECT x FROM t");
  }).join();
  EXPECT_EQ(seen, 1);
  writer->exec("COMMIT");
  auto reader = *pool->get();
  EXPECT_EQ(count_of(*reader, "SELECT x FROM t"), 2);
}

TEST_F(PoolTest, ALockHeldOutsideThePoolIsWaitedForUpToTheBound) {
  PoolOptions o;
  o.busy_wait = std::chrono::milliseconds(300);
  o.opened_up_front = 1;
  auto pool = *Pool::open(dir.path() / "velto.sqlite3", core::init_pooled_connection, o);
  (*pool->get())->exec("CREATE TABLE t (x INTEGER)");
  // Another program's connection (its own, outside the pool) holds the lock.
  auto outside = Connection::open(dir.path() / "velto.sqlite3");
  outside.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (1);");
  // Held past the bound: the write fails with SQLITE_BUSY, and not before it.
  // Both the connection opened up front and one opened later wait alike.
  auto first = *pool->get();
  auto later = *pool->get();
  for (Connection* c : {&*first, &*later}) {
    const auto start = std::chrono::steady_clock::now();
    try {
      c->exec("INSERT INTO t VALUES (2)");
      ADD_FAILURE() << "wrote past a lock held by another connection";
    } catch (const SqlError& e) {
      EXPECT_EQ(e.code() & 0xff, 5 /* SQLITE_BUSY */) << e.what();
      // What the command that failed shows the user.
      EXPECT_EQ(e.what(), std::string(kDatabaseBusyText));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  }
  // Released while a write waits (no commit of the pool to signal it): the
  // write goes through. The application's bound of 5 s here.
  auto patient = open_pool(std::chrono::milliseconds(5000), 1);
  auto waiting = *patient->get();
  std::jthread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    outside.exec("COMMIT");
  });
  waiting->exec("INSERT INTO t VALUES (3)");
  release.join();
  EXPECT_EQ(count_of(*waiting, "SELECT count(*) FROM t"), 2);
}

}  // namespace
}  // namespace velto::db
