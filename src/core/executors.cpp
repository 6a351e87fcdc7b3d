#include "core/executors.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace velto::core {

void set_current_thread_name(std::string_view name) {
  const std::string truncated(name.substr(0, 15));
  pthread_setname_np(pthread_self(), truncated.c_str());
}

namespace {

void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velto: task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "velto: task failed\n");
  }
}

}  // namespace

SerialExecutor::SerialExecutor() = default;

SerialExecutor::~SerialExecutor() {
  thread_.request_stop();
  cv_.notify_all();
}

void SerialExecutor::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token st) { run(st); });
  }
  cv_.notify_one();
}

void SerialExecutor::run(std::stop_token stop) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, stop, [this] { return !queue_.empty(); });
      if (queue_.empty()) return;  // stop requested and nothing left
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task);
  }
}

// Idle workers wait on their own condition, and a post wakes the one that
// went idle last: a shared condition wakes the longest idle thread instead, so
// each task would land on a cold thread (cold caches and a malloc arena grown
// afresh, a page fault for every page a large command touches). A thread is
// started only when a task finds none idle, so a one-shot `invoke` starts one.
struct TaskPool::Impl {
  struct Worker {
    std::condition_variable cv;
    bool woken = false;
  };

  explicit Impl(std::size_t max) : max_threads(std::max<std::size_t>(max, 1)) {}

  const std::size_t max_threads;
  std::mutex mu;
  std::deque<std::function<void()>> queue;
  std::vector<Worker*> idle;  // the last to go idle at the back
  std::vector<std::thread> threads;
  std::size_t live = 0;  // threads not yet ended
  bool stopping = false;

  void work() {
    Worker self;
    std::unique_lock lock(mu);
    while (true) {
      if (!queue.empty()) {
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        run_guarded(task);
        task = nullptr;  // what it holds is released before the worker waits again
        lock.lock();
        continue;
      }
      if (stopping) {
        --live;
        return;
      }
      self.woken = false;
      idle.push_back(&self);
      self.cv.wait(lock, [&self] { return self.woken; });
    }
  }

  // Under `mu`; a woken worker cannot leave its wait before the lock is released.
  void wake_one() {
    Worker* w = idle.back();
    idle.pop_back();
    w->woken = true;
    w->cv.notify_one();
  }
};

TaskPool::TaskPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

TaskPool::~TaskPool() { join(); }

void TaskPool::post(std::function<void()> task) {
  Impl& p = *impl_;
  std::lock_guard lock(p.mu);
  // While joining, what running tasks post still runs; once every thread has
  // ended, posts are dropped.
  if (p.stopping && p.live == 0) return;
  p.queue.push_back(std::move(task));
  if (!p.idle.empty()) {
    p.wake_one();
  } else if (!p.stopping && p.threads.size() < p.max_threads) {
    ++p.live;
    p.threads.emplace_back([impl = impl_.get()] { impl->work(); });
  }
  // Otherwise a busy thread takes it when its task ends.
}

void TaskPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    while (!impl_->idle.empty()) impl_->wake_one();
    threads.swap(impl_->threads);
  }
  for (auto& t : threads) {
    // A task that ends the pool cannot wait for its own thread.
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

std::size_t TaskPool::started_threads() const {
  std::lock_guard lock(impl_->mu);
  return impl_->threads.size();
}

std::size_t TaskPool::idle_threads() const {
  std::lock_guard lock(impl_->mu);
  return impl_->idle.size();
}

}  // namespace velto::core
