#include "core/executors.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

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

TaskPool::TaskPool(std::size_t threads) : max_threads_(std::max<std::size_t>(threads, 1)) {}

TaskPool::~TaskPool() { join(); }

void TaskPool::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  // While joining, work posted by a running task still runs (join waits for
  // all outstanding work); once every thread has ended, posts are dropped.
  if (stopping_ && live_ == 0) return;
  queue_.push_back([t = std::move(task)] { run_guarded(t); });
  // Every queued task beyond the idle threads gets a thread of its own, up to the limit.
  if (!stopping_ && queue_.size() > idle_ && threads_.size() < max_threads_) {
    ++live_;
    threads_.emplace_back([this] { work(); });
  }
  cv_.notify_one();
}

void TaskPool::work() {
  std::unique_lock lock(mu_);
  while (true) {
    ++idle_;
    cv_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (queue_.empty()) {  // stopping and nothing left
      --live_;
      return;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void TaskPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

std::size_t TaskPool::started_threads() {
  std::lock_guard lock(mu_);
  return threads_.size();
}

}  // namespace velto::core
