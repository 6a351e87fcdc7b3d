#pragma once
// The audio output: choice of the stream configuration, the ring from the
// decode thread to the device, the render callback that fills each device
// buffer, and the report of device trouble to the engine.
#include "core/channel.h"
#include "platform/audio_host.h"
#include "playback/playback_shared.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velto::playback {

enum class OutputErrorKind : std::uint64_t {
  kRouteChanged = 0,
  kStreamInvalidated = 1,
  kDeviceUnavailable = 2,
  kDeviceBusy = 3,
  kPermissionDenied = 4,
  kXrun = 5,
  kOther = 6,
};

struct OutputErrorMessage {
  OutputErrorKind kind = OutputErrorKind::kOther;
  std::string text;
};

OutputErrorKind output_error_kind(platform::StreamErrorCategory category);

// A new ring's producer end for the decode thread, sent after a rebuild.
struct DecoderHandOff {
  RingProducer producer;
};

struct AudioOutput {
  std::unique_ptr<platform::AudioDevice> device;
  std::unique_ptr<platform::AudioStream> stream;
  RingProducer producer;  // taken by the decode thread
  platform::StreamConfig config;
  std::shared_ptr<SampleRing> ring;  // the engine drops queued audio through it
};

// Render callback state: one per stream.
struct RenderState {
  std::shared_ptr<PlaybackShared> shared;
  RingConsumer consumer;
};

void fill_output_f32(std::span<float> out, RenderState& st);
void fill_output_i16(std::span<std::int16_t> out, RenderState& st);
void fill_output_u16(std::span<std::uint16_t> out, RenderState& st);

// The stream configuration for a device: the best f32 range (stereo first,
// then mono, then by rate distance), else the default configuration when its
// format is F32, I16 or U16, else the error naming the default format.
std::expected<platform::StreamConfig, std::string> choose_output_config(
    const platform::StreamConfig& default_config,
    const std::expected<std::vector<platform::ConfigRange>, std::string>& ranges);

// Receives the driver's own words when a device cannot be opened; the
// caller sees only "无可用音频输出设备".
using DriverLog = std::function<void(const std::string&)>;

std::expected<AudioOutput, std::string> open_audio_output(platform::AudioHost& host,
                                                          const std::shared_ptr<PlaybackShared>& shared,
                                                          const core::Sender<OutputErrorMessage>& errors,
                                                          const DriverLog& driver_log = {});

// Re-opens the output while a decode thread runs and hands it the new ring.
std::expected<AudioOutput, std::string> rebuild_output_and_hand_off(platform::AudioHost& host,
                                                                    const std::shared_ptr<PlaybackShared>& shared,
                                                                    const core::Sender<OutputErrorMessage>& errors,
                                                                    const core::Sender<DecoderHandOff>& hand_off,
                                                                    bool resume);

}  // namespace velto::playback
