// Native playback: loading a recording into the back end's player and the
// commands that drive it. Events reach the page on the load's channel.
#include "core/app_state.h"
#include "core/asset_scope.h"
#include "ipc/commands/registry.h"
#include "media/asset_scope.h"
#include "platform/audio_host.h"
#include "playback/native_audio.h"

namespace velto::ipc {

namespace {

using playback::NativeAudioState;

// Posts each event as its JSON text on the load's channel; a page that is
// gone drops it.
playback::EventSink channel_sink(std::shared_ptr<ChannelSink> channel) {
  return [channel = std::move(channel)](const playback::NativeAudioEvent& e) {
    try {
      channel->send(playback::event_message_text(e));
    } catch (...) {
    }
  };
}

}  // namespace

void register_playback_commands(CommandTable& t) {
  t.add_async("native_audio_load", [](CommandContext& c) {
    auto db = c.state<core::AppState>("db");
    auto audio = c.state<NativeAudioState>("audio");
    const auto path = c.arg<std::string>("path");
    const auto duration = c.arg<double>("durationSec");
    auto channel = c.channel("onEvent");
    auto loaded = playback::native_audio_load(*db, *audio, path, duration, channel_sink(std::move(channel)),
                                              platform::sdl_audio_host());
    // A rewrite may have moved the recording to a new file the page reads.
    if (loaded) media::asset_scope_allow_file(core::asset_scope(), loaded->path);
    return answer(loaded);
  });

  t.add_sync("native_audio_play", [](CommandContext& c) {
    auto audio = c.state<NativeAudioState>("audio");
    return answer(playback::native_audio_play(*audio));
  });

  t.add_sync("native_audio_pause", [](CommandContext& c) {
    auto audio = c.state<NativeAudioState>("audio");
    return answer(playback::native_audio_pause(*audio));
  });

  t.add_sync("native_audio_seek", [](CommandContext& c) {
    auto audio = c.state<NativeAudioState>("audio");
    const auto time_sec = c.arg<double>("timeSec");
    return answer(playback::native_audio_seek(*audio, time_sec));
  });

  t.add_sync("native_audio_set_rate", [](CommandContext& c) {
    auto audio = c.state<NativeAudioState>("audio");
    const auto rate = c.arg<float>("rate");
    return answer(playback::native_audio_set_rate(*audio, rate));
  });

  t.add_sync("native_audio_snapshot", [](CommandContext& c) {
    auto audio = c.state<NativeAudioState>("audio");
    return answer(playback::native_audio_snapshot(*audio));
  });

  t.add_sync("native_audio_stop", [](CommandContext& c) {
    auto audio = c.state<NativeAudioState>("audio");
    playback::native_audio_stop(*audio);
    return reply::null();
  });
}

}  // namespace velto::ipc
