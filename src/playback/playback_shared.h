#pragma once
// What the engine thread, the decode thread and the render callback share:
// a record of atomics and the sample ring from decoder to device.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace velto::playback {

struct PlaybackShared {
  std::atomic<std::uint64_t> seek_seq{0};    // decoder re-seeks to position_us on a new value
  std::atomic<std::uint64_t> tempo_seq{0};   // decoder resets its time-stretch on a new value
  std::atomic<std::uint64_t> position_us{0};
  std::atomic<std::uint64_t> duration_us{0};
  std::atomic<std::uint64_t> buffered_samples{0};
  std::atomic<std::uint32_t> rate_milli{1000};
  std::atomic<std::uint32_t> output_rate{48000};
  std::atomic<std::uint32_t> output_channels{2};
  std::atomic<bool> running{false};
  std::atomic<bool> play_requested{false};
  std::atomic<bool> primed{false};
  std::atomic<bool> decoder_stop{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> underrun{false};
  std::atomic<bool> underrun_reported{false};

  // buffered_samples -= n, not below 0.
  void consume_buffered(std::uint64_t n) {
    std::uint64_t cur = buffered_samples.load();
    while (!buffered_samples.compare_exchange_weak(cur, cur > n ? cur - n : 0)) {
    }
  }
};

inline constexpr std::size_t kRingCapacity = 384'000;  // 4 s of 48 kHz stereo

// Saturating conversion of a non-negative amount to u64 (NaN gives 0).
inline std::uint64_t saturating_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// NaN or infinite becomes 0, anything else is clamped to [-1, 1].
inline float sanitize_sample(float x) {
  if (!std::isfinite(x)) return 0.0f;
  return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}

// Lock-free single-producer single-consumer ring of f32 samples. Both ends
// publish their position after every sample they move.
//
// A third party (the engine) may drop everything published so far in one
// step: it publishes a drop position, from which on the producer counts its
// free space and to which the consumer moves its read position before its
// next sample. The producer can so refill the ring with new audio before the
// consumer has run again. A slot the consumer reads just as the producer
// reuses it yields either value (slots are atomic); that sample is one at the
// junction of old and new audio.
class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : buf_(capacity), cap_(capacity) {}

  std::size_t capacity() const { return cap_; }
  std::size_t free_space() const { return cap_ - size(); }
  std::size_t size() const {
    const std::size_t floor = read_floor();  // first: the tail read after it is never behind it
    return tail_.load(std::memory_order_acquire) - floor;
  }

  bool push(float v) {
    const std::size_t t = tail_.load(std::memory_order_relaxed);
    if (t - read_floor() >= cap_) return false;
    buf_[t % cap_].store(v, std::memory_order_relaxed);
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }

  bool pop(float& v) {
    std::size_t h = head_.load(std::memory_order_relaxed);
    const std::size_t d = drop_.load(std::memory_order_acquire);
    if (d > h) h = d;
    if (tail_.load(std::memory_order_acquire) == h) {
      head_.store(h, std::memory_order_release);
      return false;
    }
    v = buf_[h % cap_].load(std::memory_order_relaxed);
    head_.store(h + 1, std::memory_order_release);
    return true;
  }

  // Drops what the producer has published, landing on a frame boundary of
  // `frame` samples (positions count whole frames from 0): a frame the
  // producer is still writing then plays whole instead of shifting every later
  // frame into the wrong channel. One caller at a time, never the producer.
  void drop_published(std::size_t frame) {
    const std::size_t t = tail_.load(std::memory_order_acquire);
    const std::size_t target = t - t % std::max<std::size_t>(1, frame);
    if (target > drop_.load(std::memory_order_relaxed)) drop_.store(target, std::memory_order_release);
  }

 private:
  std::size_t read_floor() const {
    return std::max(head_.load(std::memory_order_acquire), drop_.load(std::memory_order_acquire));
  }

  std::vector<std::atomic<float>> buf_;
  std::size_t cap_;
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::atomic<std::size_t> drop_{0};
};

// The two ends of one ring; each is owned by exactly one thread.
class RingProducer {
 public:
  RingProducer() = default;
  explicit RingProducer(std::shared_ptr<SampleRing> ring) : ring_(std::move(ring)) {}
  bool push(float v) { return ring_->push(v); }
  std::size_t free_space() const { return ring_ ? ring_->free_space() : 0; }
  explicit operator bool() const { return static_cast<bool>(ring_); }

 private:
  std::shared_ptr<SampleRing> ring_;
};

class RingConsumer {
 public:
  RingConsumer() = default;
  explicit RingConsumer(std::shared_ptr<SampleRing> ring) : ring_(std::move(ring)) {}
  bool pop(float& v) { return ring_->pop(v); }

 private:
  std::shared_ptr<SampleRing> ring_;
};

}  // namespace velto::playback
