#pragma once
// The playback engine's loop as a pure step: given its loop state, the
// shared atomics, one input (a command, an output error or a tick) and the
// time, it updates the state and acts through EngineEffects. The engine
// thread only feeds it; tests drive it with tables.
#include "playback/audio_payloads.h"
#include "playback/output.h"
#include "playback/playback_shared.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace velto::playback {

struct EngineCommand {
  enum class Code : std::uint8_t { kPlay = 0, kPause = 1, kSeek = 2, kSetRate = 3, kShutdown = 4 };
  Code code = Code::kPlay;
  double seek_sec = 0;  // Seek
  float rate = 1.0f;    // SetRate

  static EngineCommand play() { return {Code::kPlay, 0, 1.0f}; }
  static EngineCommand pause() { return {Code::kPause, 0, 1.0f}; }
  static EngineCommand seek(double sec) { return {Code::kSeek, sec, 1.0f}; }
  static EngineCommand set_rate(float r) { return {Code::kSetRate, 0, r}; }
  static EngineCommand shutdown() { return {Code::kShutdown, 0, 1.0f}; }
};

using EngineClock = std::chrono::steady_clock;

enum class AnnouncedState : std::uint8_t { kNone, kPlaying, kPaused, kEnded };

struct BusyRetry {
  std::string text;
  EngineClock::time_point deadline;
  std::uint32_t retries_left = 3;
  bool resume = false;
};

struct EngineLoopState {
  AnnouncedState announced = AnnouncedState::kNone;
  bool playing_announced = false;
  std::uint32_t xrun_count = 0;
  std::uint32_t underrun_count = 0;
  std::uint32_t stall_count = 0;
  std::uint64_t last_position_us = 0;
  std::optional<EngineClock::time_point> last_rebuild_at;
  std::optional<EngineClock::time_point> last_xrun_at;
  EngineClock::time_point last_time_update_at{};
  std::optional<BusyRetry> busy_retry;
};

struct EngineTick {};
using EngineInput = std::variant<EngineCommand, OutputErrorMessage, EngineTick>;

// What a step does outside its state.
class EngineEffects {
 public:
  virtual ~EngineEffects() = default;
  virtual void emit(const NativeAudioEvent& e) = 0;
  // One diagnostic line on standard error (without the line break).
  virtual void log_line(const std::string& line) = 0;
  // Drops the current output and opens a new one handed to the decode
  // thread; the failure text when that fails (no output is left then).
  virtual std::expected<void, std::string> rebuild(bool resume) = 0;
  // Drops the audio queued in the current output's ring, up to what the
  // decoder has written so far; the render callback goes on from there.
  virtual void drop_queued_audio() = 0;
};

enum class StepResult { kContinue, kShutdown };

StepResult engine_step(EngineLoopState& st, PlaybackShared& sh, const EngineInput& input, EngineClock::time_point now,
                       EngineEffects& fx);

// The stored rate for a requested one: clamped to [0.25, 3], in thousandths.
std::uint32_t rate_milli_for(float rate);

}  // namespace velto::playback
