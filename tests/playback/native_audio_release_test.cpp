// Releasing the loaded player before its recording is moved.
#include "playback/native_audio_release.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velto::playback {
namespace {

// Stands in for a loaded engine; never dereferenced by the release.
std::shared_ptr<NativeAudioEngine> fake_engine(int& dropped) {
  static int token = 0;
  return std::shared_ptr<NativeAudioEngine>(reinterpret_cast<NativeAudioEngine*>(&token),
                                            [&dropped](NativeAudioEngine*) { ++dropped; });
}

TEST(NativeAudioRelease, TakesTheEngineOutAndShutsItDownOutsideTheLock) {
  NativeAudioState audio;
  int shutdowns = 0;
  auto count = [&](std::shared_ptr<NativeAudioEngine>) { ++shutdowns; };
  EXPECT_FALSE(native_audio_release(audio, count));
  EXPECT_EQ(shutdowns, 0);

  int dropped = 0;
  auto engine = fake_engine(dropped);
  NativeAudioEngine* raw = engine.get();
  ASSERT_TRUE(audio.engine.with([&](auto& e) { e = std::move(engine); }));
  bool state_free_during_shutdown = false;
  EXPECT_TRUE(native_audio_release(audio, [&](std::shared_ptr<NativeAudioEngine> e) {
    EXPECT_EQ(e.get(), raw);
    // The lock is not held while the engine shuts down.
    state_free_during_shutdown = audio.engine.with([](auto& slot) { return slot == nullptr; }).value_or(false);
  }));
  EXPECT_TRUE(state_free_during_shutdown);
  EXPECT_EQ(dropped, 1);  // the handle is dropped afterwards
  EXPECT_FALSE(native_audio_release(audio, count));
}

TEST(NativeAudioRelease, APoisonedStateIsLeftAlone) {
  int dropped = 0;
  NativeAudioState audio;
  auto engine = fake_engine(dropped);
  (void)audio.engine.with([&](auto& e) { e = engine; });
  try {
    (void)audio.engine.with([](auto&) -> int { throw std::runtime_error("boom"); });
  } catch (const std::runtime_error&) {
  }
  int shutdowns = 0;
  EXPECT_FALSE(native_audio_release(audio, [&](auto) { ++shutdowns; }));
  EXPECT_EQ(shutdowns, 0);
  EXPECT_EQ(engine.use_count(), 2);
}

}  // namespace
}  // namespace velto::playback
