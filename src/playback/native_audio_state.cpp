#include "playback/native_audio_state.h"

#include "playback/native_audio.h"

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

namespace velto::playback {

void native_audio_shutdown_engine(std::shared_ptr<NativeAudioEngine> engine) {
  if (!engine) return;
  engine->send(EngineCommand::shutdown());
  auto thread = engine->take_thread();
  if (!thread || !thread->joinable()) return;
  // The join runs on a helper so a slow device close cannot hold the caller
  // (a relocation waiting to move files) for long.
  auto joined = std::make_shared<std::promise<void>>();
  auto done = joined->get_future();
  try {
    std::thread([t = std::move(*thread), engine = std::move(engine), joined]() mutable {
      t.join();
      joined->set_value();
    }).detach();
  } catch (const std::system_error&) {
    return;  // the moved-from handle is left to end by itself
  }
  done.wait_for(std::chrono::milliseconds(300));
}

}  // namespace velto::playback
