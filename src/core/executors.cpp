#include "core/executors.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <pthread.h>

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

SerialExecutor::SerialExecutor() : thread_([this](std::stop_token st) { run(st); }) {}

SerialExecutor::~SerialExecutor() {
  thread_.request_stop();
  cv_.notify_all();
}

void SerialExecutor::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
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

struct TaskPool::Impl {
  explicit Impl(std::size_t n) : pool(n) {}
  asio::thread_pool pool;
};

TaskPool::TaskPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

TaskPool::~TaskPool() { join(); }

void TaskPool::post(std::function<void()> task) {
  asio::post(impl_->pool, [t = std::move(task)] { run_guarded(t); });
}

void TaskPool::join() { impl_->pool.join(); }

}  // namespace velto::core
