/*
 * Pins the exact JSON text of playback events and snapshots. The comparison is by string, so key
 * order, spacing and number format are part of the contract.
 */
#include "playback/audio_payloads.h"

#include <gtest/gtest.h>

#include <limits>

namespace velto::playback {
namespace {

// Events without a payload leave "data" out entirely, whole seconds keep their decimal (3 becomes
// 3.0), and NaN, which JSON cannot express, becomes null.
TEST(NativeAudioEventJson, EveryEventGolden) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<NativeAudioEvent, const char*> cases[] = {
      {NativeAudioEvent::ready(12.5), R"JSON({"event":"ready","data":{"durationSec":12.5}})JSON"},
      {NativeAudioEvent::playing(), R"JSON({"event":"playing"})JSON"},
      {NativeAudioEvent::paused(), R"JSON({"event":"paused"})JSON"},
      {NativeAudioEvent::seeked(3), R"JSON({"event":"seeked","data":{"sec":3.0}})JSON"},
      {NativeAudioEvent::time_update(nan), R"JSON({"event":"timeUpdate","data":{"sec":null}})JSON"},
      {NativeAudioEvent::ended(), R"JSON({"event":"ended"})JSON"},
      {NativeAudioEvent::underrun(2), R"JSON({"event":"underrun","data":{"consecutive":2}})JSON"},
      {NativeAudioEvent::device_changed("默认设备已更换"),
       R"JSON({"event":"deviceChanged","data":{"message":"默认设备已更换"}})JSON"},
      {NativeAudioEvent::error("解码失败"), R"JSON({"event":"error","data":{"message":"解码失败"}})JSON"},
  };
  for (const auto& [event, expected] : cases) EXPECT_EQ(event_message_text(event), expected);
}

TEST(NativeAudioSnapshotJson, NonFiniteIsNullAndRateIsItsShortDecimal) {
  // 1.1f widened to double is about 1.10000002, so the rate has to be printed from the float's own
  // shortest form to read 1.1.
  NativeAudioSnapshot s{false, 0.0, std::numeric_limits<double>::infinity(), 1.1f, "/m/a.wav"};
  EXPECT_EQ(to_compact(to_json(s)),
            R"JSON({"playing":false,"currentTimeSec":0.0,"durationSec":null,"rate":1.1,"path":"/m/a.wav"})JSON");
}

}  // namespace
}  // namespace velto::playback
