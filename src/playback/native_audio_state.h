#pragma once
// The playback engine of the loaded recording, if any.
#include "core/guarded.h"

#include <memory>

namespace velto::playback {

class NativeAudioEngine;

struct NativeAudioState {
  core::Guarded<std::shared_ptr<NativeAudioEngine>> engine;
};

// Sends Shutdown to an engine that has been taken out of the state and
// joins its thread on a short-lived helper thread; waits at most 300 ms.
// Safe with a null engine.
void native_audio_shutdown_engine(std::shared_ptr<NativeAudioEngine> engine);

}  // namespace velto::playback
