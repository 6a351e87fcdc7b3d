#pragma once
// The playback engine of the loaded recording, if any.
#include "core/guarded.h"

#include <memory>

namespace velto::playback {

class NativeAudioEngine;

struct NativeAudioState {
  core::Guarded<std::shared_ptr<NativeAudioEngine>> engine;
};

}  // namespace velto::playback
