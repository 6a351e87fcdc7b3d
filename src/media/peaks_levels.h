#pragma once
// The level computation of the waveform peaks: mono values in time order
// become the (minimum, maximum) pairs of the four levels. Pure computation,
// kept apart from the decoding (it runs on a thread of its own beside it).
#include "media/peaks_files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velto::media {

class PeaksLevelWriter;

struct PeaksLevelAccumulator {
  std::uint8_t level = 0;
  std::uint64_t samples_per_peak = 1;
  std::vector<PeakPair> peaks;
  // When set, finished peaks go to this file instead of `peaks`.
  PeaksLevelWriter* writer = nullptr;
  std::uint64_t bucket_count = 0;
  float bucket_min = 3.4028235e38f;
  float bucket_max = -3.4028235e38f;

  // Feeds mono values in time order.
  void feed(const float* mono, std::size_t n);
  // Emits the unfinished bucket, if any.
  void flush();
  // Writes one finished peak (its extremes as mono values).
  void put(float lo, float hi);

 private:
  // Out of line, so that the writer's path stays short.
  [[gnu::noinline]] void keep(PeakPair peak);
};

// One accumulator per level: max(1, max(1, rate) / peaks per second) frames per peak.
std::array<PeaksLevelAccumulator, kPeaksLevelCount> new_level_accumulators(std::uint32_t sample_rate);

// The four levels fed in one pass: each run of values between two peak ends
// of any level is read once, its extremes taken with vector min/max and
// handed to every level, so the work per value does not grow with the
// number of levels. It keeps its own running peaks (the accumulators'
// bucket fields stay unused) and writes to the accumulators' outputs; the
// peaks are those each accumulator's own feed would make.
class PeaksLevelSet {
 public:
  explicit PeaksLevelSet(std::uint32_t sample_rate);

  void feed(const float* mono, std::size_t n);
  // Emits every unfinished peak.
  void flush();

  std::array<PeaksLevelAccumulator, kPeaksLevelCount> levels;

 private:
  std::array<std::uint64_t, kPeaksLevelCount> left_{};  // frames until each level's peak ends
  std::array<float, kPeaksLevelCount> lo_{};
  std::array<float, kPeaksLevelCount> hi_{};
};

}  // namespace velto::media
