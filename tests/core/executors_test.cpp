/*
 * Checks the thread pool and the serial executor by making tasks meet, block and report back.
 * Promises, shared gates and the Rendezvous class hold tasks in a known state while thread counts
 * or order are examined, so few checks depend on timing. Waits that could hang on a failure are
 * mostly limited to ten seconds. Gates must be opened before a pool is joined or destroyed,
 * because both wait for the tasks held there.
 */
#include "core/executors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <algorithm>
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
    // The count never goes down, so an object serves one meeting: once n have arrived, later
    // callers pass straight through.
    if (++arrived_ >= n_) cv_.notify_all();
    // The condition is checked under the lock before sleeping and after each wake-up, so neither
    // an early arrival nor a spurious wake-up gives a wrong answer.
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
  // Capturing by reference works because get() below keeps this frame alive until the value is
  // set. For the same reason fn must not throw: the value would never be set and get() would block
  // for good.
  pool.post([&] {
    fn();
    ran.set_value(std::this_thread::get_id());
  });
  return f.get();
}

// A task's result can be seen before its worker is counted as idle again. Without this wait the
// next post could find that worker still busy and go to another thread.
void wait_all_idle(const TaskPool& pool) {
  while (pool.idle_threads() != pool.started_threads()) std::this_thread::yield();
}

TEST(TaskPool, SequentialTasksKeepToTheThreadThatWentIdleLast) {
  constexpr int kThreads = 6;
  TaskPool pool(kThreads);
  // All six threads started and idle: tasks one after another still use one of them.
  Rendezvous all_in(kThreads);
  // Each task blocks until all six have arrived, so no thread can take two of them and the pool
  // has to start six.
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
  // Joining comes before the counters are read, so the two queued tasks have finished as well: 3 +
  // 2 = 5.
  pool.join();
  EXPECT_EQ(met.load(), 3);  // the three blocking tasks ran side by side
  EXPECT_EQ(done.load(), 5);
}

TEST(TaskPool, TheMachineLimitIsItsCoresAndAtLeastEight) {
  TaskPool pool(TaskPool::kMachineThreads);
  // hardware_concurrency may return 0 when the number is unknown, and the lower bound covers that.
  // Four cores give 8, sixteen give 16.
  const std::size_t limit = std::max<std::size_t>(8, std::thread::hardware_concurrency());
  // That many blocking tasks meet (each has a thread of its own); one more waits.
  Rendezvous together(static_cast<int>(limit));
  std::atomic<int> met{0};
  std::promise<void> release;
  auto gate = release.get_future().share();
  for (std::size_t i = 0; i < limit; ++i) {
    pool.post([&, gate] {
      if (together.arrive()) ++met;
      gate.wait();
    });
  }
  // The gate still holds every earlier task, so this one finds no free thread and must not cause a
  // new one to start.
  pool.post([] {});
  EXPECT_EQ(pool.started_threads(), limit);
  // This must come before join, which would otherwise wait forever for tasks stuck at the gate.
  release.set_value();
  pool.join();
  EXPECT_EQ(met.load(), static_cast<int>(limit));
}

TEST(TaskPool, NeverStartsMoreThreadsThanItsLimit) {
  TaskPool pool(2);
  std::promise<void> release;
  auto gate = release.get_future().share();
  for (int i = 0; i < 6; ++i) pool.post([gate] { gate.wait(); });
  EXPECT_EQ(pool.started_threads(), 2u);
  // The pool is destroyed at the end of the test, and its tasks can finish only once the gate is
  // open.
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
    // Gives the joiner time to enter join, so that the next post happens while joining is under
    // way.
    std::this_thread::sleep_for(20ms);
    pool.post([&ran] { ran += 100; });
  });
  std::thread joiner([&pool, &joining] {
    joining.set_value();
    pool.join();
  });
  joiner.join();
  // 50 from the first tasks and 100 from the continuation.
  EXPECT_EQ(ran.load(), 150);
  pool.post([&ran] { ++ran; });
  pool.join();
  EXPECT_EQ(ran.load(), 150);
}

TEST(TaskPool, ATaskThatThrowsLeavesThePoolWorking) {
  TaskPool pool(1);
  // With a limit of one, the next task runs only if the exception neither ends the process nor
  // uses up the only slot.
  pool.post([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  pool.post([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(SerialExecutor, RunsTasksOneAtATimeInArrivalOrder) {
  // The vector has no lock of its own; it relies on the executor running one task at a time.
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

// A log of what ran, each entry once, with a wait for an entry.
struct Log {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> entries;
  void add(std::string e) {
    std::lock_guard lock(mu);
    entries.push_back(std::move(e));
    cv.notify_all();
  }
  bool wait_for(const std::string& e) {
    std::unique_lock lock(mu);
    // The whole list is searched, so an entry added before the call also counts.
    return cv.wait_for(lock, 10s, [&] { return std::find(entries.begin(), entries.end(), e) != entries.end(); });
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return entries;
  }
};

TEST(SerialExecutor, ATaskThatStepsAsideLetsTheQueueRunAndGoesOnInOrderAfterwards) {
  Log log;
  std::promise<void> answer;
  std::promise<void> unblock;
  auto answered = answer.get_future().share();
  auto unblocked = unblock.get_future().share();
  {
    SerialExecutor serial;
    serial.post([&log] { log.add("write before"); });
    serial.post([&] {
      log.add("dialog asks");
      {
        // The order is given up while this object lives and taken back when the inner block
        // closes, so the line after the block runs in turn again.
        SerialExecutor::StepAside aside;
        log.add("dialog waits");
        answered.wait();
      }
      log.add("dialog goes on");
    });
    serial.post([&log] { log.add("write while waiting"); });
    ASSERT_TRUE(log.wait_for("write while waiting"));
    // One task holds the order when the answer comes: the dialog waits for its turn.
    serial.post([&] {
      log.add("long write starts");
      unblocked.wait();
      log.add("long write ends");
    });
    ASSERT_TRUE(log.wait_for("long write starts"));
    // The dialog is answered while the long write still holds the order, so "dialog goes on" must
    // come after "long write ends" even though its wait is already over.
    answer.set_value();
    unblock.set_value();
    ASSERT_TRUE(log.wait_for("dialog goes on"));
    // One thread stayed with the waiting dialog and a second ran everything else.
    EXPECT_EQ(serial.started_threads(), 2u);
  }
  EXPECT_EQ(log.get(), (std::vector<std::string>{"write before", "dialog asks", "dialog waits", "write while waiting",
                                                 "long write starts", "long write ends", "dialog goes on"}));
}

TEST(SerialExecutor, TasksThatStepAsideAtOnceEachGoOnAndTheExecutorWaitsForThem) {
  std::atomic<int> done{0};
  std::vector<std::promise<void>> answers(3);
  std::vector<std::shared_future<void>> answered;
  for (auto& a : answers) answered.push_back(a.get_future().share());
  std::promise<void> later_ran;
  {
    SerialExecutor serial;
    for (int i = 0; i < 3; ++i) {
      serial.post([&, i] {
        SerialExecutor::StepAside aside;
        SerialExecutor::StepAside nested;  // does nothing more
        answered[i].wait();
        ++done;
      });
    }
    // This task can run only if all three before it have stepped aside, as none has been answered
    // yet.
    serial.post([&later_ran] { later_ran.set_value(); });
    ASSERT_EQ(later_ran.get_future().wait_for(10s), std::future_status::ready);
    // Answered in another order than asked.
    for (int i : {2, 0, 1}) answers[i].set_value();
  }
  // Leaving the block destroyed the executor, which waited for the three tasks, so the count is
  // final.
  EXPECT_EQ(done.load(), 3);
}

TEST(SerialExecutor, StepAsideOutsideASerialTaskDoesNothing) {
  SerialExecutor::StepAside aside;
  TaskPool pool(1);
  std::promise<void> ran;
  pool.post([&ran] {
    SerialExecutor::StepAside on_pool;
    ran.set_value();
  });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace velto::core
