#pragma once
// Recovery of the installed runtime: start it once more to prove it healthy
// (rolling back to the previous version when it is broken), switch back to
// the previous version, or remove everything. Revalidate and restore run as
// jobs in the runtime job state, exactly like an install.
#include "core/cancel.h"
#include "runtime/install_payloads.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::runtime {

struct RuntimeHost;

std::expected<LocalRuntimeActionResult, std::string> local_runtime_revalidate_install(
    const RuntimeHost& host, const std::filesystem::path& data_root);
std::expected<LocalRuntimeActionResult, std::string> local_runtime_restore_previous(
    const RuntimeHost& host, const std::filesystem::path& data_root);
std::expected<LocalRuntimeActionResult, std::string> local_runtime_clear_install(
    const RuntimeHost& host, const std::filesystem::path& data_root);

struct RevalidateOutcome {
  enum class Kind { kRevalidated, kRolledBack, kFailed };
  Kind kind = Kind::kFailed;
  std::string text;  // the version, or the error code
};
RevalidateOutcome revalidate_install_blocking(const RuntimeHost& host, const std::filesystem::path& data_root,
                                              const core::CancelToken& cancel);
// The restored version, or an error code; the marker's current and previous swap.
std::expected<std::string, std::string> restore_previous_blocking(const RuntimeHost& host,
                                                                  const std::filesystem::path& data_root,
                                                                  const core::CancelToken& cancel);
// Restores the previous version after a health failure of the current one;
// refuses ("local_runtime_auto_rollback_skipped") for anything else.
std::expected<std::string, std::string> auto_rollback_to_previous(const RuntimeHost& host,
                                                                  const std::filesystem::path& data_root,
                                                                  const core::CancelToken& cancel,
                                                                  const std::string& code,
                                                                  const std::optional<std::string>& failed_version);

}  // namespace velto::runtime
