#include "segmenter.h"

#include <algorithm>
#include <cmath>

namespace velto::companion {

std::vector<SpeechRegion> find_speech_regions(std::span<const std::int16_t> samples, const SegmenterOptions& o) {
  const std::size_t frame = static_cast<std::size_t>(o.sample_rate / 100);
  const std::size_t frames = samples.size() / frame + (samples.size() % frame != 0 ? 1 : 0);
  std::vector<SpeechRegion> out;
  if (frames == 0) return out;

  std::vector<double> db(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t a = f * frame, b = std::min(samples.size(), a + frame);
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / static_cast<double>(b - a));
    db[f] = 20.0 * std::log10(rms + 1.0);
  }
  // The noise floor is a low percentile of the frame energies; a recording
  // that is speech nearly throughout keeps its threshold below its loud frames.
  std::vector<double> sorted = db;
  std::sort(sorted.begin(), sorted.end());
  const double floor = sorted[sorted.size() / 10];
  const double loud = sorted[sorted.size() * 95 / 100];
  const double threshold = std::max(std::min(floor + o.above_floor_db, loud - 20.0), o.min_threshold_db);

  // Runs of speech frames, gaps shorter than the minimal pause closed.
  struct Run {
    std::size_t a, b;  // frames [a, b)
  };
  std::vector<Run> runs;
  const auto min_gap = static_cast<std::size_t>(o.min_pause_sec * 100);
  for (std::size_t f = 0; f < frames;) {
    if (db[f] <= threshold) {
      ++f;
      continue;
    }
    std::size_t g = f;
    while (g < frames && db[g] > threshold) ++g;
    if (!runs.empty() && f - runs.back().b < min_gap) {
      runs.back().b = g;
    } else {
      runs.push_back({f, g});
    }
    f = g;
  }
  const auto min_len = static_cast<std::size_t>(o.min_speech_sec * 100);
  const auto max_len = static_cast<std::size_t>(o.max_region_sec * 100);
  std::vector<Run> kept;
  for (auto r : runs) {
    if (r.b - r.a < min_len) continue;
    // A long run is cut at its quietest frame in its second half, repeatedly.
    while (r.b - r.a > max_len) {
      const std::size_t lo = r.a + max_len / 2, hi = r.a + max_len;
      std::size_t cut = lo;
      for (std::size_t f = lo; f < hi; ++f) {
        if (db[f] < db[cut]) cut = f;
      }
      kept.push_back({r.a, cut});
      r.a = cut;
    }
    kept.push_back(r);
  }
  const auto margin = static_cast<std::size_t>(o.margin_sec * o.sample_rate);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SpeechRegion s;
    s.begin = kept[i].a * frame;
    s.end = std::min(samples.size(), kept[i].b * frame);
    // Margins never reach into a neighbour's speech.
    const std::size_t prev_end = i == 0 ? 0 : std::min(samples.size(), kept[i - 1].b * frame);
    const std::size_t next_begin = i + 1 < kept.size() ? kept[i + 1].a * frame : samples.size();
    s.padded_begin = s.begin > prev_end + margin ? s.begin - margin : prev_end;
    s.padded_end = std::min(next_begin, s.end + margin);
    out.push_back(s);
  }
  return out;
}

std::size_t window_count(std::size_t samples, int sample_rate, double window_sec) {
  if (samples == 0) return 0;
  const double sec = static_cast<double>(samples) / sample_rate;
  return static_cast<std::size_t>(std::ceil(sec / window_sec));
}

}  // namespace velto::companion
