/*
 * Runs the producer side of playback as one polling loop over state shared with the player. Each
 * pass first takes up a new output, a tempo change or a seek, and only then decodes, so these are
 * served even while paused. Decoded audio is channel-mapped into a pending buffer, resampled to
 * the output rate, passed through the tempo processor when the speed differs from 1, and pushed
 * into the ring. Once the last sample is out, the loop stays alive and idle, because a later seek
 * or new output can start it again.
 */
#include "playback/decode.h"

#include "core/executors.h"
#include "playback/audio_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace velto::playback {

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Channel-mapped frames at the source rate and the linear resampler that
// reads them.
class Pending {
 public:
  explicit Pending(std::size_t channels) : c_(channels) {}

  // Handed out for appending in place; whatever is added must be whole frames of the current
  // channel count.
  std::vector<float>& samples() { return buf_; }
  std::size_t frames() const { return buf_.size() / c_; }
  double pos() const { return pos_; }

  void reset(std::size_t channels) {
    c_ = channels;
    buf_.clear();
    pos_ = 0;
  }
  void set_pos(double p) { pos_ = p; }

  // Interpolation needs the frame at the read position and the one after it: at position 4.3, six
  // frames must be present.
  bool can_produce() const { return static_cast<std::size_t>(pos_) + 1 < frames(); }

  // One output frame, then the read position moves by `step`.
  void produce(float* out, double step) {
    // Splits the position into a frame index and a fraction. At 1.25, with 0.2 in frame 1 and 0.6
    // in frame 2, the result is 0.2 + 0.4 * 0.25 = 0.3. The caller must have checked
    // can_produce(), as the next frame is read without a test.
    const auto i = static_cast<std::size_t>(pos_);
    const float f = static_cast<float>(pos_ - static_cast<double>(i));
    const float* a = buf_.data() + i * c_;
    const float* b = a + c_;
    for (std::size_t c = 0; c < c_; ++c) out[c] = sanitize_sample(a[c] + (b[c] - a[c]) * f);
    pos_ += step;
    const auto consumed = static_cast<std::size_t>(pos_);
    // Erasing from the front moves the rest of the buffer, so it waits until more than 2048 frames
    // have been read.
    if (consumed > 2048 && consumed < frames()) drop_front(consumed);
  }

  // The buffer ran out: keep only what the next read continues.
  void trim() {
    // With 11 frames and position 10.4, frame 10 stays and the position becomes 0.4, so the next
    // packet joins without a gap in the interpolation.
    const auto i = static_cast<std::size_t>(pos_);
    if (i < frames()) {
      drop_front(i);
    } else {
      buf_.clear();
      pos_ = 0;
    }
  }

  void cap() {
    // A backlog above 96,000 frames is cut to its newest 48,000: 100,000 frames lose the first
    // 52,000. The position moves back by the same amount and stops at 0.
    if (frames() <= 96'000) return;
    const std::size_t drop = frames() - 48'000;
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop * c_));
    pos_ = std::max(0.0, pos_ - static_cast<double>(drop));
  }

  // Holds the last frame once more, so the resampler also plays the final
  // source frame instead of stopping one short of it.
  void pad_end() {
    if (frames() == 0) return;
    // Kept as an index, which stays valid when push_back moves the buffer.
    const std::size_t last = buf_.size() - c_;
    for (std::size_t c = 0; c < c_; ++c) buf_.push_back(buf_[last + c]);
  }

 private:
  void drop_front(std::size_t n) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n * c_));
    pos_ -= static_cast<double>(n);
  }

  std::size_t c_;
  std::vector<float> buf_;
  double pos_ = 0;
};

float clamp_speed(float s) { return std::clamp(s, 0.25f, 3.0f); }

}  // namespace

std::uint64_t start_threshold(std::uint32_t rate, std::uint32_t channels, std::uint64_t duration_us) {
  const std::uint64_t r = std::max<std::uint32_t>(1, rate);
  const std::uint64_t c = std::max<std::uint32_t>(1, channels);
  // At 48,000 Hz stereo, 120 ms is 11,520 samples; at 8,000 Hz mono it is 960, which is raised to
  // 1024.
  std::uint64_t t = std::max<std::uint64_t>(1024, r * c * 120 / 1000);
  // In floating point: a saturated duration must not overflow the product.
  const double whole = static_cast<double>(duration_us) * static_cast<double>(r) * static_cast<double>(c);
  // A 5 ms recording at 48,000 Hz stereo holds 480 samples, and the threshold drops to that;
  // otherwise it could not be reached by filling the ring. A duration of 0, or one below a single
  // sample, leaves the threshold unchanged.
  if (whole >= 1'000'000.0) t = std::min(t, saturating_u64(std::floor(whole / 1'000'000.0)));
  return t;
}

void append_mapped_frames(std::vector<float>& pending, const float* src, std::size_t frames, unsigned src_channels,
                          unsigned out_channels) {
  // A channel count of 0 is treated as 1, which keeps the division and the k - 1 index below
  // valid.
  const unsigned k = std::max(1u, src_channels);
  const unsigned c = std::max(1u, out_channels);
  pending.reserve(pending.size() + frames * c);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* in = src + f * k;
    if (c == 1) {
      double sum = 0;
      for (unsigned j = 0; j < k; ++j) sum += in[j];
      pending.push_back(sanitize_sample(static_cast<float>(sum / k)));
    } else {
      // A mono source feeds both sides of a stereo output; a six-channel source gives it the first
      // two channels.
      for (unsigned j = 0; j < c; ++j) pending.push_back(sanitize_sample(in[std::min(j, k - 1)]));
    }
  }
}

// Takes its inputs by value, so the thread owns the ring's producer end and can exchange it when
// the output changes.
void decode_thread_main(DecodeInputs in) {
  core::set_current_thread_name("native-audio-decode");
  PlaybackShared& sh = *in.shared;
  auto reader_or = AudioReader::open(in.path);
  if (!reader_or) {
    if (in.sink) in.sink(NativeAudioEvent::error(reader_or.error()));
    return;
  }
  AudioReader& reader = **reader_or;

  std::uint32_t R = std::max<std::uint32_t>(1, in.output_rate);
  std::uint32_t C = std::max<std::uint32_t>(1, in.output_channels);
  float s = static_cast<float>(sh.rate_milli.load()) / 1000.0f;
  TempoProcessor proc = create_tempo_processor(R, C, s, in.stretch_create);
  std::uint64_t T = start_threshold(R, C, sh.duration_us.load());
  std::vector<float> scratch;
  scratch.reserve(2048);
  std::vector<float> frame(C);
  Pending pending(C);
  std::vector<float> decoded;

  // Both counters are read before the starting position, so a seek requested in between still
  // shows up as a change in the loop.
  std::uint64_t last_seek = sh.seek_seq.load();
  std::uint64_t last_tempo = sh.tempo_seq.load();
  bool tempo_active = false;
  bool force_seek = false;
  bool eos = false;        // the reader reached the end since the last seek
  bool end_padded = false;
  bool tail_done = false;  // everything up to the true end is in the ring

  if (static_cast<double>(sh.position_us.load()) / 1'000'000.0 > 0.02) {
    (void)reader.seek(static_cast<double>(sh.position_us.load()) / 1'000'000.0);
  }

  // Writes one frame into the ring; false when it filled up midway.
  auto write_frame = [&](const float* f) {
    std::size_t written = 0;
    for (std::uint32_t c = 0; c < C; ++c) {
      if (!in.producer.push(f[c])) break;
      ++written;
    }
    // fetch_add returns the count from before the addition, hence the second "+ written". Samples
    // of a partly pushed frame are counted too, because they are in the ring.
    const std::uint64_t total = sh.buffered_samples.fetch_add(written) + written;
    if (total >= T) sh.primed = true;
    return written == C;
  };

  for (;;) {
    if (sh.decoder_stop.load()) return;

    if (auto h = in.hand_off.try_recv()) {
      in.producer = std::move(h->producer);
      sh.buffered_samples = 0;
      sh.primed = false;
      // Rate, channel count, threshold, processor and frame buffer all depend on the output and
      // change together. The pending buffer still has the old channel width here; the forced seek
      // below resets it before anything reads from it.
      R = std::max<std::uint32_t>(1, sh.output_rate.load());
      C = std::max<std::uint32_t>(1, sh.output_channels.load());
      T = start_threshold(R, C, sh.duration_us.load());
      proc = create_tempo_processor(R, C, static_cast<float>(sh.rate_milli.load()) / 1000.0f, in.stretch_create);
      frame.assign(C, 0.0f);
      // Whatever was decoded meanwhile belongs to the old output.
      force_seek = true;
    }

    // Only audio already given to the processor is dropped. Pending source frames stay, so reading
    // goes on from the same place at the new tempo.
    if (const std::uint64_t t = sh.tempo_seq.load(); t != last_tempo) {
      last_tempo = t;
      proc.reset();
      scratch.clear();
      tempo_active = false;
    }

    if (const std::uint64_t seq = sh.seek_seq.load(); seq != last_seek || force_seek) {
      last_seek = seq;
      force_seek = false;
      pending.reset(C);
      proc.reset();
      scratch.clear();
      // Clearing these lets decoding resume after the end had been reached.
      eos = end_padded = tail_done = false;
      const auto sought = reader.seek(static_cast<double>(sh.position_us.load()) / 1'000'000.0);
      pending.set_pos(0);
      tempo_active = false;
      // The request already counts as handled, so a failed seek is not repeated; the next pass
      // goes on without it.
      if (!sought) {
        sleep_ms(5);
        continue;
      }
    }

    // Comes after the hand-off and seek steps, so a paused player still follows them; only
    // decoding waits.
    if (!sh.running.load() && !sh.play_requested.load()) {
      sleep_ms(8);
      continue;
    }

    if (tail_done) {
      // The ring holds the rest of the recording: a play request starts
      // on it whatever its size, and with nothing left there is nothing to
      // start. The render callback ends playback when the ring runs dry.
      if (sh.buffered_samples.load() > 0) {
        if (sh.play_requested.load()) sh.primed = true;
      } else if (!sh.running.load()) {
        sh.play_requested = false;
      }
      sleep_ms(20);
      continue;
    }

    if (in.producer.free_space() < 256 * static_cast<std::size_t>(C)) {
      sleep_ms(2);
      continue;
    }

    // Trimming leaves at most one frame, too few to interpolate, so this is when more input is
    // needed. One read is made per pass.
    if (pending.frames() <= 1 && !eos) {
      decoded.clear();
      unsigned k = 1;
      switch (reader.read(decoded, k)) {
        case AudioReader::Read::kFailed: return;
        case AudioReader::Read::kEnd: eos = true; break;
        case AudioReader::Read::kAudio:
          append_mapped_frames(pending.samples(), decoded.data(), decoded.size() / k, k, C);
          break;
      }
    }
    // The extra frame is added once after each end; the flag is cleared only by a seek.
    if (eos && !end_padded) {
      end_padded = true;
      pending.pad_end();
    }

    s = static_cast<float>(sh.rate_milli.load()) / 1000.0f;
    // Speeds within 0.01 of 1 bypass the stretcher, and the small difference goes into the
    // resampling step instead.
    const bool active = std::abs(s - 1.0f) > 0.01f;
    if (active != tempo_active) {
      proc.reset();
      scratch.clear();
      tempo_active = active;
    }
    if (proc.kind() == TempoProcessor::Kind::kWsola) {
      proc.set_speed(clamp_speed(s));
    } else {
      proc.set_speed(active ? clamp_speed(s) : 1.0f);
    }
    // Source frames advanced per output frame: 44,100 Hz played at 48,000 Hz gives 0.91875. With
    // stretching active the speed is left out, since the processor applies it and it would
    // otherwise count twice.
    double step = reader.sample_rate() / static_cast<double>(R);
    if (!active) step *= static_cast<double>(s);
    // Written as a negation so that a NaN step is refused as well.
    if (!(step > 0)) {
      sleep_ms(5);
      continue;
    }

    const std::uint64_t seek_at = last_seek;
    // Checked inside the inner loops so that a new seek stops output from the old position early,
    // without waiting for the pass to finish.
    auto interrupted = [&] { return sh.seek_seq.load() != seek_at; };

    if (active) {
      const float r = std::clamp(s, 1.0f, 3.0f);
      const std::size_t free_frames = in.producer.free_space() / C;
      const std::size_t want = std::min<std::size_t>(
          8192, static_cast<std::size_t>(std::ceil(static_cast<float>(free_frames) * r)) +
                    static_cast<std::size_t>(std::ceil(1024.0f * r)));
      // Input per round in samples: at speed 1.5 it is 3072 frames, or 6144 samples in stereo.
      // Speeds below 1 are sized as 1.
      const std::size_t chunk =
          std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(2048.0f * r)), 2048, 6144) * C;
      while (proc.unread() < want && !interrupted()) {
        if (!pending.can_produce()) {
          pending.trim();
          // The processor is told to finish only once the reader has ended; before that, an empty
          // pending buffer just means another read is due.
          if (eos) proc.finish();
          break;
        }
        scratch.clear();
        while (scratch.size() < chunk && pending.can_produce()) {
          scratch.resize(scratch.size() + C);
          pending.produce(scratch.data() + scratch.size() - C, step);
        }
        if (scratch.empty()) break;
        proc.push_input(scratch.data(), scratch.size());
        proc.process(want);
      }
      while (in.producer.free_space() >= C && !interrupted() && proc.unread() >= C) {
        proc.read_frame(frame.data());
        if (!write_frame(frame.data())) break;
      }
    } else {
      while (in.producer.free_space() >= C && !interrupted()) {
        if (!pending.can_produce()) {
          pending.trim();
          break;
        }
        pending.produce(frame.data(), step);
        if (!write_frame(frame.data())) break;
      }
    }
    pending.cap();

    // While stretching, an empty pending buffer is not enough: the processor must have finished
    // and hold less than one frame, or the end of the recording would be cut off.
    const bool all_out = !pending.can_produce() && (!active || (proc.finished() && proc.unread() < C));
    if (eos && all_out && !interrupted()) {
      tail_done = true;
      sh.ended = true;
      // What is left may be below the start threshold, so it is marked ready whatever its size.
      // With an empty ring nothing remains to be played, and both play flags are cleared here.
      if (sh.buffered_samples.load() > 0) {
        sh.primed = true;
      } else {
        sh.play_requested = false;
        sh.running = false;
      }
      const std::uint64_t d = sh.duration_us.load();
      if (d > 0 && sh.position_us.load() >= d) sh.position_us = d;
      continue;
    }

    // While stretching, a pass that left little output and a ring with room repeats at once to
    // fetch more input; the other cases rest for a millisecond.
    if (!active) {
      sleep_ms(1);
    } else if (proc.unread() >= 128 * static_cast<std::size_t>(C) || in.producer.free_space() < 256 * C) {
      sleep_ms(1);
    }
  }
}

}  // namespace velto::playback
