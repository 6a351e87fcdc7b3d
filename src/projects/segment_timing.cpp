/*
 * Cleans segment times in memory, changing the list in place or returning a filtered one.
 * filter_dominant_spans first runs normalize_segment_times and judges spans on the cleaned times,
 * while repair_segment_overlaps works alone and needs no duration. Overlap tests allow a small
 * tolerance, so that floating-point noise between touching neighbours does not count.
 */
#include "projects/segment_timing.h"

#include "core/text.h"

#include <algorithm>
#include <cmath>

namespace velto::projects {

namespace {

// The match ignores surrounding whitespace but not case; an absent kind matches no word.
bool kind_is(const SegmentDto& s, std::string_view word) {
  return s.kind && text::trim(*s.kind) == word;
}

}  // namespace

// For example, 1.23456 becomes 1234.56, rounds to 1235 and gives 1.235.
double round_ms(double x) {
  if (!std::isfinite(x)) return 0.0;
  return std::round(x * 1000.0) / 1000.0;
}

bool usable_duration(const std::optional<double>& d) { return d && std::isfinite(*d) && *d > 0.0; }

void normalize_segment_times(std::vector<SegmentDto>& list, std::optional<double> duration_sec) {
  if (!usable_duration(duration_sec)) return;
  const double d = *duration_sec;
  // Which neighbours already overlapped as given: only overlaps that the
  // lengthening below creates are pushed apart, the others are the caller's.
  std::vector<bool> overlapped(list.size(), false);
  for (std::size_t i = 1; i < list.size(); ++i) {
    const auto& p = list[i - 1];
    const auto& c = list[i];
    // Written as a negated "<=" so that a pair that cannot be compared because of NaN counts as
    // overlapping and is left alone later.
    overlapped[i] = !(std::fmax(p.start_sec, p.end_sec) <= std::fmin(c.start_sec, c.end_sec) + kOverlapTolerance);
  }
  for (auto& s : list) {
    // fmin/fmax ignore a NaN operand, so one NaN end takes the other's value.
    double lo = std::fmin(s.start_sec, s.end_sec);
    const double hi = std::fmax(s.start_sec, s.end_sec);
    lo = std::fmax(lo, 0.0);
    s.start_sec = round_ms(lo);
    const double e0 = s.start_sec + kMinSegmentSec;
    // The minimum length wins over the duration. With a duration of 10, a segment from 9.98 to 12
    // has e0 = 10.03 and ends there, not at 10.
    s.end_sec = round_ms(std::fmin(std::fmax(hi, e0), std::fmax(d, e0)));
  }
  for (std::size_t i = 1; i < list.size(); ++i) {
    const auto& p = list[i - 1];
    auto& c = list[i];
    if (overlapped[i] || p.start_sec > c.start_sec || p.end_sec <= c.start_sec + kOverlapTolerance) continue;
    // With 1.00–1.00 followed by 1.02–1.50, the first is lengthened to 1.05 and the second now
    // starts at 1.05. Going front to back lets one push carry on to later neighbours.
    c.start_sec = p.end_sec;
    if (c.start_sec + kMinSegmentSec > c.end_sec + kOverlapTolerance) c.end_sec = round_ms(c.start_sec + kMinSegmentSec);
  }
}

FilteredSegments filter_dominant_spans(std::vector<SegmentDto> list, std::optional<double> duration_sec, bool drop) {
  normalize_segment_times(list, duration_sec);
  if (!drop || !usable_duration(duration_sec) || list.size() < 2) return {std::move(list), 0};
  const double d = *duration_sec;
  std::vector<bool> marked(list.size(), false);
  std::size_t marked_count = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& s = list[i];
    bool dropped = false;
    if (kind_is(s, "placeholder")) {
      dropped = true;
    } else if (!kind_is(s, "speech")) {
      const double span = std::fmax(s.start_sec, s.end_sec) - std::fmin(s.start_sec, s.end_sec);
      // Speech is kept however long it is; any other kind, or none, goes by its share: 90 s of 100
      // s is 0.9 and is dropped.
      dropped = span / d >= kDominanceRatio;
    }
    marked[i] = dropped;
    if (dropped) ++marked_count;
  }
  // If every segment is marked, the whole list is kept rather than returning nothing.
  if (marked_count == 0 || marked_count == list.size()) return {std::move(list), 0};
  std::vector<SegmentDto> kept;
  kept.reserve(list.size() - marked_count);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (marked[i]) continue;
    kept.push_back(std::move(list[i]));
    kept.back().idx = static_cast<std::int32_t>(kept.size() - 1);
  }
  return {std::move(kept), marked_count};
}

void repair_segment_overlaps(std::vector<SegmentDto>& list) {
  if (list.size() < 2) return;
  // Values that cannot be compared (NaN) count as equal.
  std::stable_sort(list.begin(), list.end(), [](const SegmentDto& a, const SegmentDto& b) {
    if (a.start_sec < b.start_sec) return true;
    if (b.start_sec < a.start_sec) return false;
    return a.end_sec < b.end_sec;
  });
  for (std::size_t i = 1; i < list.size(); ++i) {
    SegmentDto& p = list[i - 1];
    SegmentDto& c = list[i];
    const double c0 = c.start_sec;
    if (p.end_sec <= c0 + kOverlapTolerance) continue;
    // Shortening the earlier segment comes first; the later one moves only if that leaves less
    // than the minimum. For 1.00–2.00 and 1.02–3.00, the first would end at 1.02, is given 1.05
    // instead, and the second then starts at 1.05.
    p.end_sec = round_ms(c0);
    if (p.start_sec + kMinSegmentSec > p.end_sec + kOverlapTolerance) p.end_sec = round_ms(p.start_sec + kMinSegmentSec);
    if (p.end_sec > c0 + kOverlapTolerance) {
      c.start_sec = round_ms(p.end_sec);
      if (c.start_sec + kMinSegmentSec > c.end_sec + kOverlapTolerance) c.end_sec = round_ms(c.start_sec + kMinSegmentSec);
    }
  }
}

}  // namespace velto::projects
