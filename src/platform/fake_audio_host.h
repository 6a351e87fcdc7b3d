#pragma once
// The test double of the audio host: a device whose configurations are set
// by the test, whose streams never run by themselves (the test or benchmark
// calls render() to run one device buffer through the newest playing stream)
// and into which stream errors of any category can be injected.
#include "platform/audio_host.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace velto::platform {

struct RenderedBuffer {
  SampleFormat format = SampleFormat::kF32;
  std::uint32_t channels = 2;
  std::vector<float> f32;
  std::vector<std::int16_t> i16;
  std::vector<std::uint16_t> u16;
};

class FakeAudioHost final : public AudioHost {
 public:
  struct Setup {
    bool has_device = true;
    std::expected<StreamConfig, std::string> default_config = StreamConfig{};
    // The listing fails unless set.
    std::optional<std::vector<ConfigRange>> ranges;
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
  };

  FakeAudioHost();
  explicit FakeAudioHost(Setup setup);
  ~FakeAudioHost() override;

  // Later opens use the new setup; open streams are not touched.
  void set_setup(Setup setup);
  std::unique_ptr<AudioDevice> default_output_device() override;

  // One device buffer of `samples` samples through the newest playing
  // stream; nothing when no stream plays.
  std::optional<RenderedBuffer> render(std::size_t samples);
  // The same into a caller's f32 buffer, without allocating; false when no
  // f32 stream plays.
  bool render_f32(float* buffer, std::size_t samples);
  // Calls the newest stream's error callback; false when no stream exists.
  bool inject_error(StreamErrorCategory category, const std::string& text);

  int streams_built() const;   // successful builds so far
  int streams_alive() const;   // built and not yet dropped
  std::optional<StreamConfig> current_config() const;  // of the newest stream

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace velto::platform
