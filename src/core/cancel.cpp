/*
 * Implements one-shot cancel tokens and the table that finds them by request id. Firing a token
 * sets its flag, runs the registered wake-ups and then releases sleepers. The registry drops its
 * own lock before it fires a token, so wake-ups do not run under that lock.
 */
#include "core/cancel.h"

namespace velto::core {

void CancelToken::cancel() {
  {
    std::lock_guard lock(mu_);
    // Only the first cancel gets past this, so the wake-ups run once. They run with mu_ held and
    // must not call on_cancel, sleep_for or cancel on this token.
    if (flag_.exchange(true, std::memory_order_acq_rel)) return;
    // Under the lock, so a guard being destroyed waits for its wake-up.
    for (auto& [id, wake] : wakers_) wake();
  }
  cv_.notify_all();
}

CancelToken::WakeGuard CancelToken::on_cancel(std::function<void()> wake) const {
  std::lock_guard lock(mu_);
  // cancel sets the flag under the same lock, so a wake-up is either run here or found in the map,
  // never missed.
  if (cancelled()) {
    wake();
    return {};
  }
  const auto id = ++next_waker_;
  wakers_.emplace(id, std::move(wake));
  return WakeGuard(this, id);
}

CancelToken::WakeGuard::~WakeGuard() {
  if (!token_) return;
  std::lock_guard lock(token_->mu_);
  token_->wakers_.erase(id_);
}

bool CancelToken::sleep_for(std::chrono::milliseconds d) const {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return cancelled(); });
}

CancelTokenPtr CancelRegistry::register_id(const std::string& id) {
  auto token = std::make_shared<CancelToken>();
  CancelTokenPtr previous;
  {
    std::lock_guard lock(mu_);
    auto& slot = tokens_[id];
    previous = std::move(slot);
    slot = token;
  }
  if (previous) previous->cancel();
  return token;
}

bool CancelRegistry::cancel(const std::string& id) {
  CancelTokenPtr token;
  {
    std::lock_guard lock(mu_);
    auto it = tokens_.find(id);
    if (it == tokens_.end()) return false;
    token = it->second;
    tokens_.erase(it);
  }
  token->cancel();
  return true;
}

void CancelRegistry::remove_if_same(const std::string& id, const CancelTokenPtr& token) {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(id);
  if (it != tokens_.end() && it->second == token) tokens_.erase(it);
}

bool CancelRegistry::contains(const std::string& id) const {
  std::lock_guard lock(mu_);
  return tokens_.contains(id);
}

}  // namespace velto::core
