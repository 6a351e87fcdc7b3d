#pragma once
// Whether the local companion may receive audio: its address must be the
// loopback companion, and its /health document must show a real engine with
// FFmpeg and the chosen model ready and loaded. Each refusal is one Chinese
// advice text that the run reports as its error.
#include "core/json.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

inline constexpr std::string_view kNotLoopbackText =
    "本机 ASR 地址必须是 127.0.0.1:8741 loopback，已拒绝向非本机地址发送音频。";

// `service` is "velto-asr" and `status` is "ok".
bool is_velto_asr_health(const Json& health);

// The base without its trailing "/" must be the loopback companion.
std::expected<void, std::string> local_asr_base_url_check(std::string_view base_url);

// The first failing readiness rule's text; a member of another JSON type
// than expected counts as absent.
std::expected<void, std::string> local_transcribe_readiness(const Json& health,
                                                            const std::optional<std::string>& preferred_model);

}  // namespace velto::asr
