#pragma once
// A value behind a mutex that remembers when an exception escaped while it
// was held ("poisoned"), so readers can report the state as unavailable
// instead of trusting data a failed writer may have left half changed.
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace velto::core {

struct Poisoned {};

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Runs fn(T&) under the lock. Returns Poisoned when the state was already
  // poisoned; an exception escaping fn poisons it and propagates.
  template <typename Fn>
  auto with(Fn&& fn) -> std::expected<decltype(fn(std::declval<T&>())), Poisoned> {
    std::lock_guard lock(mu_);
    if (poisoned_) return std::unexpected(Poisoned{});
    const int before = std::uncaught_exceptions();
    struct Mark {
      Guarded* g;
      int before;
      ~Mark() {
        if (std::uncaught_exceptions() > before) g->poisoned_ = true;
      }
    } mark{this, before};
    if constexpr (std::is_void_v<decltype(fn(std::declval<T&>()))>) {
      fn(value_);
      return {};
    } else {
      return fn(value_);
    }
  }

  // Access even when poisoned (for shutdown paths that must proceed).
  template <typename Fn>
  auto with_even_if_poisoned(Fn&& fn) {
    std::lock_guard lock(mu_);
    return fn(value_);
  }

  bool poisoned() {
    std::lock_guard lock(mu_);
    return poisoned_;
  }

 private:
  std::mutex mu_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace velto::core
