#pragma once
// What the player reports: the messages sent on the playback channel and the
// player's state.
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velto::playback {

// Records below are written through their descriptor tables, the event by hand.
using core::jr::to_json;

struct NativeAudioEvent {
  enum class Kind : std::uint8_t {
    kReady,          // data {durationSec}
    kPlaying,        // no data
    kPaused,         // no data
    kSeeked,         // data {sec}
    kTimeUpdate,     // data {sec}
    kEnded,          // no data
    kUnderrun,       // data {consecutive}
    kDeviceChanged,  // data {message}
    kError,          // data {message}
  };
  Kind kind = Kind::kPlaying;
  double sec = 0;  // durationSec of "ready", sec of "seeked" and "timeUpdate"
  std::uint32_t consecutive = 0;
  std::string message;

  static NativeAudioEvent ready(double duration_sec) { return {Kind::kReady, duration_sec, 0, {}}; }
  static NativeAudioEvent playing() { return {Kind::kPlaying, 0, 0, {}}; }
  static NativeAudioEvent paused() { return {Kind::kPaused, 0, 0, {}}; }
  static NativeAudioEvent seeked(double sec) { return {Kind::kSeeked, sec, 0, {}}; }
  static NativeAudioEvent time_update(double sec) { return {Kind::kTimeUpdate, sec, 0, {}}; }
  static NativeAudioEvent ended() { return {Kind::kEnded, 0, 0, {}}; }
  static NativeAudioEvent underrun(std::uint32_t consecutive) { return {Kind::kUnderrun, 0, consecutive, {}}; }
  static NativeAudioEvent device_changed(std::string message) {
    return {Kind::kDeviceChanged, 0, 0, std::move(message)};
  }
  static NativeAudioEvent error(std::string message) { return {Kind::kError, 0, 0, std::move(message)}; }
};
// {"event": name} plus {"data": {...}} for events that carry data; written by
// hand, as the data depends on the event.
OJson to_json(const NativeAudioEvent& e);
// The message text posted on the channel.
std::string event_message_text(const NativeAudioEvent& e);

// Where the player's threads hand their events (the front end's channel).
// Must not block; failures are the sink's to drop.
using EventSink = std::function<void(const NativeAudioEvent&)>;

struct NativeAudioSnapshot {
  bool playing = false;
  double current_time_sec = 0;  // null when not finite
  double duration_sec = 0;      // null when not finite
  float rate = 1.0f;            // written as the 32-bit value it is
  std::string path;
};
constexpr auto json_struct(core::jr::Tag<NativeAudioSnapshot>) {
  using S = NativeAudioSnapshot;
  namespace jr = core::jr;
  return jr::describe<S>("NativeAudioSnapshot", jr::UnknownKeys::kIgnore, jr::required<&S::playing>("playing"),
                         jr::required<&S::current_time_sec>("currentTimeSec"),
                         jr::required<&S::duration_sec>("durationSec"), jr::required<&S::rate>("rate"),
                         jr::required<&S::path>("path"));
}

}  // namespace velto::playback
