#pragma once
// The system credential store behind one small interface: the Secret Service
// (libsecret) on Linux, and an in-memory double for tests. Entries are named
// by a service and a user name; the secret is text.
//
// Failures tell apart a store that is not there or cannot be used right now
// (no session bus, no secret service, a locked collection) from a store that
// answered with an error. "No entry" is never a failure.
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace velto::platform {

enum class CredentialErrorKind {
  kUnavailable,  // no session bus or no secret service answering
  kLocked,       // the store answers but the collection or entry is locked
  kFailed,       // any other error reported by the store
};

struct CredentialError {
  CredentialErrorKind kind = CredentialErrorKind::kFailed;
  std::string message;  // the store's wording; never holds a secret
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret, or nothing when no entry exists.
  virtual std::expected<std::optional<std::string>, CredentialError> read(const std::string& service,
                                                                          const std::string& user) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, CredentialError> write(const std::string& service, const std::string& user,
                                                     const std::string& secret) = 0;
  // True when an entry was deleted, false when there was none.
  virtual std::expected<bool, CredentialError> remove(const std::string& service, const std::string& user) = 0;
};

// Attribute names of the Secret Service entries: `service`, `username` and
// `target` (user name, a full stop and the service), as other tools expect.
inline constexpr const char* kAttrService = "service";
inline constexpr const char* kAttrUsername = "username";
inline constexpr const char* kAttrTarget = "target";

// The session's Secret Service. Without a session bus it reports
// kUnavailable at once and never starts a bus of its own.
std::shared_ptr<CredentialStore> make_secret_service_store();

// Test double: entries in memory, with switchable failures.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read(const std::string& service,
                                                                  const std::string& user) override;
  std::expected<void, CredentialError> write(const std::string& service, const std::string& user,
                                             const std::string& secret) override;
  std::expected<bool, CredentialError> remove(const std::string& service, const std::string& user) override;

  // Every later call of that kind fails with `error` (nothing: works again).
  void fail_reads(std::optional<CredentialError> error);
  void fail_writes(std::optional<CredentialError> error);
  void fail_removes(std::optional<CredentialError> error);

  // Direct access that bypasses the failure switches and the counters.
  std::optional<std::string> peek(const std::string& service, const std::string& user) const;
  void put(const std::string& service, const std::string& user, const std::string& secret);
  int read_calls() const;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<CredentialError> fail_read_, fail_write_, fail_remove_;
  int read_calls_ = 0;
};

}  // namespace velto::platform
