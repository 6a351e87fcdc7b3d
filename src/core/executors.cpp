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

namespace {
// The serial executor whose task this thread runs, and whether it stepped aside.
thread_local SerialExecutor* t_serial = nullptr;
thread_local bool t_aside = false;
}  // namespace

struct SerialExecutor::Turn {
  std::condition_variable cv;
  bool granted = false;
};

SerialExecutor::SerialExecutor() = default;

SerialExecutor::~SerialExecutor() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return queue_.empty() && !held_ && aside_ == 0; });
    done_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

void SerialExecutor::ensure_worker_locked() {
  if (idle_ > 0) {
    cv_.notify_all();
  } else if (threads_.size() == aside_) {
    // Every thread started so far waits aside: none would take the task.
    threads_.emplace_back([this] { work(); });
  }
  // Otherwise a thread between tasks looks at the queue before it waits.
}

void SerialExecutor::hand_on_locked(bool caller_takes_next) {
  if (queue_.empty()) {
    cv_.notify_all();  // the destructor may wait for this
    return;
  }
  if (Turn* turn = queue_.front().turn) {
    queue_.pop_front();
    held_ = true;
    turn->granted = true;
    turn->cv.notify_one();
    return;
  }
  if (!caller_takes_next) ensure_worker_locked();
}

void SerialExecutor::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back({std::move(task), nullptr});
  if (!held_) ensure_worker_locked();
}

void SerialExecutor::work() {
  t_serial = this;
  std::unique_lock lock(mu_);
  while (!done_) {
    if (held_ || queue_.empty()) {
      ++idle_;
      cv_.wait(lock);
      --idle_;
      continue;
    }
    if (queue_.front().turn != nullptr) {
      hand_on_locked(true);
      continue;
    }
    std::function<void()> task = std::move(queue_.front().task);
    queue_.pop_front();
    held_ = true;
    lock.unlock();
    run_guarded(task);
    task = nullptr;
    lock.lock();
    held_ = false;
    hand_on_locked(true);
  }
}

SerialExecutor::StepAside::StepAside() {
  if (t_serial == nullptr || t_aside) return;
  owner_ = t_serial;
  t_aside = true;
  std::lock_guard lock(owner_->mu_);
  owner_->held_ = false;
  ++owner_->aside_;
  owner_->hand_on_locked(false);
}

SerialExecutor::StepAside::~StepAside() {
  if (owner_ == nullptr) return;
  std::unique_lock lock(owner_->mu_);
  if (!owner_->held_ && owner_->queue_.empty()) {
    owner_->held_ = true;
  } else {
    Turn turn;
    owner_->queue_.push_back({nullptr, &turn});
    turn.cv.wait(lock, [&turn] { return turn.granted; });
  }
  --owner_->aside_;
  t_aside = false;
}

std::size_t SerialExecutor::started_threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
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

  explicit Impl(std::size_t max) : max_threads(max) {}

  std::size_t max_threads;  // kMachineThreads until the cores are counted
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

  // Under `mu`.
  std::size_t limit() {
    constexpr std::size_t kAtLeast = 8;
    if (max_threads == kMachineThreads) {
      if (threads.size() < kAtLeast) return kAtLeast;
      max_threads = std::max<std::size_t>(kAtLeast, std::thread::hardware_concurrency());
    }
    return max_threads;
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
  } else if (!p.stopping && p.threads.size() < p.limit()) {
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
