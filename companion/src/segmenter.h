#pragma once
// Cuts a recording into speech regions at its pauses: frames of 10 ms whose
// energy rises clearly above the recording's own noise floor are speech;
// pauses shorter than `min_pause` do not cut, blips shorter than
// `min_speech` are dropped, and a region longer than `max_region` is cut at
// its quietest frame. Each region carries a margin for the recogniser.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velto::companion {

struct SpeechRegion {
  std::size_t begin = 0;  // first sample of speech
  std::size_t end = 0;    // one past the last sample of speech
  std::size_t padded_begin = 0;
  std::size_t padded_end = 0;
};

struct SegmenterOptions {
  int sample_rate = 16000;
  double min_pause_sec = 0.35;
  double min_speech_sec = 0.12;
  double max_region_sec = 20.0;
  double margin_sec = 0.2;
  double above_floor_db = 12.0;
  double min_threshold_db = 34.0;  // on the 16-bit scale: quieter is never speech
};

std::vector<SpeechRegion> find_speech_regions(std::span<const std::int16_t> samples,
                                              const SegmenterOptions& options = {});

// Windows of `window_sec` the recording spans (at least 1 for any audio).
std::size_t window_count(std::size_t samples, int sample_rate, double window_sec = 30.0);

}  // namespace velto::companion
