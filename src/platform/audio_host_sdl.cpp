// SDL2 audio output. SDL converts whatever format, rate and channel count we
// ask for to what the device takes, so the stream always runs in the format
// the player chose; a device that disappears stops the stream, which a small
// watcher turns into a "device not available" report.
#include "platform/audio_host.h"

#include "platform/program_module.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace velto::platform {

namespace {

// SDL, looked up in libvelto-sdl.so when the player first needs a device.
#define VELTO_SDL_FUNCTIONS(X)                                                                                  \
  X(SDL_GetError) X(SDL_SetMainReady) X(SDL_InitSubSystem) X(SDL_OpenAudioDevice) X(SDL_CloseAudioDevice)       \
  X(SDL_PauseAudioDevice) X(SDL_GetAudioDeviceStatus) X(SDL_GetDefaultAudioInfo) X(SDL_free)

struct SdlApi {
  VELTO_SDL_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

const SdlApi* load_sdl() {
  static const auto api = VELTO_LOAD_FUNCTION_TABLE(SdlApi, VELTO_SDL_FUNCTIONS, "libvelto-sdl.so");
  return api ? &*api : nullptr;
}

// Only reached once sdl_audio_ready() has loaded it.
const SdlApi& sdl() { return *load_sdl(); }

std::string sdl_error() {
  const char* e = sdl().SDL_GetError();
  return (e != nullptr && *e != '\0') ? std::string(e) : std::string("unknown SDL error");
}

// SDL's audio subsystem, initialised once for the whole process; no device
// when the library cannot be loaded.
bool sdl_audio_ready() {
  static const bool ready = [] {
    if (load_sdl() == nullptr) return false;
    sdl().SDL_SetMainReady();
    return sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }();
  return ready;
}

SDL_AudioFormat to_sdl(SampleFormat f) {
  switch (f) {
    case SampleFormat::kI16: return AUDIO_S16SYS;
    case SampleFormat::kU16: return AUDIO_U16SYS;
    default: return AUDIO_F32SYS;
  }
}

class SdlStream final : public AudioStream {
 public:
  SdlStream(DataCallback data, ErrorCallback error) : data_(std::move(data)), error_(std::move(error)) {}

  ~SdlStream() override {
    watcher_ = {};  // request stop and join before the device goes
    if (device_ != 0) sdl().SDL_CloseAudioDevice(device_);
  }

  std::expected<void, std::string> open(const StreamConfig& config) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.sample_rate);
    want.format = to_sdl(config.format);
    want.channels = static_cast<Uint8>(config.channels);
    // About 10 ms per buffer, as a shared-mode system mixer would ask for;
    // SDL's own default (~46 ms) would make every flush after a seek wait
    // several times longer before new audio is heard.
    Uint16 samples = 64;
    while (samples < 8192 && samples < config.sample_rate / 100) samples = static_cast<Uint16>(samples * 2);
    want.samples = samples;
    want.callback = &SdlStream::render;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return std::unexpected(sdl_error());
    bytes_per_sample_ = SDL_AUDIO_BITSIZE(want.format) / 8;
    return {};
  }

  std::expected<void, std::string> play() override {
    sdl().SDL_PauseAudioDevice(device_, 0);
    if (sdl().SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) return std::unexpected(sdl_error());
    if (!watcher_.joinable()) {
      watcher_ = std::jthread([this](std::stop_token stop) { watch(stop); });
    }
    return {};
  }

 private:
  static void SDLCALL render(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlStream*>(userdata);
    self->data_(stream, static_cast<std::size_t>(len) / self->bytes_per_sample_);
  }

  // SDL marks a lost device stopped; nothing else reports it without an
  // event loop, so look every 100 ms.
  void watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (stop.stop_requested()) return;
      if (sdl().SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        error_({StreamErrorCategory::kDeviceNotAvailable, "audio device removed"});
        return;
      }
    }
  }

  DataCallback data_;
  ErrorCallback error_;
  SDL_AudioDeviceID device_ = 0;
  std::size_t bytes_per_sample_ = 4;
  std::jthread watcher_;
};

class SdlDevice final : public AudioDevice {
 public:
  std::expected<StreamConfig, std::string> default_output_config() override {
    SDL_AudioSpec info{};
    char* name = nullptr;
    StreamConfig c;  // 48 kHz stereo f32 when SDL cannot tell
    if (sdl().SDL_GetDefaultAudioInfo(&name, &info, 0) == 0) {
      sdl().SDL_free(name);
      if (info.freq > 0) c.sample_rate = static_cast<std::uint32_t>(info.freq);
      if (info.channels > 0) c.channels = info.channels;
      // SDL converts to the device's own format; formats our callback cannot
      // write are asked for as f32.
      if (SDL_AUDIO_ISFLOAT(info.format)) {
        c.format = SampleFormat::kF32;
      } else if (SDL_AUDIO_BITSIZE(info.format) == 16) {
        c.format = SDL_AUDIO_ISSIGNED(info.format) ? SampleFormat::kI16 : SampleFormat::kU16;
      } else {
        c.format = SampleFormat::kF32;
      }
    }
    return c;
  }

  std::expected<std::vector<ConfigRange>, std::string> supported_output_configs() override {
    return std::unexpected(std::string("SDL does not list supported configurations"));
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                              DataCallback data,
                                                                              ErrorCallback error) override {
    auto stream = std::make_unique<SdlStream>(std::move(data), std::move(error));
    if (auto r = stream->open(config); !r) return std::unexpected(r.error());
    return stream;
  }
};

class SdlHost final : public AudioHost {
 public:
  std::unique_ptr<AudioDevice> default_output_device() override {
    if (!sdl_audio_ready()) return nullptr;
    return std::make_unique<SdlDevice>();
  }
};

}  // namespace

AudioHost& sdl_audio_host() {
  static SdlHost host;
  return host;
}

}  // namespace velto::platform
