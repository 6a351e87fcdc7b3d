#pragma once
// The local-runtime panel's one question: manifest, offered version and
// size, disk need and free space, the job's progress, the installed copy,
// and one advice sentence for what stands in the user's way.
#include "runtime/install_payloads.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::runtime {

struct RuntimeHost;

std::expected<LocalRuntimeDiagnose, std::string> local_runtime_diagnose(const RuntimeHost& host,
                                                                        const std::filesystem::path& data_root);
// The Chinese advice for an error code; an unknown code comes back unchanged.
// A download failure's "<source>: " prefix is looked past.
std::string local_runtime_issue_message(std::string_view code);

}  // namespace velto::runtime
