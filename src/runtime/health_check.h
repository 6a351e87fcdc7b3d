#pragma once
// Proves a runtime executable healthy before anything relies on it: started
// once on a free loopback port with the companion's model environment, it
// must answer GET /health with service "velto-asr" and its three readiness
// flags true. A failure carries the last lines the child wrote.
#include "core/cancel.h"
#include "core/json.h"
#include "core/process.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::runtime {

struct VerifyOptions {
  std::chrono::milliseconds deadline{90'000};
  std::chrono::milliseconds poll_interval{250};
  std::chrono::milliseconds request_timeout{60'000};
};

// Nothing when healthy; else an error text ("cancelled" when the token fired).
std::expected<void, std::string> verify_installed_runtime(const std::filesystem::path& executable,
                                                          const std::filesystem::path& models_dir,
                                                          const core::CancelToken* cancel,
                                                          const VerifyOptions& options);

std::expected<std::uint16_t, std::string> pick_free_loopback_port();
// The companion's model environment for `models_dir` with the preferences of
// its data root (its parent): the same the supervised companion gets.
void apply_sidecar_model_env(core::ProcessOptions& command, const std::filesystem::path& models_dir);
// "velto-local-runtime-<purpose>-<port>-<ms>-<stream>.log" inside `folder`.
std::filesystem::path verify_log_path(const std::filesystem::path& folder, std::string_view purpose,
                                      std::uint16_t port, std::string_view stream);
bool is_healthy_answer(const Json& body);
bool is_fatal_health_http_status(std::string_view error);
// The last complete lines of a log (at most 6 from its last 8 KiB) joined with " | ".
std::optional<std::string> read_log_tail(const std::filesystem::path& log);
std::string append_verify_log_tails(std::string error, const std::filesystem::path& stderr_log,
                                    const std::filesystem::path& stdout_log);
// Failures that say nothing about the runtime itself (cancel, port, connection).
bool is_transient_verify_failure(std::string_view error);

// Kills every runtime a health check is running right now (the application
// is exiting and will not wait for the checks to end).
void stop_running_health_checks();

}  // namespace velto::runtime
