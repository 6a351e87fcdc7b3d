/*
 * Pins the JSON of the media payload structs by comparing the whole compact text, so key spelling,
 * key order, nulls and number format are all fixed. Changing any of them in to_json breaks these
 * tests even where the values stay the same.
 */
#include "media/media_payloads.h"

#include <gtest/gtest.h>

namespace velto::media {
namespace {

TEST(MediaPayloadsJson, PeaksGolden) {
  // Left at its defaults, the status must write sampleRate and durationSec as null and not leave
  // the keys out.
  WaveformPeaksStatus none;
  const std::uint32_t pps[] = {2, 20, 200, 800};
  for (std::uint8_t k = 0; k < 4; ++k) {
    none.levels.push_back({k, pps[k], "/p/L" + std::to_string(k) + ".bin", false});
  }
  EXPECT_EQ(
      to_compact(to_json(none)),
      R"JSON({"levels":[{"level":0,"pixelsPerSecond":2,"path":"/p/L0.bin","exists":false},{"level":1,"pixelsPerSecond":20,"path":"/p/L1.bin","exists":false},{"level":2,"pixelsPerSecond":200,"path":"/p/L2.bin","exists":false},{"level":3,"pixelsPerSecond":800,"path":"/p/L3.bin","exists":false}],"sampleRate":null,"durationSec":null,"generating":false})JSON");
  EXPECT_EQ(to_compact(to_json(WaveformPeaksStatus{{}, 16000, 61.0, true})),
            R"JSON({"levels":[],"sampleRate":16000,"durationSec":61.0,"generating":true})JSON");
  EXPECT_EQ(to_compact(to_json(ScopedWaveformFileMeta{12345})), R"JSON({"diskBytes":12345})JSON");
  // The keys of both clear results are in snake case, unlike the camel case of the other payloads.
  EXPECT_EQ(
      to_compact(to_json(ClearOrphanWaveformPeaksResult{{"/d/peaks", 10, 0, 0, 0}, {2, 1, 300}})),
      R"JSON({"cache":{"projects_root":"/d/peaks","total_bytes":10,"orphan_bytes":0,"orphan_file_sets":0,"orphan_project_dirs":0},"gc":{"removed_file_sets":2,"removed_project_dirs":1,"freed_bytes":300}})JSON");
  EXPECT_EQ(to_compact(to_json(ClearWaveformPeaksForFileResult{})), R"JSON({"freed_bytes":0})JSON");
}

TEST(MediaPayloadsJson, MediaFolderGolden) {
  // The values are given by position, so swapping the two string members would still compile and
  // exchange /m and /d in the output.
  EXPECT_EQ(to_compact(to_json(MediaBaseDirInfo{"/m", true, "/d", false})),
            R"JSON({"mediaBaseDir":"/m","isCustom":true,"appDataRoot":"/d","unavailable":false})JSON");
  EXPECT_EQ(to_compact(to_json(MediaBasePickPreview{"/new", {3, 2, true}})),
            R"JSON({"path":"/new","summary":{"fileCount":3,"projectCount":2,"needsRelocate":true}})JSON");
}

}  // namespace
}  // namespace velto::media
