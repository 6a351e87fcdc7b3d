#pragma once
// The online engine settings of one transcription run: the optional `online`
// argument of project_run_transcribe (absent or null means a local run).
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velto::speech {

struct OnlineTranscribeBridge {
  std::string transcribe_url;
  std::optional<std::string> authorization;
  std::optional<std::uint64_t> timeout_sec;
  std::optional<std::string> native_adapter;
  std::optional<std::string> app_key;
  std::optional<std::string> api_secret;
  std::optional<std::string> accent;
};
constexpr auto json_struct(core::jr::Tag<OnlineTranscribeBridge>) {
  using S = OnlineTranscribeBridge;
  namespace jr = core::jr;
  return jr::describe<S>("OnlineTranscribeBridge", jr::UnknownKeys::kIgnore,
                         jr::required<&S::transcribe_url>("transcribeUrl"),
                         jr::optional<&S::authorization>("authorization"), jr::optional<&S::timeout_sec>("timeoutSec"),
                         jr::optional<&S::native_adapter>("nativeAdapter"), jr::optional<&S::app_key>("appKey"),
                         jr::optional<&S::api_secret>("apiSecret"), jr::optional<&S::accent>("accent"));
}

}  // namespace velto::speech
