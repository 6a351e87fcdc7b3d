/*
 * Checks which folders are searched for resources, how build details are turned into JSON, and how
 * shipped text files are read with a fallback. The first two tests pass paths in and compare plain
 * results, while the others go through process-wide state: an environment variable, and the roots
 * set by init_resource_roots, which the later read calls use without taking a path.
 */
#include "core/build_info.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::core {
namespace {

namespace fs = std::filesystem;

TEST(ResourceRoots, CandidatesInOrderWithoutDuplicates) {
  const auto c = resource_root_candidates(fs::path("/opt/velto"), fs::path("/src/app"));
  // The fourth entry is built from the parent of /src/app, so a build folder one level above the
  // source folder is found too.
  const std::vector<fs::path> expected = {"/opt/velto", "/opt/velto/resources", "/src/app/target/debug/resources",
                                          "/src/target/debug/resources", "/src/app/resources"};
  EXPECT_EQ(c, expected);
  // A folder already named resources gets no second entry; the same path as a
  // development entry is listed once, first.
  const auto d = resource_root_candidates(fs::path("/src/app/resources"), fs::path("/src/app"));
  const std::vector<fs::path> expected_d = {"/src/app/resources", "/src/app/target/debug/resources",
                                            "/src/target/debug/resources"};
  EXPECT_EQ(d, expected_d);
}

TEST(BuildInfo, JsonHasTenMembersInOrder) {
  AppBuildInfo i = build_app_build_info(fs::path("/d"), fs::path("/d/velto.sqlite3"));
  const std::string json = to_compact(to_json(i));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(json.rfind("{\"productName\":\"Velto\",\"version\":\"1.0.0\",\"identifier\":\"studio.tarnowelde.velto\","
                       "\"platformOs\":\"linux\",",
                       0),
            0u)
      << json;
  // The check below needs OJson to keep members in document order; a sorted map would put
  // appDataRoot first.
  const auto obj = OJson::parse(json);
  std::vector<std::string> keys;
  for (auto& [k, _] : obj.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"productName", "version", "identifier", "platformOs", "platformArch",
                                            "shellProfile", "asrShellManaged", "bundledSidecarBuild", "appDataRoot",
                                            "dbPath"}));
  EXPECT_EQ(obj["appDataRoot"], "/d");
}

TEST(BuildInfo, SkipBundledAsrOnlyForExactlyOne) {
  for (auto [value, managed] : {std::pair{"1", false}, std::pair{"true", true}, std::pair{"01", true},
                                std::pair{"1 ", true}, std::pair{"", true}}) {
    ::setenv("VELTO_SKIP_BUNDLED_ASR", value, 1);
    EXPECT_EQ(build_app_build_info(std::nullopt, std::nullopt).asr_shell_managed, managed) << value;
  }
  ::unsetenv("VELTO_SKIP_BUNDLED_ASR");
}

TEST(ShippedDocuments, BlankFileFallsBackToTheBuiltInText) {
  test::TempDir dir;
  init_resource_roots(dir.path());
  // Whitespace alone counts as blank, so notices comes from the built-in text while the licence
  // file beside it is still used.
  test::write_file(dir.path() / "third-party-notices.txt", " \r\n \n");
  test::write_file(dir.path() / "third-party-license-texts.txt", "custom licences");
  const auto l = read_third_party_licenses();
  EXPECT_NE(l.notices.find("Velto"), std::string::npos);
  EXPECT_NE(l.notices.find("\r\n"), std::string::npos);
  EXPECT_EQ(l.license_texts, "custom licences");

  // The stamp joins trimmed non-empty lines; a blank stamp lets the search go on.
  test::write_file(dir.path() / "bundled-asr/velto-asr-sidecar/sidecar-build-stamp.txt", "  \r\n");
  test::write_file(dir.path() / "bundled-asr/velto-asr-sidecar-cuda/sidecar-build-stamp.txt", "word\r\n\r\n  second  \r\n");
  EXPECT_EQ(read_sidecar_build_stamp(), "word second");
}

}  // namespace
}  // namespace velto::core
