#pragma once
// Where command bodies run: one serial thread for synchronous commands (in
// arrival order) and a thread pool for asynchronous ones and their blocking
// work. Every task body is wrapped so an escaping exception never ends a thread.
// Threads start when work first needs them: a one-shot `invoke` that runs one
// command starts one thread, not the whole pool.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace velto::core {

// Names the calling thread for debuggers and `top -H`; Linux keeps the first
// 15 bytes of the name.
void set_current_thread_name(std::string_view name);

class SerialExecutor {
 public:
  SerialExecutor();
  // Runs what is queued and waits for the tasks stepped aside to end.
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;
  void post(std::function<void()> task);

  // Taken by a task of a serial executor that waits on something slow and
  // outside the application (a person's answer): while it lives, the tasks
  // queued behind it run on another thread; when it ends, the task waits
  // for its turn behind everything posted until then and goes on in order.
  // Outside a serial task (or nested) it does nothing.
  class StepAside {
   public:
    StepAside();
    ~StepAside();
    StepAside(const StepAside&) = delete;
    StepAside& operator=(const StepAside&) = delete;

   private:
    SerialExecutor* owner_ = nullptr;
  };

  // Threads started so far (one, plus one for each task stepped aside at once).
  std::size_t started_threads() const;

 private:
  struct Turn;
  struct Item {
    std::function<void()> task;
    Turn* turn = nullptr;  // a stepped-aside task waiting to go on
  };
  void work();
  // The order is free: a waiting turn takes it, or a thread takes the next task.
  void hand_on_locked(bool caller_takes_next);
  void ensure_worker_locked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  bool held_ = false;     // a task runs in order
  std::size_t aside_ = 0; // tasks stepped aside
  std::size_t idle_ = 0;
  bool done_ = false;
  std::vector<std::thread> threads_;  // started by the first post
};

// Runs up to `threads` tasks at once, each on the thread that went idle last.
// A thread is added only when a task arrives and no idle thread is free to
// take it; idle threads stay.
class TaskPool {
 public:
  // kMachineThreads: as many as the machine has cores, at least eight (the
  // cores are counted only when an eighth thread is busy, which a one-shot
  // command never makes).
  static constexpr std::size_t kMachineThreads = 0;
  explicit TaskPool(std::size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  void post(std::function<void()> task);
  // Waits for all outstanding work, including what running tasks post, then
  // stops the threads; posts after that are dropped.
  void join();
  // Threads started so far, and of those the ones waiting for work.
  std::size_t started_threads() const;
  std::size_t idle_threads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto::core
