#pragma once
// What a run asks of the online engines. The dispatch itself sits behind a
// hook so that tests can put a double in place of the vendors; everything
// else (vocabulary warnings, re-cutting and normalising the document) is
// the online engines' own code, called directly.
#include "core/app_state.h"
#include "core/json.h"
#include "lexicon/hotwords.h"
#include "stt/vocabulary.h"
#include "speech/cancel.h"
#include "speech/online_bridge.h"
#include "speech/timeline.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velto::transcribe {

struct OnlineDispatchRequest {
  const core::AppState* state = nullptr;
  speech::TranscribeTimelineRecorder* timeline = nullptr;
  std::filesystem::path audio_path;
  stt::OnlineVocabulary vocabulary;
  speech::OnlineTranscribeBridge settings;
  // The run's cancel pair when it has a request id: HTTP transfers carry
  // its token and waits go through speech::cancellable_sleep.
  std::optional<speech::CancelPair> cancel;
};

struct OnlineEngineHooks {
  // Transcribes with the engine the settings name: the transcript
  // document, or the engine's error text.
  std::function<std::expected<Json, std::string>(OnlineDispatchRequest&)> dispatch;
};

// Replaces the hooks; an empty dispatch restores the real one.
void set_online_engine_hooks(OnlineEngineHooks hooks);
OnlineEngineHooks online_engine_hooks();

}  // namespace velto::transcribe
