#include "playback/native_audio_state.h"

namespace velto::playback {

// No engine can be loaded yet: there is nothing to shut down.
void native_audio_shutdown_engine(std::shared_ptr<NativeAudioEngine>) {}

}  // namespace velto::playback
