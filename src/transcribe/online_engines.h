#pragma once
// What a run asks of the online engines, behind hooks that the online
// dispatch fills in at start-up (tests put doubles here). Until then an
// online run fails with one clear text and local runs get the plain
// hot-word warning.
#include "core/app_state.h"
#include "core/json.h"
#include "lexicon/hotwords.h"
#include "transcribe/cancel.h"
#include "transcribe/online_bridge.h"
#include "transcribe/timeline.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velto::transcribe {

// The hot words of one run: the text and its terms (split at any white space).
struct RunHotwords {
  std::string text;
  std::vector<std::string> terms;
};
RunHotwords run_hotwords_from(const lexicon::GlossaryHotwords& hotwords);

enum class EngineClass {
  kLocalCompanion,
  kOpenaiAudio,
  kAssemblyai,
  kDeepgramListen,
  kDashscopeAsr,
  kXunfeiSpeedAsr,
  kGenericEndpoint,
};
// The class of an online run's native adapter (exact names; anything else is the generic endpoint).
EngineClass engine_class_of_adapter(const std::optional<std::string>& native_adapter);

struct OnlineDispatchRequest {
  const core::AppState* state = nullptr;
  TranscribeTimelineRecorder* timeline = nullptr;
  std::filesystem::path audio_path;
  const lexicon::GlossaryHotwords* glossary_hotwords = nullptr;
  RunHotwords hotwords;
  OnlineTranscribeBridge settings;
  // The run's cancel pair when it has a request id: HTTP transfers should
  // carry its token and waits go through cancellable_sleep.
  std::optional<CancelPair> cancel;
};

struct OnlineEngineHooks {
  // Transcribes with the engine the settings name; a reply in the
  // companion's shape, or the engine's error text.
  std::function<std::expected<Json, std::string>(OnlineDispatchRequest&)> dispatch;
  // Warning codes about the hot words for one engine class.
  std::function<std::vector<std::string>(EngineClass, const RunHotwords&, bool truncated)> vocabulary_warnings;
  // Rebuilds the reply's segments from timed words; how many it built, or nothing.
  std::function<std::optional<std::size_t>(Json& reply, const std::string& engine)> segments_from_timed_words;
  // Sentence splits and timing of an online reply; its warning codes.
  std::function<std::vector<std::string>(Json& reply, std::optional<double> duration_sec)> segments_normalize;
};

// Replaces the hooks; a function left empty keeps its default.
void set_online_engine_hooks(OnlineEngineHooks hooks);
OnlineEngineHooks online_engine_hooks();

inline constexpr std::string_view kOnlineEngineUnavailableText = "在线转写引擎不可用：此版本未包含在线转写。";

}  // namespace velto::transcribe
