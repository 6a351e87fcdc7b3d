#pragma once
// Audio output as the player needs it: the default output device, its
// default and supported stream configurations, and output streams whose data
// callback runs on the library's real-time thread and whose error callback
// reports device trouble by category. Two hosts: SDL2 (the real one) and a
// fake whose render calls are made by hand (tests, benchmarks).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

enum class SampleFormat : std::uint8_t { kI8, kI16, kI24, kI32, kI64, kU8, kU16, kU32, kU64, kF32, kF64 };

// Short name: "I16", "U16", "F32", ...
std::string_view sample_format_name(SampleFormat f);

struct StreamConfig {
  std::uint32_t channels = 2;
  std::uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::kF32;
};

struct ConfigRange {
  std::uint32_t channels = 2;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::kF32;
};

// What went wrong with a running stream, in the categories audio libraries
// report.
enum class StreamErrorCategory : std::uint8_t {
  kRouteChanged,
  kStreamInvalidated,
  kDeviceNotAvailable,
  kDeviceBusy,
  kPermissionDenied,
  kXrun,
  kHostUnavailable,
  kInvalidArgument,
  kRealtimeDenied,
  kResourceLimit,
  kUnsupportedConfig,
  kUnsupportedOperation,
  kBackendSpecific,
  kGeneric,
};

struct StreamError {
  StreamErrorCategory category = StreamErrorCategory::kGeneric;
  std::string text;
};

// Fills one device buffer of `samples` interleaved samples of the stream's
// format. Runs on the library's real-time thread: must not allocate or lock.
using DataCallback = std::function<void(void* buffer, std::size_t samples)>;
// Runs on a library thread; may lock.
using ErrorCallback = std::function<void(const StreamError&)>;

class AudioStream {
 public:
  virtual ~AudioStream() = default;  // stops the stream; no callback runs afterwards
  virtual std::expected<void, std::string> play() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual std::expected<StreamConfig, std::string> default_output_config() = 0;
  virtual std::expected<std::vector<ConfigRange>, std::string> supported_output_configs() = 0;
  virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                                      DataCallback data,
                                                                                      ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Nothing when the system has no output device.
  virtual std::unique_ptr<AudioDevice> default_output_device() = 0;
};

// The SDL2 host: the default device of SDL's audio driver (SDL_AUDIODRIVER
// chooses it; "disk" writes what would be played to SDL_DISKAUDIOFILE). SDL
// lists no configuration ranges; its default format comes from
// SDL_GetDefaultAudioInfo, else 48 kHz stereo f32. A removed device is
// reported as kDeviceNotAvailable.
AudioHost& sdl_audio_host();

}  // namespace velto::platform
