#pragma once
// The "native-audio-engine" thread: opens the output, starts the decode
// thread, then feeds engine_step with commands, output errors and ticks
// until Shutdown or until every command sender is gone.
#include "core/channel.h"
#include "platform/audio_host.h"
#include "playback/audio_payloads.h"
#include "playback/engine.h"
#include "playback/output.h"
#include "playback/tempo.h"

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace velto::playback {

using EngineStartReply = std::expected<std::shared_ptr<PlaybackShared>, std::string>;

struct EngineThreadInputs {
  std::filesystem::path path;
  double duration_sec = 0;  // already chosen by the load
  core::Receiver<EngineCommand> commands;
  std::promise<EngineStartReply> reply;
  EventSink sink;
  platform::AudioHost* host = nullptr;
  StretchCreateFn stretch_create = &tempo_stretch_create;
  DriverLog driver_log;
};

void engine_thread_main(EngineThreadInputs in);

}  // namespace velto::playback
