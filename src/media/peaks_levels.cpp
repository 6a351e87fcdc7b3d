#include "media/peaks_levels.h"

#include "media/peaks_files.h"

#include <algorithm>
#include <cmath>

namespace velto::media {

namespace {

constexpr float kEmptyMin = 3.4028235e38f;

// Clamped to [-1, 1], times 32767, rounded half away from zero. The product
// is at most 32767 in size, so adding one half (with its sign) is exact in
// double precision and truncation then rounds as std::round would, without
// a library call.
std::int16_t to_i16(float v) {
  const float c = std::min(1.0f, std::max(-1.0f, v));
  const double p = static_cast<double>(c * 32767.0f);
  return static_cast<std::int16_t>(static_cast<int>(p + std::copysign(0.5, p)));
}

template <typename T>
struct Extremes {
  T lo;
  T hi;
};

// Lanes k and k + W folded into lane k: one vector operation each.
template <std::size_t W, typename T>
inline void halve(T* l, T* h) {
  for (std::size_t k = 0; k < W; ++k) {
    l[k] = l[k + W] < l[k] ? l[k + W] : l[k];
    h[k] = h[k + W] > h[k] ? h[k + W] : h[k];
  }
}

// Smallest and largest of p[0], ..., p[n - 1], n >= 1, without NaN among
// them (samples are sanitised). Runs of eight or more go eight lanes at a
// time, which the compiler turns into vector min and max, the last group
// overlapping the one before (a value read twice changes neither); shorter
// runs one by one. Of two equal values either may win: for -0.0 and 0.0
// that is no difference once stored (both store as 0).
template <typename T>
inline Extremes<T> run_extremes(const T* p, std::size_t n) {
  constexpr std::size_t kLanes = 8;
  if (n < kLanes) {
    T lo = p[0];
    T hi = p[0];
    for (std::size_t j = 1; j < n; ++j) {
      lo = p[j] < lo ? p[j] : lo;
      hi = p[j] > hi ? p[j] : hi;
    }
    return {lo, hi};
  }
  T l[kLanes];
  T h[kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) l[k] = h[k] = p[k];
  std::size_t j = kLanes;
  for (; j + kLanes <= n; j += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      l[k] = p[j + k] < l[k] ? p[j + k] : l[k];
      h[k] = p[j + k] > h[k] ? p[j + k] : h[k];
    }
  }
  if (j < n) {
    const T* q = p + n - kLanes;
    for (std::size_t k = 0; k < kLanes; ++k) {
      l[k] = q[k] < l[k] ? q[k] : l[k];
      h[k] = q[k] > h[k] ? q[k] : h[k];
    }
  }
  halve<4>(l, h);
  halve<2>(l, h);
  halve<1>(l, h);
  return {l[0], h[0]};
}

}  // namespace

void PeaksLevelAccumulator::put(float lo, float hi) {
  const PeakPair peak(to_i16(lo), to_i16(hi));
  if (writer != nullptr) {
    writer->append(peak);
  } else {
    keep(peak);
  }
}

void PeaksLevelAccumulator::keep(PeakPair peak) { peaks.push_back(peak); }

void PeaksLevelAccumulator::feed(const float* mono, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n - i, samples_per_peak - bucket_count));
    const Extremes<float> e = run_extremes(mono + i, take);
    if (bucket_count == 0) {
      bucket_min = e.lo;
      bucket_max = e.hi;
    } else {
      bucket_min = e.lo < bucket_min ? e.lo : bucket_min;
      bucket_max = e.hi > bucket_max ? e.hi : bucket_max;
    }
    bucket_count += take;
    if (bucket_count >= samples_per_peak) flush();
    i += take;
  }
}

void PeaksLevelAccumulator::flush() {
  if (bucket_count == 0) return;
  put(bucket_min, bucket_max);
  bucket_count = 0;
  bucket_min = kEmptyMin;
  bucket_max = -kEmptyMin;
}

std::array<PeaksLevelAccumulator, kPeaksLevelCount> new_level_accumulators(std::uint32_t sample_rate) {
  std::array<PeaksLevelAccumulator, kPeaksLevelCount> out;
  const std::uint64_t rate = std::max<std::uint64_t>(1, sample_rate);
  for (int i = 0; i < kPeaksLevelCount; ++i) {
    out[i].level = PEAKS_LEVELS[i].level;
    out[i].samples_per_peak = std::max<std::uint64_t>(1, rate / PEAKS_LEVELS[i].peaks_per_second);
  }
  return out;
}

PeaksLevelSet::PeaksLevelSet(std::uint32_t sample_rate) : levels(new_level_accumulators(sample_rate)) {
  for (int k = 0; k < kPeaksLevelCount; ++k) {
    left_[k] = levels[k].samples_per_peak;
    lo_[k] = kEmptyMin;
    hi_[k] = -kEmptyMin;
  }
}

void PeaksLevelSet::feed(const float* mono, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Up to the next end of a peak of any level.
    std::uint64_t take = n - i;
    for (int k = 0; k < kPeaksLevelCount; ++k) take = left_[k] < take ? left_[k] : take;
    const Extremes<float> e = run_extremes(mono + i, static_cast<std::size_t>(take));
    // An empty peak holds the largest float and its negative, which any
    // value replaces: no test for emptiness.
    for (int k = 0; k < kPeaksLevelCount; ++k) {
      lo_[k] = e.lo < lo_[k] ? e.lo : lo_[k];
      hi_[k] = e.hi > hi_[k] ? e.hi : hi_[k];
      left_[k] -= take;
    }
    for (int k = 0; k < kPeaksLevelCount; ++k) {
      if (left_[k] == 0) {
        levels[k].put(lo_[k], hi_[k]);
        left_[k] = levels[k].samples_per_peak;
        lo_[k] = kEmptyMin;
        hi_[k] = -kEmptyMin;
      }
    }
    i += static_cast<std::size_t>(take);
  }
}

void PeaksLevelSet::flush() {
  for (int k = 0; k < kPeaksLevelCount; ++k) {
    if (left_[k] == levels[k].samples_per_peak) continue;  // nothing since the last peak
    levels[k].put(lo_[k], hi_[k]);
    left_[k] = levels[k].samples_per_peak;
    lo_[k] = kEmptyMin;
    hi_[k] = -kEmptyMin;
  }
}

}  // namespace velto::media
