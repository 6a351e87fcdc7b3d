#pragma once
// The check every local run passes before audio goes to the companion: a
// loopback address on 8741, a /health document that shows a ready engine,
// and a route directory that announces the asynchronous route. Writes no
// log line, touches no timeline, sends no audio.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::transcribe {

inline constexpr std::string_view kDefaultLocalAsrBase = "http://127.0.0.1:8741";
inline constexpr std::chrono::seconds kGateProbeLimit{8};

// The base without its trailing "/" characters.
std::string trim_trailing_slashes(std::string_view base);
// The given base, else the companion's default, trailing "/" removed.
std::string local_asr_base(const std::optional<std::string>& base);

std::expected<void, std::string> local_transcribe_gate(std::string_view base_url,
                                                       const std::filesystem::path& data_root);

}  // namespace velto::transcribe
