#pragma once
// Letting go of the loaded recording before its file is moved: the engine
// is taken out of the player state under its lock and shut down outside it.
#include "playback/native_audio_state.h"

#include <functional>
#include <memory>

namespace velto::playback {

using EngineShutdown = std::function<void(std::shared_ptr<NativeAudioEngine>)>;

// True when an engine was loaded and has been handed to `shutdown`; false
// when none was loaded or the state is poisoned (then nothing changes).
bool native_audio_release(NativeAudioState& audio, const EngineShutdown& shutdown = native_audio_shutdown_engine);

}  // namespace velto::playback
