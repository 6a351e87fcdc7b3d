/*
 * Turns a player event into the compact JSON text for the playback channel; its kind chooses the
 * event name and which data field, if any, goes with it.
 */
#include "playback/audio_payloads.h"

namespace velto::playback {

namespace {

const char* event_name(NativeAudioEvent::Kind k) {
  using K = NativeAudioEvent::Kind;
  // Without a default case, compiler warnings can point out a new kind that has no name here.
  switch (k) {
    case K::kReady: return "ready";
    case K::kPlaying: return "playing";
    case K::kPaused: return "paused";
    case K::kSeeked: return "seeked";
    case K::kTimeUpdate: return "timeUpdate";
    case K::kEnded: return "ended";
    case K::kUnderrun: return "underrun";
    case K::kDeviceChanged: return "deviceChanged";
    case K::kError: return "error";
  }
  return "error";
}

}  // namespace

OJson to_json(const NativeAudioEvent& e) {
  using K = NativeAudioEvent::Kind;
  OJson j;
  j["event"] = event_name(e.kind);
  OJson data;
  switch (e.kind) {
    case K::kReady: data["durationSec"] = e.sec; break;
    case K::kSeeked:
    case K::kTimeUpdate: data["sec"] = e.sec; break;
    case K::kUnderrun: data["consecutive"] = e.consecutive; break;
    case K::kDeviceChanged:
    case K::kError: data["message"] = e.message; break;
    // These leave before data is attached, so the key is absent, not null: {"event":"paused"}.
    case K::kPlaying:
    case K::kPaused:
    case K::kEnded: return j;
  }
  j["data"] = std::move(data);
  return j;
}

std::string event_message_text(const NativeAudioEvent& e) { return to_compact(to_json(e)); }

}  // namespace velto::playback
