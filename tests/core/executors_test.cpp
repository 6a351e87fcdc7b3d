// The task pool: work goes to the thread that went idle last, join drains
// what is queued (and what queued work posts), a throwing task ends no thread.
#include "core/executors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

namespace velto::core {
namespace {

// Runs `fn` on the pool and waits for it; answers the thread it ran on.
template <typename Fn>
std::thread::id run_on(TaskPool& pool, Fn fn) {
  std::promise<std::thread::id> ran;
  auto f = ran.get_future();
  pool.post([&] {
    fn();
    ran.set_value(std::this_thread::get_id());
  });
  return f.get();
}

void wait_all_idle(const TaskPool& pool, std::size_t n) {
  while (pool.idle_threads() != n) std::this_thread::yield();
}

TEST(TaskPool, SequentialTasksKeepToTheThreadThatWentIdleLast) {
  constexpr std::size_t kThreads = 6;
  TaskPool pool(kThreads);
  wait_all_idle(pool, kThreads);
  std::set<std::thread::id> used;
  for (int i = 0; i < 20; ++i) {
    used.insert(run_on(pool, [] {}));
    wait_all_idle(pool, kThreads);
  }
  EXPECT_EQ(used.size(), 1u);

  // Work posted while one thread is busy goes to another, and all run at once.
  std::latch all_in(kThreads);
  std::vector<std::future<std::thread::id>> running;
  for (std::size_t i = 0; i < kThreads; ++i) {
    running.push_back(std::async(std::launch::async, [&] {
      return run_on(pool, [&] { all_in.arrive_and_wait(); });
    }));
  }
  std::set<std::thread::id> together;
  for (auto& r : running) together.insert(r.get());
  EXPECT_EQ(together.size(), kThreads);
}

TEST(TaskPool, JoinRunsQueuedWorkAndWhatItPostsAndAThrowingTaskEndsNoThread) {
  std::atomic<int> ran{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  {
    TaskPool pool(2);
    pool.post([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 50; ++i) {
      pool.post([&pool, &ran, released] {
        released.wait();
        ++ran;
        pool.post([&ran] { ++ran; });
      });
    }
    std::thread opener([&release] { release.set_value(); });
    pool.join();
    opener.join();
    EXPECT_EQ(ran.load(), 100);
    pool.post([&ran] { ++ran; });  // after join: never runs
  }
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace velto::core
