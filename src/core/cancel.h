#pragma once
// Shared cancel tokens and a registry keyed by request id. Sleeps wait on the
// token so a cancel is noticed within one slice (at most 250 ms).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velto::core {

class CancelToken {
 public:
  void cancel();
  bool cancelled() const { return flag_.load(std::memory_order_acquire); }
  // Sleeps up to `d`; returns false when cancelled before the time is up.
  bool sleep_for(std::chrono::milliseconds d) const;

  // While the returned guard lives, `wake` runs once when the token fires
  // (at once if it already has), so a waiter blocked elsewhere (a socket
  // poll) notices without polling. The guard's destructor waits for a
  // running `wake` to return, so `wake` may use what the waiter owns.
  class WakeGuard {
   public:
    WakeGuard() = default;
    WakeGuard(WakeGuard&& o) noexcept : token_(o.token_), id_(o.id_) { o.token_ = nullptr; }
    WakeGuard& operator=(WakeGuard&&) = delete;
    ~WakeGuard();

   private:
    friend class CancelToken;
    WakeGuard(const CancelToken* t, std::uint64_t id) : token_(t), id_(id) {}
    const CancelToken* token_ = nullptr;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] WakeGuard on_cancel(std::function<void()> wake) const;

 private:
  std::atomic<bool> flag_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::uint64_t next_waker_ = 0;
  mutable std::map<std::uint64_t, std::function<void()>> wakers_;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

// Request id -> token. `remove_if_same` only removes the token the caller
// registered, so a finished request never drops a newer one under its id.
class CancelRegistry {
 public:
  // A token already registered under the id is fired and replaced, so an
  // earlier request under the same id does not run on uncancellable.
  CancelTokenPtr register_id(const std::string& id);
  // Fires and removes; false when no such id.
  bool cancel(const std::string& id);
  void remove_if_same(const std::string& id, const CancelTokenPtr& token);
  bool contains(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, CancelTokenPtr> tokens_;
};

}  // namespace velto::core
