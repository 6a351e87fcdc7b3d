/*
 * Loads a recording and passes player commands to the engine that plays it. A load resolves the
 * path, repairs the container if needed, brings the database in step, starts an engine thread and
 * only then swaps it into the shared slot, shutting down the previous one. Play, pause, seek and
 * rate changes are queued to the engine in that slot, while snapshots read its shared atomics
 * directly. Failures come back as text, with separate messages for no loaded audio, an ended
 * engine and a poisoned state.
 */
#include "playback/native_audio.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "media/audio_ffmpeg.h"
#include "media/media_base.h"
#include "playback/container_repair.h"
#include "playback/engine_thread.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <system_error>

namespace velto::playback {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPoisoned = "native audio state poisoned";
constexpr std::string_view kNotLoaded = "未加载音频";
constexpr std::string_view kEngineGone = "音频引擎已停止";
constexpr auto kStartWait = std::chrono::seconds(30);

// Two results are nested: the outer one fails when the state is poisoned, the inner one when
// nothing is loaded or the engine has ended. Success means the command was queued, not that it has
// been carried out.
std::expected<void, std::string> send_command(NativeAudioState& audio, const EngineCommand& c) {
  auto r = audio.engine.with([&](std::shared_ptr<NativeAudioEngine>& slot) -> std::expected<void, std::string> {
    if (!slot) return std::unexpected(std::string(kNotLoaded));
    if (!slot->send(c)) return std::unexpected(std::string(kEngineGone));
    return {};
  });
  if (!r) return std::unexpected(std::string(kPoisoned));
  return *r;
}

// Frames / rate of the default track as the container states them; 0 when
// the file cannot be probed.
double probed_duration(const fs::path& path) {
  const auto d = media::probe_audio_duration_sec(path);
  return d && std::isfinite(*d) && *d > 0 ? *d : 0.0;
}

// Takes the longer value, since seeks are clamped to the duration and a short one would make the
// end unreachable. Given 90 and probed 92.5 yields 92.5; a given 0 or NaN falls back to the probed
// value, and 0 remains if neither is usable.
double choose_duration(double given, double probed) {
  if (given > 0) return probed > 0 ? std::max(given, probed) : given;
  return probed > 0 ? probed : 0.0;
}

}  // namespace

NativeAudioEngine::NativeAudioEngine(core::Sender<EngineCommand> commands, fs::path path,
                                     std::shared_ptr<PlaybackShared> shared, std::thread thread)
    : commands_(std::move(commands)), path_(std::move(path)), shared_(std::move(shared)), thread_(std::move(thread)) {}

// Closing the sender makes the engine's command wait report kClosed, which ends its loop. The
// thread is detached because destroying a joinable std::thread terminates the process, and a join
// could block whoever drops the last reference.
NativeAudioEngine::~NativeAudioEngine() {
  commands_.reset();
  if (thread_ && thread_->joinable()) thread_->detach();
}

std::optional<std::thread> NativeAudioEngine::take_thread() {
  // The exchange under the lock gives the thread to one caller only, so two shutdowns at once
  // cannot both join it.
  std::lock_guard lock(join_mu_);
  return std::exchange(thread_, std::nullopt);
}

std::expected<std::shared_ptr<NativeAudioEngine>, std::string> start_audio_engine(const fs::path& path,
                                                                                 double duration_sec, EventSink sink,
                                                                                 platform::AudioHost& host,
                                                                                 DriverLog driver_log) {
  const double d = choose_duration(duration_sec, probed_duration(path));
  auto [commands_tx, commands_rx] = core::make_channel<EngineCommand>();
  std::promise<EngineStartReply> reply;
  // Taken before the promise is moved into the inputs; afterwards this one has no shared state
  // left.
  auto started = reply.get_future();
  // Only a pointer to host is kept, so host must outlive the engine thread, even one detached
  // after a timeout.
  EngineThreadInputs inputs{path, d, std::move(commands_rx), std::move(reply), std::move(sink), &host};
  // Set apart from the list above so that stretch_create, which comes before it, keeps its
  // default.
  inputs.driver_log = std::move(driver_log);
  std::thread thread;
  try {
    thread = std::thread(
        [](EngineThreadInputs in) {
          try {
            engine_thread_main(std::move(in));
          } catch (const std::exception& e) {
            std::fprintf(stderr, "native_audio: engine thread failed: %s\n", e.what());
          } catch (...) {
            std::fprintf(stderr, "native_audio: engine thread failed\n");
          }
        },
        std::move(inputs));
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("启动音频引擎线程失败: ") + e.what());
  }
  if (started.wait_for(kStartWait) != std::future_status::ready) {
    thread.detach();  // it ends at its first command wait: the sender is dropped here
    return std::unexpected(std::string("音频引擎启动超时"));
  }
  EngineStartReply r;
  try {
    r = started.get();
  } catch (const std::future_error&) {
    thread.join();
    return std::unexpected(std::string("音频引擎启动超时"));
  }
  // After a failed open the engine thread returns right after its reply, so it can be joined here.
  if (!r) {
    thread.join();
    return std::unexpected(r.error());
  }
  return std::make_shared<NativeAudioEngine>(std::move(commands_tx), path, std::move(*r), std::move(thread));
}

// Each value is loaded on its own, so while playing they may stem from slightly different moments.
// Stored units are converted back: 1'500'000 becomes 1.5 s and a rate of 1250 becomes 1.25.
NativeAudioSnapshot engine_snapshot(const NativeAudioEngine& engine) {
  const PlaybackShared& sh = *engine.shared();
  NativeAudioSnapshot s;
  s.playing = sh.running.load();
  s.current_time_sec = static_cast<double>(sh.position_us.load()) / 1'000'000.0;
  s.duration_sec = static_cast<double>(sh.duration_us.load()) / 1'000'000.0;
  s.rate = static_cast<float>(sh.rate_milli.load()) / 1000.0f;
  s.path = core::display_path_string(text::to_valid_utf8(engine.path().string()));
  return s;
}

// A null engine is ignored. This must not be called from inside the event sink: the sink runs on
// the engine or decode thread, and the join would wait for the very thread making the call.
void native_audio_engine_shutdown(const std::shared_ptr<NativeAudioEngine>& engine) {
  if (!engine) return;
  // The result does not matter: an engine that has already ended still has a thread to join. A
  // later call finds no thread and returns without waiting.
  engine->send(EngineCommand::shutdown());
  if (auto t = engine->take_thread(); t && t->joinable()) t->join();
}

std::expected<void, std::string> install_audio_engine(NativeAudioState& state, std::shared_ptr<NativeAudioEngine> engine) {
  auto r = state.engine.with([&](std::shared_ptr<NativeAudioEngine>& slot) {
    // The new engine is in the slot before the old one is shut down, and the old thread has ended
    // by the time this returns.
    auto previous = std::exchange(slot, std::move(engine));
    native_audio_engine_shutdown(previous);
  });
  // On a poisoned state the new engine is dropped here and ends by itself.
  if (!r) return std::unexpected(std::string(kPoisoned));
  return {};
}

std::expected<std::string, std::string> canonical_path_text(const fs::path& path) {
  auto c = core::canonical_path(path);
  if (!c) {
    return std::unexpected(fmt::format("无法规范化音频路径 ({}): {}",
                                       core::display_path_string(text::to_valid_utf8(path.string())),
                                       core::io_error_text(c.error())));
  }
  return text::to_valid_utf8(c->string());
}

std::expected<std::pair<fs::path, fs::path>, std::string> resolve_playable_audio(const core::AppState& state,
                                                                                std::string_view path) {
  auto resolved = media::resolve_stored_audio_path(state, path);
  if (!resolved) return std::unexpected(resolved.error());
  // The probe is passed in so that the container check can measure a file's duration. The returned
  // pair holds equal paths when no other file has to be played.
  auto normalized = normalize_audio_container(*resolved, state.app_data_root, [](const fs::path& p) {
    return media::probe_audio_duration_sec(p);
  });
  if (!normalized) return std::unexpected(normalized.error());
  return std::pair{*resolved, normalized->path};
}

// Any failure before the install leaves the slot alone, so the recording loaded earlier stays
// available.
std::expected<NativeAudioSnapshot, std::string> native_audio_load(const core::AppState& state, NativeAudioState& audio,
                                                                  std::string_view path, double duration_sec,
                                                                  EventSink sink, platform::AudioHost& host) {
  std::expected<std::pair<fs::path, fs::path>, std::string> playable;
  try {
    playable = resolve_playable_audio(state, path);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("音频规范化任务失败: ") + e.what());
  }
  if (!playable) return std::unexpected(playable.error());
  const auto& [resolved, file] = *playable;

  if (resolved != file) {
    // The container was rewritten to a new file: the row must name it.
    const std::string old_text = canonical_path_text(resolved).value_or(std::string(path));
    auto new_text = canonical_path_text(file);
    if (!new_text) return std::unexpected(new_text.error());
    auto changed = repoint_remuxed_audio(state, path, resolved, file);
    if (!changed) return std::unexpected(changed.error());
    // No row names the new file, so the load stops instead of playing audio the database does not
    // know.
    if (*changed == 0) {
      core::append_desktop_log(state.app_data_root,
                               fmt::format("audio_normalize path_update unmatched old={} new={}", old_text, *new_text));
      return std::unexpected(
          std::string("音频已重封装为 WAV，但数据库路径未更新（未匹配到记录）。请重新导入该文件。"));
    }
  }

  // Holds its own copy of the root because it is kept by the engine thread, which can outlast this
  // call.
  auto log_driver = [root = state.app_data_root](const std::string& detail) {
    core::append_desktop_log(root, "WARN native_audio output_open_failed driver=" + detail);
  };
  auto engine = start_audio_engine(file, duration_sec, std::move(sink), host, log_driver);
  if (!engine) return std::unexpected(engine.error());
  // Taken before the install, which moves the engine pointer away.
  const NativeAudioSnapshot snapshot = engine_snapshot(**engine);
  if (auto installed = install_audio_engine(audio, std::move(*engine)); !installed) {
    return std::unexpected(installed.error());
  }
  return snapshot;
}

std::expected<void, std::string> native_audio_play(NativeAudioState& audio) {
  return send_command(audio, EngineCommand::play());
}

std::expected<void, std::string> native_audio_pause(NativeAudioState& audio) {
  return send_command(audio, EngineCommand::pause());
}

// The time is passed on unchecked; the engine step turns NaN and negative values into 0 and caps
// the rest at the duration.
std::expected<void, std::string> native_audio_seek(NativeAudioState& audio, double time_sec) {
  return send_command(audio, EngineCommand::seek(time_sec));
}

// Out-of-range rates are accepted here and clamped in the engine step, so asking for 5 plays at 3.
std::expected<void, std::string> native_audio_set_rate(NativeAudioState& audio, float rate) {
  return send_command(audio, EngineCommand::set_rate(rate));
}

std::expected<NativeAudioSnapshot, std::string> native_audio_snapshot(NativeAudioState& audio) {
  auto r = audio.engine.with([](std::shared_ptr<NativeAudioEngine>& slot) -> std::expected<NativeAudioSnapshot, std::string> {
    if (!slot) return std::unexpected(std::string(kNotLoaded));
    return engine_snapshot(*slot);
  });
  if (!r) return std::unexpected(std::string(kPoisoned));
  return *r;
}

void native_audio_stop(NativeAudioState& audio) {
  (void)audio.engine.with([](std::shared_ptr<NativeAudioEngine>& slot) {
    // Emptied first, so the slot holds no engine once the stop is done and later commands report
    // that nothing is loaded.
    auto engine = std::exchange(slot, nullptr);
    native_audio_engine_shutdown(engine);
  });
}

}  // namespace velto::playback
