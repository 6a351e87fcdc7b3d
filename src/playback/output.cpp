/*
 * Opens the default output device and feeds it from a sample ring, converting to the device's
 * format in the data callback. Opening creates the ring, gives its consumer end to the callback
 * and returns the producer end; a rebuild does the same and then sends the new producer to the
 * decoder over a channel. The callback obeys the atomics in PlaybackShared and writes back
 * position, buffered count, underrun and end of playback. Output rate and channel count are stored
 * there before the stream is built, since the callback divides by them.
 */
#include "playback/output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace velto::playback {

using platform::SampleFormat;

OutputErrorKind output_error_kind(platform::StreamErrorCategory category) {
  using C = platform::StreamErrorCategory;
  switch (category) {
    case C::kRouteChanged: return OutputErrorKind::kRouteChanged;
    case C::kStreamInvalidated: return OutputErrorKind::kStreamInvalidated;
    case C::kDeviceNotAvailable: return OutputErrorKind::kDeviceUnavailable;
    case C::kDeviceBusy: return OutputErrorKind::kDeviceBusy;
    case C::kPermissionDenied: return OutputErrorKind::kPermissionDenied;
    case C::kXrun: return OutputErrorKind::kXrun;
    default: return OutputErrorKind::kOther;
  }
}

namespace {

struct F32Conv {
  static float silence() { return 0.0f; }
  static float convert(float x) { return x; }
};
// Full scale is 32767 on both sides: -1.0 gives -32767, and 0.5 gives 16383.5, stored as 16383.
struct I16Conv {
  static std::int16_t silence() { return 0; }
  static std::int16_t convert(float x) {
    const float v = std::clamp(x * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(v);  // truncates toward zero
  }
};
// The zero line lies mid-range: -1.0 gives 0, 1.0 gives 65535, and 0.0 gives 32767.5, cut to
// 32767. Silence must be that same value, or the level would step between audio and silence.
struct U16Conv {
  static std::uint16_t silence() { return 32767; }  // the conversion of 0.0
  static std::uint16_t convert(float x) {
    const float v = std::clamp((x + 1.0f) * 0.5f * 65535.0f, 0.0f, 65535.0f);
    return static_cast<std::uint16_t>(v);
  }
};

template <typename Conv, typename T>
void fill_output(std::span<T> out, RenderState& st) {
  PlaybackShared& sh = *st.shared;
  const bool running = sh.running.load();
  const std::uint32_t c = std::max<std::uint32_t>(1, sh.output_channels.load());
  const std::uint32_t r = std::max<std::uint32_t>(1, sh.output_rate.load());
  const std::uint32_t rate_milli = sh.rate_milli.load();

  // While stopped, the ring is left untouched, so queued audio is still there when running is set
  // again, and the position stands still.
  if (!running) {
    std::fill(out.begin(), out.end(), Conv::silence());
    return;
  }
  const std::size_t n = out.size();
  if (n < c) return;
  const std::size_t frames = n / c;
  std::size_t read = 0;
  std::uint64_t complete = 0;
  bool ran_dry = false;
  std::size_t i = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    bool whole = true;
    for (std::uint32_t ch = 0; ch < c; ++ch, ++i) {
      float v;
      if (st.consumer.pop(v)) {
        out[i] = Conv::convert(sanitize_sample(v));
        ++read;
      } else {
        out[i] = Conv::silence();
        whole = false;
        ran_dry = true;
      }
    }
    // Only frames with all their channels move the position; samples of a broken frame still count
    // in read, because they have left the ring.
    if (whole) ++complete;
  }
  // Samples after the last whole frame get silence rather than stale bytes.
  for (; i < n; ++i) out[i] = Conv::silence();

  // running is read again because another thread may have stopped playback during the fill; a dry
  // ring is then neither an underrun nor the end.
  if (ran_dry && sh.running.load()) {
    if (!sh.ended.load()) {
      sh.underrun = true;
    } else {
      // The decoder has delivered the whole recording and the ring is
      // empty: this is the true end.
      const std::uint64_t d = sh.duration_us.load();
      if (d > 0) sh.position_us = d;
      sh.play_requested = false;
      sh.running = false;
    }
  }
  sh.consume_buffered(read);
  if (complete > 0) {
    // The position is time in the recording, not at the device: at 48000 Hz, 480 whole frames last
    // 10 ms, and with rate_milli 2000 they advance it by about 20 ms.
    const double speed = static_cast<double>(static_cast<float>(rate_milli) / 1000.0f);
    const double us = static_cast<double>(complete) / static_cast<double>(r) * speed * 1'000'000.0;
    sh.position_us.fetch_add(saturating_u64(us));
  }
  const std::uint64_t d = sh.duration_us.load();
  // A duration of 0 sets no limit; in this callback only a dry ring with ended set stops playback
  // then.
  if (d > 0 && sh.position_us.load() >= d) {
    sh.position_us = d;
    // With the decoder at its end, what is left in the ring still plays;
    // otherwise the stated duration ends playback.
    if (!sh.ended.load()) {
      sh.play_requested = false;
      sh.running = false;
      sh.ended = true;
    }
  }
}

bool is_float_range(const platform::ConfigRange& r) { return r.format == SampleFormat::kF32; }

}  // namespace

void fill_output_f32(std::span<float> out, RenderState& st) { fill_output<F32Conv>(out, st); }
void fill_output_i16(std::span<std::int16_t> out, RenderState& st) { fill_output<I16Conv>(out, st); }
void fill_output_u16(std::span<std::uint16_t> out, RenderState& st) { fill_output<U16Conv>(out, st); }

std::expected<platform::StreamConfig, std::string> choose_output_config(
    const platform::StreamConfig& default_config,
    const std::expected<std::vector<platform::ConfigRange>, std::string>& ranges) {
  const std::uint32_t target = default_config.sample_rate == 0 ? 48000 : default_config.sample_rate;
  if (ranges) {
    std::optional<platform::StreamConfig> best;
    std::int64_t best_score = 0;
    for (const auto& range : *ranges) {
      if (!is_float_range(range)) continue;
      // The upper bound is raised to min_rate if it lies below it, because std::clamp needs
      // ordered bounds.
      const std::uint32_t rate = std::clamp(target, range.min_rate, std::max(range.min_rate, range.max_rate));
      // Channel layout outweighs rate: with a 44100 target, stereo starting at 48000 scores
      // 1,000,000 - 3,900 = 996,100 and beats mono at exactly 44100 with 500,000. On equal scores
      // the earlier range stays.
      std::int64_t score = range.channels == 2   ? 1'000'000
                           : range.channels == 1 ? 500'000
                                                 : 100'000 - 1000 * static_cast<std::int64_t>(range.channels);
      score -= std::abs(static_cast<std::int64_t>(rate) - static_cast<std::int64_t>(target));
      if (!best || score > best_score) {
        best = platform::StreamConfig{range.channels, rate, SampleFormat::kF32};
        best_score = score;
      }
    }
    if (best) return *best;
  }
  switch (default_config.format) {
    case SampleFormat::kF32:
    case SampleFormat::kI16:
    case SampleFormat::kU16: return default_config;
    default:
      return std::unexpected(
          fmt::format("无可用的 F32/I16/U16 输出格式（默认: {}）", platform::sample_format_name(default_config.format)));
  }
}

std::expected<AudioOutput, std::string> open_audio_output(platform::AudioHost& host,
                                                          const std::shared_ptr<PlaybackShared>& shared,
                                                          const core::Sender<OutputErrorMessage>& errors,
                                                          const DriverLog& driver_log) {
  AudioOutput out;
  out.device = host.default_output_device();
  if (!out.device) return std::unexpected(std::string("无可用音频输出设备"));
  auto def = out.device->default_output_config();
  if (!def) return std::unexpected("读取输出配置失败: " + def.error());
  auto chosen = choose_output_config(*def, out.device->supported_output_configs());
  if (!chosen) return std::unexpected(chosen.error());
  out.config = *chosen;
  shared->output_rate = std::max<std::uint32_t>(1, out.config.sample_rate);
  shared->output_channels = std::max<std::uint32_t>(1, out.config.channels);

  out.ring = std::make_shared<SampleRing>(kRingCapacity);
  RingProducer producer(out.ring);
  // The consumer shares ownership of the ring, so the ring lives as long as the callback that
  // holds a copy of st.
  RenderState st{shared, RingConsumer(out.ring)};
  platform::DataCallback data;
  switch (out.config.format) {
    case SampleFormat::kF32:
      data = [st](void* buf, std::size_t n) mutable { fill_output_f32({static_cast<float*>(buf), n}, st); };
      break;
    case SampleFormat::kI16:
      data = [st](void* buf, std::size_t n) mutable { fill_output_i16({static_cast<std::int16_t*>(buf), n}, st); };
      break;
    case SampleFormat::kU16:
      data = [st](void* buf, std::size_t n) mutable { fill_output_u16({static_cast<std::uint16_t*>(buf), n}, st); };
      break;
    default:
      return std::unexpected(fmt::format("不支持的输出采样格式: {}", platform::sample_format_name(out.config.format)));
  }
  // Holds its own copy of the sender, so the callback does not depend on the caller's reference
  // staying alive.
  platform::ErrorCallback on_error = [errors](const platform::StreamError& e) {
    errors.send(OutputErrorMessage{output_error_kind(e.category), e.text});
  };
  auto stream = out.device->build_output_stream(out.config, std::move(data), std::move(on_error));
  if (!stream) {
    // A device the driver cannot open (no sound card, ALSA refusing) is, to
    // the user, no output device; the driver's text is for the log only.
    if (driver_log) driver_log(stream.error());
    return std::unexpected(std::string("无可用音频输出设备"));
  }
  if (auto played = (*stream)->play(); !played) return std::unexpected("启动音频输出失败: " + played.error());
  out.stream = std::move(*stream);
  out.producer = std::move(producer);
  std::fprintf(stderr, "native_audio: output rate=%u channels=%u format=%s\n", out.config.sample_rate,
               out.config.channels, std::string(platform::sample_format_name(out.config.format)).c_str());
  return out;
}

std::expected<AudioOutput, std::string> rebuild_output_and_hand_off(platform::AudioHost& host,
                                                                    const std::shared_ptr<PlaybackShared>& shared,
                                                                    const core::Sender<OutputErrorMessage>& errors,
                                                                    const core::Sender<DecoderHandOff>& hand_off,
                                                                    bool resume) {
  // Samples queued in the old ring are not carried over. The count returns to 0 and the new
  // seek_seq sends the decoder back to position_us, so what was queued but unheard is decoded
  // again.
  shared->primed = false;
  shared->buffered_samples = 0;
  ++shared->seek_seq;
  auto out = open_audio_output(host, shared, errors);
  if (!out) return out;
  // The move leaves out->producer empty in the returned AudioOutput. If the send fails, the newly
  // opened output is destroyed on return.
  if (!hand_off.send(DecoderHandOff{std::move(out->producer)})) {
    return std::unexpected(std::string("解码线程已停止，无法交接 producer"));
  }
  // Playback is requested but running is held off: the new callback gives silence and pops nothing
  // until running is set, so the still empty ring does not count as an underrun.
  if (resume || shared->play_requested.load()) {
    shared->play_requested = true;
    shared->running = false;
  }
  return out;
}

}  // namespace velto::playback
