#pragma once
// One read-only look at the installed runtime: missing, installed or
// corrupt, with its versions, executable and the reason it is not usable.
// It trusts only the marker and what it sees on disk; it starts nothing.
#include "runtime/install_payloads.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velto::runtime {

LocalRuntimeInstalledInfo inspect_local_runtime_install(const std::filesystem::path& data_root);
// The first missing or broken resource beside the executable, as a sentence.
std::optional<std::string> check_sidecar_resources(const std::filesystem::path& executable);
// The executable when the installation inspects as installed.
std::optional<std::filesystem::path> ready_local_runtime_executable(const std::filesystem::path& data_root);

}  // namespace velto::runtime
