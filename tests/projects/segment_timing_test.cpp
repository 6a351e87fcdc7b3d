/*
 * Checks the arithmetic that tidies segment times: rounding to milliseconds, normalising against
 * the recording's duration, dropping segments that span most of it, and removing overlaps.
 * Normalising and overlap repair change the list in place, while the filter returns the kept
 * segments with a count of those removed. The filter normalises as well, even with its dropping
 * switched off, but without a usable duration it leaves the list as given. A minimum length of
 * 0.05 s runs through the cases and explains most of the odd-looking expected numbers.
 */
#include "projects/segment_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velto;
using projects::SegmentDto;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The text repeats the idx given here, so a segment can still be recognised after the filter has
// renumbered idx or the repair has sorted the list.
SegmentDto seg(double start, double end, std::optional<std::string> kind = std::nullopt, int idx = 0) {
  SegmentDto s;
  s.start_sec = start;
  s.end_sec = end;
  s.kind = std::move(kind);
  s.idx = idx;
  s.text = "t" + std::to_string(idx);
  return s;
}


}  // namespace

TEST(SegmentTiming, RoundsToMillisecondsHalvesAwayFromZero) {
  // Halves move away from zero on both sides: 0.0005 gives 0.001 and -0.0005 gives -0.001. NaN and
  // both infinities become 0, so no non-finite time leaves the rounding.
  const std::pair<double, double> cases[] = {
      {0.0005, 0.001}, {-0.0005, -0.001}, {1.2344, 1.234}, {2.5, 2.5}, {kNaN, 0.0}, {kInf, 0.0}, {-kInf, 0.0},
  };
  for (auto [in, out] : cases) EXPECT_EQ(projects::round_ms(in), out) << in;
}

TEST(SegmentTiming, NormalizeCases) {
  struct Case {
    double start, end, duration;
    double want_start, want_end;
  };
  // The minimum length wins over the duration: 99.99 to 100.5 is first cut to 100, which leaves
  // 0.01 s, and then ends at 100.04, past the recording. In the rounding row 1.00049 drops to 1.0
  // and 2.0005 rises to 2.001.
  const Case cases[] = {
      {5.0, 3.0, 100, 3.0, 5.0},          // ends in the wrong order
      {-1.0, 0.01, 100, 0.0, 0.05},       // clamped at 0, lengthened to the minimum
      {120.0, 130.0, 100, 120.0, 120.05}, // starts after the end of the recording
      {10.0, 150.0, 100, 10.0, 100.0},    // end pulled back to the duration
      {99.99, 100.5, 100, 99.99, 100.04}, // never below start + 0.05
      {kNaN, 7.0, 100, 7.0, 7.05},        // one NaN end: the other serves as both
      {1.00049, 2.0005, 100, 1.0, 2.001},
      {kNaN, kNaN, 100, 0.0, 0.05},
  };
  for (const auto& c : cases) {
    // A list of one keeps the rule about neighbours out of these results.
    std::vector<SegmentDto> list{seg(c.start, c.end)};
    projects::normalize_segment_times(list, c.duration);
    EXPECT_EQ(list[0].start_sec, c.want_start) << c.start << "-" << c.end;
    EXPECT_NEAR(list[0].end_sec, c.want_end, 1e-9) << c.start << "-" << c.end;
  }
}

TEST(SegmentTiming, LengtheningNeverMakesNeighboursOverlap) {
  // Two halves of a 0.05 s segment: each is lengthened to 0.05 s, the second
  // then starts where the first ends, and the one after follows on.
  std::vector<SegmentDto> list{seg(10.2, 10.225, std::nullopt, 0), seg(10.225, 10.25, std::nullopt, 1),
                               seg(10.26, 10.4, std::nullopt, 2), seg(20.0, 21.0, std::nullopt, 3)};
  projects::normalize_segment_times(list, 100);
  // The first end grows from 10.225 to 10.25, which pushes the second start there and its end to
  // 10.3. That in turn moves the third start from 10.26 to 10.3, while its end at 10.4 still
  // leaves enough length. The gap before 20.0 stops the chain.
  const std::pair<double, double> want[] = {{10.2, 10.25}, {10.25, 10.3}, {10.3, 10.4}, {20.0, 21.0}};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_NEAR(list[i].start_sec, want[i].first, 1e-9) << i;
    EXPECT_NEAR(list[i].end_sec, want[i].second, 1e-9) << i;
  }
  // Neighbours that overlapped as given are left as they were.
  std::vector<SegmentDto> given{seg(1.0, 3.0, std::nullopt, 0), seg(2.0, 4.0, std::nullopt, 1)};
  // Normalising repairs the overlaps it causes itself; those already in the input are work for
  // repair_segment_overlaps.
  projects::normalize_segment_times(given, 100);
  EXPECT_EQ(given[1].start_sec, 2.0);
}

TEST(SegmentTiming, WithoutUsableDurationNothingChangesNotEvenRounding) {
  // Absent, zero, negative, infinite and NaN durations all count as unusable.
  for (auto d : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-5.0),
                 std::optional<double>(kInf), std::optional<double>(kNaN)}) {
    // Each segment is chosen to betray a step that ran anyway: 0.00049 would round to 0, 5.0 to
    // 3.0 would be swapped, and the placeholder would be dropped.
    std::vector<SegmentDto> list{seg(0.00049, 95.0, std::nullopt, 4), seg(5.0, 3.0, "placeholder", 9)};
    auto r = projects::filter_dominant_spans(list, d);
    EXPECT_EQ(r.removed, 0u);
    ASSERT_EQ(r.kept.size(), 2u);
    EXPECT_EQ(r.kept[0].start_sec, 0.00049);
    EXPECT_EQ(r.kept[1].start_sec, 5.0);
    EXPECT_EQ(r.kept[1].idx, 9);
  }
}

TEST(SegmentTiming, DominantSpanFilterCases) {
  struct Case {
    const char* name;
    std::vector<SegmentDto> list;
    double duration;
    std::vector<std::string> kept_texts;
    std::size_t removed;
  };
  // With a duration of 100 the limit is 85 s and is inclusive: 10 to 95 is dropped, 10 to 94.999
  // stays. Speech is exempt whatever its length, but the exact word is needed, so " speech"
  // followed by U+3000 passes after trimming and "Speech" does not. If dropping would leave
  // nothing, the list is kept whole.
  const Case cases[] = {
      {"non-speech 0-90 dropped, speech 0-100 kept", {seg(0, 90, std::nullopt, 0), seg(0, 100, "speech", 1)}, 100,
       {"t1"}, 1},
      {"one segment covering everything stays", {seg(0, 100, std::nullopt, 0)}, 100, {"t0"}, 0},
      {"two placeholders: never emptied", {seg(0, 1, "placeholder", 0), seg(1, 2, "placeholder", 1)}, 100,
       {"t0", "t1"}, 0},
      {"exactly 85 s is dominant", {seg(10, 95, std::nullopt, 0), seg(95, 96, std::nullopt, 1)}, 100, {"t1"}, 1},
      {"84.999 s is not", {seg(10, 94.999, std::nullopt, 0), seg(95, 96, std::nullopt, 1)}, 100, {"t0", "t1"}, 0},
      {"kind is trimmed and case-sensitive",
       {seg(0, 99, " speech\u3000", 0), seg(0, 99, "Speech", 1), seg(1, 2, " placeholder ", 2), seg(3, 4, "x", 3)}, 100,
       {"t0", "t3"}, 2},
      {"placeholder dropped whatever its length", {seg(0, 1, "placeholder", 0), seg(2, 3, std::nullopt, 1)}, 100,
       {"t1"}, 1},
  };
  for (const auto& c : cases) {
    auto r = projects::filter_dominant_spans(c.list, c.duration);
    EXPECT_EQ(r.removed, c.removed) << c.name;
    // Survivors are compared by text because idx may have been rewritten by now.
    std::vector<std::string> texts;
    for (const auto& s : r.kept) texts.push_back(s.text);
    EXPECT_EQ(texts, c.kept_texts) << c.name;
    // Once something is removed, the kept segments are numbered again from 0 without gaps. When
    // nothing is removed, their idx values are left as given.
    if (c.removed > 0) {
      for (std::size_t i = 0; i < r.kept.size(); ++i) EXPECT_EQ(r.kept[i].idx, static_cast<int>(i)) << c.name;
    } else {
      for (std::size_t i = 0; i < r.kept.size(); ++i) EXPECT_EQ(r.kept[i].idx, c.list[i].idx) << c.name;
    }
  }
}

TEST(SegmentTiming, FilterWithSwitchOffOnlyNormalises) {
  // Both segments would be dropped with the switch on, one for its 90 s and one for its kind. The
  // second still has its reversed times swapped, so it starts at 3.
  auto r = projects::filter_dominant_spans({seg(0, 90, std::nullopt, 0), seg(5, 3, "placeholder", 1)}, 100, false);
  EXPECT_EQ(r.removed, 0u);
  ASSERT_EQ(r.kept.size(), 2u);
  EXPECT_EQ(r.kept[1].start_sec, 3.0);
}

TEST(SegmentTiming, OverlapRepairCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> in;
    std::vector<std::pair<double, double>> out;
  };
  // The previous segment gives way first, down to 0.05 s, and the current one moves for the rest.
  // With 1.0 to 1.2 and 1.02 to 2, ending at 1.02 would leave 0.02 s, so the first ends at 1.05
  // and the second starts there. A pushed segment whose own end is now too early is lengthened:
  // 0.01 to 0.02 becomes 0.05 to 0.1. A lone segment is left untouched, even when reversed.
  const Case cases[] = {
      {"shorten previous", {{0, 2}, {1.5, 3}}, {{0, 1.5}, {1.5, 3}}},
      {"push current past the minimum", {{1.0, 1.2}, {1.02, 2}}, {{1.0, 1.05}, {1.05, 2}}},
      {"touching left alone", {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}},
      {"overlap within tolerance left alone", {{0, 1.0000005}, {1, 2}}, {{0, 1.0000005}, {1, 2}}},
      {"sorted by start then end", {{3, 4}, {0, 2}, {0, 1}}, {{0, 0.05}, {0.05, 2}, {3, 4}}},
      {"pushed segment keeps 0.05 s", {{0, 5}, {0.01, 0.02}}, {{0, 0.05}, {0.05, 0.1}}},
      {"single", {{5, 1}}, {{5, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<SegmentDto> list;
    for (auto [a, b] : c.in) list.push_back(seg(a, b));
    projects::repair_segment_overlaps(list);
    // The size is asserted first because the loop below indexes both lists.
    ASSERT_EQ(list.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_NEAR(list[i].start_sec, c.out[i].first, 1e-9) << c.name << " #" << i;
      EXPECT_NEAR(list[i].end_sec, c.out[i].second, 1e-9) << c.name << " #" << i;
    }
  }
}

// Sorting brings the segment at 0.1234567 to the front. The two equal ones then overlap fully, so
// the earlier in the list is cut to 1.05 and the later starts there.
TEST(SegmentTiming, OverlapRepairIsStableAndKeepsUntouchedPrecision) {
  std::vector<SegmentDto> list{seg(1, 2, std::nullopt, 0), seg(0.1234567, 0.2, std::nullopt, 1),
                               seg(1, 2, std::nullopt, 2)};
  projects::repair_segment_overlaps(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].start_sec, 0.1234567);  // no step set it, so it is not rounded
  EXPECT_EQ(list[0].end_sec, 0.2);
  // Equal segments keep their list order; idx is left to the caller.
  EXPECT_EQ(list[1].idx, 0);
  EXPECT_EQ(list[2].idx, 2);
  EXPECT_EQ(list[1].end_sec, 1.05);
  EXPECT_EQ(list[2].start_sec, 1.05);
}

// NaN compares false with everything, so a plain less-than on the times is not the strict weak
// ordering that the standard sorts require. The test asks just that no segment is lost; order and
// times stay open.
TEST(SegmentTiming, OverlapRepairWithNaNTimesKeepsEverySegment) {
  std::vector<SegmentDto> list{seg(kNaN, 3, std::nullopt, 0), seg(1, kNaN, std::nullopt, 1), seg(0, 1, std::nullopt, 2),
                               seg(kNaN, kNaN, std::nullopt, 3)};
  projects::repair_segment_overlaps(list);
  EXPECT_EQ(list.size(), 4u);
}
