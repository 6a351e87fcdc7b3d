#pragma once
// The player's surface: loading a recording (path resolution, container
// repair, the database path kept in step, a new engine thread) and the
// commands that drive or read the loaded engine.
#include "core/app_state.h"
#include "core/channel.h"
#include "platform/audio_host.h"
#include "playback/audio_payloads.h"
#include "playback/engine.h"
#include "playback/native_audio_state.h"
#include "playback/output.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace velto::playback {

// The handle of one engine thread.
class NativeAudioEngine {
 public:
  NativeAudioEngine(core::Sender<EngineCommand> commands, std::filesystem::path path,
                    std::shared_ptr<PlaybackShared> shared, std::thread thread);
  ~NativeAudioEngine();  // an engine never joined ends by itself once its commands close
  NativeAudioEngine(const NativeAudioEngine&) = delete;
  NativeAudioEngine& operator=(const NativeAudioEngine&) = delete;

  // False when the engine thread has ended.
  bool send(const EngineCommand& c) const { return commands_.send(c); }
  const std::filesystem::path& path() const { return path_; }
  const std::shared_ptr<PlaybackShared>& shared() const { return shared_; }
  // The engine thread, once; nothing after it was taken.
  std::optional<std::thread> take_thread();

 private:
  core::Sender<EngineCommand> commands_;
  std::filesystem::path path_;
  std::shared_ptr<PlaybackShared> shared_;
  std::mutex join_mu_;
  std::optional<std::thread> thread_;
};

// Probes the duration, starts the engine thread and waits (at most 30 s)
// for it to open its output.
std::expected<std::shared_ptr<NativeAudioEngine>, std::string> start_audio_engine(const std::filesystem::path& path,
                                                                                 double duration_sec, EventSink sink,
                                                                                 platform::AudioHost& host,
                                                                                 DriverLog driver_log = {});

NativeAudioSnapshot engine_snapshot(const NativeAudioEngine& engine);

// Stores the engine, shutting down the one it replaces.
std::expected<void, std::string> install_audio_engine(NativeAudioState& state, std::shared_ptr<NativeAudioEngine> engine);

// Sends Shutdown and waits for the engine thread to end.
void native_audio_engine_shutdown(const std::shared_ptr<NativeAudioEngine>& engine);

// Canonical form of an existing path as text; "无法规范化音频路径 ({}): {}".
std::expected<std::string, std::string> canonical_path_text(const std::filesystem::path& path);

// The stored path resolved under its read guard, and the path that plays
// after the container check (another file after a rewrite to WAV).
std::expected<std::pair<std::filesystem::path, std::filesystem::path>, std::string> resolve_playable_audio(
    const core::AppState& state, std::string_view path);

std::expected<NativeAudioSnapshot, std::string> native_audio_load(const core::AppState& state, NativeAudioState& audio,
                                                                  std::string_view path, double duration_sec,
                                                                  EventSink sink, platform::AudioHost& host);
std::expected<void, std::string> native_audio_play(NativeAudioState& audio);
std::expected<void, std::string> native_audio_pause(NativeAudioState& audio);
std::expected<void, std::string> native_audio_seek(NativeAudioState& audio, double time_sec);
std::expected<void, std::string> native_audio_set_rate(NativeAudioState& audio, float rate);
std::expected<NativeAudioSnapshot, std::string> native_audio_snapshot(NativeAudioState& audio);
// Never fails; a second stop does nothing.
void native_audio_stop(NativeAudioState& audio);

}  // namespace velto::playback
