#include "core/app_state.h"
#include "core/db_pool.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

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

// Connections opened later, when a checkout finds none idle, are set up alike.
TEST_F(PoolTest, EveryConnectionHasForeignKeysWalAndBusyTimeout) {
  for (std::size_t up_front : {8u, 1u}) {
    SCOPED_TRACE(up_front);
    auto pool = open_pool(std::chrono::milliseconds(2000), up_front);
    EXPECT_EQ(pool->idle_count(), up_front);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 8; ++i) {
      auto c = pool->get();
      ASSERT_TRUE(c.has_value());
      for (auto [pragma, expected] : {std::pair{"PRAGMA foreign_keys", "1"}, std::pair{"PRAGMA journal_mode", "wal"},
                                      std::pair{"PRAGMA busy_timeout", "5000"}}) {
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

}  // namespace
}  // namespace velto::db
