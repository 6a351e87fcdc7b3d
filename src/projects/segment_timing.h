#pragma once
// Timing clean-up of a segment list before it is stored: overlap repair,
// millisecond rounding with a minimum length, and the filter that drops
// placeholders and segments covering nearly the whole recording. Pure
// computations: no database, no files, no log.
#include "projects/segment.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace velto::projects {

inline constexpr double kMinSegmentSec = 0.05;
inline constexpr double kOverlapTolerance = 1e-6;
inline constexpr double kDominanceRatio = 0.85;

// x rounded to whole milliseconds, halves away from zero; NaN and infinities give 0.
double round_ms(double x);

// Present, finite and greater than 0.
bool usable_duration(const std::optional<double>& d);

// Orders each segment's ends, rounds them, gives at least 0.05 s and keeps
// the end inside the duration; a neighbour that a lengthened segment now
// overlaps is pushed after it. Without a usable duration nothing changes.
void normalize_segment_times(std::vector<SegmentDto>& list, std::optional<double> duration_sec);

struct FilteredSegments {
  std::vector<SegmentDto> kept;
  std::size_t removed = 0;
};

// Normalises, then (when `drop` is on, the duration usable and the list has
// 2 or more segments) removes placeholders and non-speech segments covering
// 85 % or more of the duration, renumbering `idx` of the rest from 0. Never
// empties the list.
FilteredSegments filter_dominant_spans(std::vector<SegmentDto> list, std::optional<double> duration_sec,
                                       bool drop = true);

// Sorts by time (stable) and shortens or pushes neighbours so they no longer
// overlap; `idx` is left to the caller.
void repair_segment_overlaps(std::vector<SegmentDto>& list);

}  // namespace velto::projects
