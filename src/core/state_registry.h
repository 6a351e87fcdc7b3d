#pragma once
// Managed states looked up by type. Registration happens once at start-up;
// a second registration of a type is ignored.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace velto::core {

class StateRegistry {
 public:
  template <typename T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(value));
  }

  template <typename T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace velto::core
