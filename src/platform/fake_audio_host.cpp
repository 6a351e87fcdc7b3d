/*
 * Imitates an audio library without a device or a thread of its own. The host, its devices and its
 * streams share one locked state that holds the configured behaviour and the live streams, so
 * devices and streams may outlive the host. Building a stream adds a slot with its callbacks,
 * play() marks it as playing, and destroying the stream removes the slot. The test then plays the
 * part of the audio thread by calling render() or render_f32(), and reports device trouble with
 * inject_error().
 */
#include "platform/fake_audio_host.h"

#include <algorithm>

namespace velto::platform {

namespace {

struct FakeStreamSlot {
  StreamConfig config;
  DataCallback data;
  ErrorCallback error;
  bool playing = false;
};

}  // namespace

// One lock around everything: a render and the drop of its stream never
// overlap, as with a real library that joins its callback on close.
struct FakeAudioHost::Shared {
  // Recursive because data callbacks run with the lock held; one that asks the host something on
  // the same thread would otherwise deadlock.
  mutable std::recursive_mutex mu;
  Setup setup;
  // Rendering picks the newest stream that is playing, while inject_error() and current_config()
  // take the newest one in any state. With A playing and B built later but not started, render()
  // calls A, but an injected error goes to B.
  std::vector<std::shared_ptr<FakeStreamSlot>> streams;  // oldest first
  int built = 0;
};

namespace {

class FakeStream final : public AudioStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioHost::Shared> shared, std::shared_ptr<FakeStreamSlot> slot)
      : shared_(std::move(shared)), slot_(std::move(slot)) {}
  ~FakeStream() override {
    std::lock_guard lock(shared_->mu);
    auto& v = shared_->streams;
    v.erase(std::remove(v.begin(), v.end(), slot_), v.end());
  }
  std::expected<void, std::string> play() override {
    std::lock_guard lock(shared_->mu);
    // The setup is read at the time of the call, so set_setup() also affects streams and devices
    // that already exist.
    if (shared_->setup.play_error) return std::unexpected(*shared_->setup.play_error);
    slot_->playing = true;
    return {};
  }

 private:
  std::shared_ptr<FakeAudioHost::Shared> shared_;
  std::shared_ptr<FakeStreamSlot> slot_;
};

class FakeDevice final : public AudioDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeAudioHost::Shared> shared) : shared_(std::move(shared)) {}

  std::expected<StreamConfig, std::string> default_output_config() override {
    std::lock_guard lock(shared_->mu);
    return shared_->setup.default_config;
  }
  std::expected<std::vector<ConfigRange>, std::string> supported_output_configs() override {
    std::lock_guard lock(shared_->mu);
    if (!shared_->setup.ranges) return std::unexpected(std::string("listing not supported"));
    return *shared_->setup.ranges;
  }
  std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                              DataCallback data,
                                                                              ErrorCallback error) override {
    std::lock_guard lock(shared_->mu);
    if (shared_->setup.build_error) return std::unexpected(*shared_->setup.build_error);
    auto slot = std::make_shared<FakeStreamSlot>(FakeStreamSlot{config, std::move(data), std::move(error), false});
    shared_->streams.push_back(slot);
    // Counts successful builds only and does not drop when a stream goes away, so a test can spot
    // a rebuild.
    ++shared_->built;
    return std::make_unique<FakeStream>(shared_, std::move(slot));
  }

 private:
  std::shared_ptr<FakeAudioHost::Shared> shared_;
};

}  // namespace

FakeAudioHost::FakeAudioHost() : FakeAudioHost(Setup{}) {}
FakeAudioHost::FakeAudioHost(Setup setup) : shared_(std::make_shared<Shared>()) { shared_->setup = std::move(setup); }
FakeAudioHost::~FakeAudioHost() = default;

void FakeAudioHost::set_setup(Setup setup) {
  std::lock_guard lock(shared_->mu);
  shared_->setup = std::move(setup);
}

std::unique_ptr<AudioDevice> FakeAudioHost::default_output_device() {
  std::lock_guard lock(shared_->mu);
  if (!shared_->setup.has_device) return nullptr;
  return std::make_unique<FakeDevice>(shared_);
}

std::optional<RenderedBuffer> FakeAudioHost::render(std::size_t samples) {
  std::lock_guard lock(shared_->mu);
  for (auto it = shared_->streams.rbegin(); it != shared_->streams.rend(); ++it) {
    auto& s = **it;
    // Streams not yet started are passed over, so an older playing one still gets the call.
    if (!s.playing) continue;
    RenderedBuffer out;
    out.format = s.config.format;
    out.channels = s.config.channels;
    switch (s.config.format) {
      case SampleFormat::kI16:
        out.i16.assign(samples, 0x5A5A);  // a marker: untouched samples show up
        s.data(out.i16.data(), samples);
        break;
      case SampleFormat::kU16:
        out.u16.assign(samples, 0x5A5A);
        s.data(out.u16.data(), samples);
        break;
      default:
        out.f32.assign(samples, 0.123f);
        s.data(out.f32.data(), samples);
        break;
    }
    return out;
  }
  return std::nullopt;
}

bool FakeAudioHost::render_f32(float* buffer, std::size_t samples) {
  std::lock_guard lock(shared_->mu);
  for (auto it = shared_->streams.rbegin(); it != shared_->streams.rend(); ++it) {
    auto& s = **it;
    if (!s.playing) continue;
    // Gives up at the newest playing stream instead of looking for an older one in f32. The
    // caller's buffer goes straight to the callback, without the marker fill or the allocation of
    // render().
    if (s.config.format != SampleFormat::kF32) return false;
    s.data(buffer, samples);
    return true;
  }
  return false;
}

bool FakeAudioHost::inject_error(StreamErrorCategory category, const std::string& text) {
  std::shared_ptr<FakeStreamSlot> newest;
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->streams.empty()) return false;
    newest = shared_->streams.back();
  }
  // Called after the lock is released, so the callback may wait for another thread that builds or
  // drops a stream. The shared pointer keeps the slot alive meanwhile.
  newest->error(StreamError{category, text});
  return true;
}

int FakeAudioHost::streams_built() const {
  std::lock_guard lock(shared_->mu);
  return shared_->built;
}

int FakeAudioHost::streams_alive() const {
  std::lock_guard lock(shared_->mu);
  return static_cast<int>(shared_->streams.size());
}

std::optional<StreamConfig> FakeAudioHost::current_config() const {
  std::lock_guard lock(shared_->mu);
  if (shared_->streams.empty()) return std::nullopt;
  return shared_->streams.back()->config;
}

}  // namespace velto::platform
