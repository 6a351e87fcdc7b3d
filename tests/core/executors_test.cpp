#include "core/executors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velto::core {
namespace {

using namespace std::chrono_literals;

// Holds every task that arrives until `n` of them run at the same time.
class Rendezvous {
 public:
  explicit Rendezvous(int n) : n_(n) {}
  // False when fewer than n arrived within the wait.
  bool arrive() {
    std::unique_lock lock(mu_);
    if (++arrived_ >= n_) cv_.notify_all();
    return cv_.wait_for(lock, 10s, [this] { return arrived_ >= n_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_;
  int arrived_ = 0;
};

TEST(TaskPool, StartsNoThreadUntilWorkArrivesThenOneForOneTask) {
  TaskPool pool(16);
  EXPECT_EQ(pool.started_threads(), 0u);
  std::promise<void> ran;
  pool.post([&ran] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pool.started_threads(), 1u);
}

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

void wait_all_idle(const TaskPool& pool) {
  while (pool.idle_threads() != pool.started_threads()) std::this_thread::yield();
}

TEST(TaskPool, SequentialTasksKeepToTheThreadThatWentIdleLast) {
  constexpr int kThreads = 6;
  TaskPool pool(kThreads);
  // All six threads started and idle: tasks one after another still use one of them.
  Rendezvous all_in(kThreads);
  for (int i = 0; i < kThreads; ++i) pool.post([&all_in] { all_in.arrive(); });
  while (pool.started_threads() != kThreads) std::this_thread::yield();
  wait_all_idle(pool);
  std::set<std::thread::id> used;
  for (int i = 0; i < 20; ++i) {
    used.insert(run_on(pool, [] {}));
    wait_all_idle(pool);
  }
  EXPECT_EQ(used.size(), 1u);
  EXPECT_EQ(pool.started_threads(), static_cast<std::size_t>(kThreads));
}

TEST(TaskPool, RunsAsManyTasksAtOnceAsItsLimitAndQueuesTheRest) {
  TaskPool pool(3);
  Rendezvous together(3);
  std::atomic<int> met{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    pool.post([&] {
      if (together.arrive()) ++met;
      ++done;
    });
  }
  for (int i = 0; i < 2; ++i) pool.post([&] { ++done; });
  pool.join();
  EXPECT_EQ(met.load(), 3);  // the three blocking tasks ran side by side
  EXPECT_EQ(done.load(), 5);
}

TEST(TaskPool, NeverStartsMoreThreadsThanItsLimit) {
  TaskPool pool(2);
  std::promise<void> release;
  auto gate = release.get_future().share();
  for (int i = 0; i < 6; ++i) pool.post([gate] { gate.wait(); });
  EXPECT_EQ(pool.started_threads(), 2u);
  release.set_value();
}

TEST(TaskPool, JoinFinishesQueuedWorkThenDropsLaterPosts) {
  std::atomic<int> ran{0};
  TaskPool pool(2);
  for (int i = 0; i < 50; ++i) pool.post([&ran] { ++ran; });
  // A task's continuation posted while the pool is being joined still runs.
  std::promise<void> joining;
  auto joined = joining.get_future().share();
  pool.post([&pool, &ran, joined] {
    joined.wait();
    std::this_thread::sleep_for(20ms);
    pool.post([&ran] { ran += 100; });
  });
  std::thread joiner([&pool, &joining] {
    joining.set_value();
    pool.join();
  });
  joiner.join();
  EXPECT_EQ(ran.load(), 150);
  pool.post([&ran] { ++ran; });
  pool.join();
  EXPECT_EQ(ran.load(), 150);
}

TEST(TaskPool, ATaskThatThrowsLeavesThePoolWorking) {
  TaskPool pool(1);
  pool.post([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  pool.post([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(SerialExecutor, RunsTasksOneAtATimeInArrivalOrder) {
  std::vector<int> order;
  std::promise<void> last;
  {
    SerialExecutor serial;
    for (int i = 0; i < 100; ++i) serial.post([&order, i] { order.push_back(i); });
    serial.post([] { throw std::runtime_error("boom"); });
    serial.post([&last] { last.set_value(); });
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialExecutor, AnExecutorThatNeverRanWorkEndsCleanly) { SerialExecutor serial; }

}  // namespace
}  // namespace velto::core
