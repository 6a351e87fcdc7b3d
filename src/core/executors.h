#pragma once
// Where command bodies run: one serial thread for synchronous commands (in
// arrival order) and a thread pool for asynchronous ones and their blocking
// work. Every task body is wrapped so an escaping exception never ends a thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace velto::core {

// Names the calling thread for debuggers and `top -H`; Linux keeps the first
// 15 bytes of the name.
void set_current_thread_name(std::string_view name);

class SerialExecutor {
 public:
  SerialExecutor();
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;
  void post(std::function<void()> task);

 private:
  void run(std::stop_token stop);
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> queue_;
  std::jthread thread_;
};

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Runs on the thread that went idle last, or on the next to finish.
  void post(std::function<void()> task);
  // Waits for queued work to finish and stops the threads; later posts never run.
  void join();
  std::size_t idle_threads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto::core
