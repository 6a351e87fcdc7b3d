#include "playback/native_audio_release.h"

namespace velto::playback {

bool native_audio_release(NativeAudioState& audio, const EngineShutdown& shutdown) {
  auto taken = audio.engine.with([](std::shared_ptr<NativeAudioEngine>& e) { return std::exchange(e, nullptr); });
  if (!taken || !*taken) return false;
  // Outside the lock: the shutdown waits for the engine to close the file.
  shutdown(std::move(*taken));
  return true;
}

}  // namespace velto::playback
