#pragma once
// A value behind a mutex that remembers when an exception escaped while it
// was held ("poisoned"), so readers can report the state as unavailable
// instead of trusting data a failed writer may have left half changed.
#include <exception>
#include <expected>
#include <mutex>
#include <type_traits>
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
  auto with(Fn&& fn) -> std::expected<std::invoke_result_t<Fn&, T&>, Poisoned> {
    using R = std::invoke_result_t<Fn&, T&>;
    static_assert(!std::is_reference_v<R>, "a reference must not outlive the lock; return a copy");
    std::lock_guard lock(mu_);
    if (poisoned_) return std::unexpected(Poisoned{});
    PoisonOnThrow mark{this, std::uncaught_exceptions()};
    if constexpr (std::is_void_v<R>) {
      fn(value_);
      return {};
    } else {
      return fn(value_);
    }
  }

  // Access even when poisoned (for shutdown paths that must proceed). An
  // exception escaping fn still poisons the state.
  template <typename Fn>
  auto with_even_if_poisoned(Fn&& fn) -> std::invoke_result_t<Fn&, T&> {
    using R = std::invoke_result_t<Fn&, T&>;
    static_assert(!std::is_reference_v<R>, "a reference must not outlive the lock; return a copy");
    std::lock_guard lock(mu_);
    PoisonOnThrow mark{this, std::uncaught_exceptions()};
    return fn(value_);
  }

  bool poisoned() {
    std::lock_guard lock(mu_);
    return poisoned_;
  }

 private:
  // Destroyed before the lock guard, so the flag is set while still held.
  struct PoisonOnThrow {
    Guarded* g;
    int before;
    ~PoisonOnThrow() {
      if (std::uncaught_exceptions() > before) g->poisoned_ = true;
    }
  };

  std::mutex mu_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace velto::core
