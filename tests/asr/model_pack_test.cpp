// The pack manifest (reading, validation, the model entries and their
// paths), the seed marker, and the check that a cache holds every model.
#include "asr/model_pack.h"
#include "asr/model_pack_copy.h"
#include "asr/seed_marker.h"
#include "asr/windows_path.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velto::asr {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// These two ids have different built-in defaults: with nothing but hub_id given, kPara resolves to
// three files and a 100 MiB threshold, kVad to model.pt alone and 1 MiB.
constexpr const char* kPara = "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";
constexpr const char* kVad = "iic/speech_fsmn_vad_zh-cn-16k-common-pytorch";

bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// Reads and validates a manifest text the way the seeding does.
std::expected<std::vector<ResolvedPackModel>, std::string> validate_text(const std::string& text) {
  TempDir dir;
  write_file(dir / "manifest.json", text);
  auto m = read_bundled_models_manifest(dir.path());
  // Errors from reading and from validating come back through the same string, so the cases tell
  // the two stages apart by the message.
  if (!m) return std::unexpected(m.error());
  return validate_model_pack_manifest(*m);
}

// Both arguments are raw JSON text pasted in as is: models must be a complete array, and head a
// list of members without braces or a trailing comma.
std::string manifest_with(const std::string& models, const std::string& head = R"("pack_version":1,"bundle_id":"default-paraformer-v1")") {
  return "{" + head + R"(,"models":)" + models + "}";
}

TEST(ModelPackManifest, RefusalsInOrder) {
  struct Case {
    std::string text;
    std::string want;  // the exact message, or a prefix ending in ": "
  };
  // Several rows break more than one rule to fix the order of the checks: version first, then a
  // blank bundle_id, then a different one, then the model list. The row with a leading space shows
  // that bundle_id is trimmed for the blank check but compared untrimmed. 4294967296 is 2^32, one
  // more than an unsigned 32-bit number holds, so it fails in parsing, as -1 does, and never
  // reaches the version check.
  const Case cases[] = {
      {R"({"pack_version":2,"bundle_id":"default-paraformer-v1","models":[]})", "不支持的模型包版本 2（期望 1）。"},
      {R"({"pack_version":2,"bundle_id":"  ","models":[]})", "不支持的模型包版本 2（期望 1）。"},
      {R"({"pack_version":1,"bundle_id":" \t","models":[{"hub_id":"a/b"}]})", "内置语音模型包 manifest 缺少 bundle_id。"},
      {R"({"pack_version":1,"bundle_id":" default-paraformer-v1","models":[]})",
       "不支持的模型包 bundle_id「 default-paraformer-v1」（期望 default-paraformer-v1）。"},
      {manifest_with("[]"), "内置语音模型包 manifest 未列出任何模型。"},
      {manifest_with(R"([{"hub_id":"a/b"},{"hub_id":"  "}])"), "内置语音模型包 manifest 含空 hub_id。"},
      // Two bad entries: only the first is reported.
      {manifest_with(R"([{"hub_id":"a/b","required_files":["../x"]},{"hub_id":""}])"),
       "内置语音模型包 manifest 含非法路径: ../x"},
      {manifest_with(R"([{"hub_id":"a/b","required_files":["ok.pt"," "]}])"), "内置语音模型包 manifest 含空文件路径。"},
      // Parse errors of the file, not version messages.
      {R"({"pack_version":-1,"bundle_id":"x","models":[]})", "manifest 格式无效: "},
      {R"({"pack_version":4294967296,"bundle_id":"x","models":[]})", "manifest 格式无效: "},
      {R"({"pack_version":1,"pack_version":1,"bundle_id":"x","models":[]})", "manifest 格式无效: "},
      {R"({"pack_version":1,"models":[]})", "manifest 格式无效: "},
      {manifest_with(R"([{"hub_id":"a/b","required_files":null}])"), "manifest 格式无效: "},
      {"{", "manifest 格式无效: "},
  };
  for (const auto& c : cases) {
    auto r = validate_text(c.text);
    ASSERT_FALSE(r) << c.text;
    // The parser's own detail follows these prefixes and is left unchecked.
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(starts_with(r.error(), c.want)) << c.text << " -> " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.want) << c.text;
    }
  }
}

TEST(ModelPackManifest, EntriesResolve) {
  struct Case {
    std::string entry;
    ResolvedPackModel want;
  };
  // An absent or null min_weight_bytes selects the default, while an explicit 0 stays 0. 1'048'576
  // is 1 MiB and 104'857'600 is 100 MiB. The hub_id is trimmed as well, as the first row shows.
  const Case cases[] = {
      {std::string(R"({"hub_id":" )") + kVad + R"( "})", {kVad, {"model.pt"}, "model.pt", 1'048'576}},
      {std::string(R"({"hub_id":")") + kPara + R"("})",
       {kPara, {"model.pt", "config.yaml", "tokens.json"}, "model.pt", 104'857'600}},
      {std::string(R"({"hub_id":")") + kPara + R"(","min_weight_bytes":0})",
       {kPara, {"model.pt", "config.yaml", "tokens.json"}, "model.pt", 0}},
      {R"({"hub_id":"iic/punc_ct-transformer_zh-cn-common-vocab272727-pytorch","min_weight_bytes":null})",
       {"iic/punc_ct-transformer_zh-cn-common-vocab272727-pytorch", {"model.pt", "config.yaml"}, "model.pt",
        1'048'576}},
      // Trimmed paths; the first .onnx or .pt in list order is the weight.
      {R"({"hub_id":"x/onnx","required_files":[" tokens.txt "," model.int8.onnx","model.pt"],"extra":1})",
       {"x/onnx", {"tokens.txt", "model.int8.onnx", "model.pt"}, "model.int8.onnx", 1'048'576}},
      // No weight listed: model.pt is required all the same.
      {R"({"hub_id":"x/y","required_files":["config.yaml","tokens.json"]})",
       {"x/y", {"config.yaml", "tokens.json"}, "model.pt", 1'048'576}},
      // Endings compare case-sensitively; sub-folders and "." are plain paths.
      {R"({"hub_id":"x/y","required_files":["MODEL.PT","./sub\\w.onnx"]})",
       {"x/y", {"MODEL.PT", "./sub\\w.onnx"}, "./sub\\w.onnx", 1'048'576}},
  };
  for (const auto& c : cases) {
    // The unknown member in the head, like "extra" in one of the entries, must be ignored, and a
    // null velto_version accepted.
    auto r = validate_text(manifest_with("[" + c.entry + "]", R"("unknown":{"a":1},"pack_version":1,"bundle_id":"default-paraformer-v1","velto_version":null)"));
    ASSERT_TRUE(r) << c.entry << " -> " << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front(), c.want) << c.entry;
  }
}

TEST(ModelPackManifest, RelativePaths) {
  // Windows path rules apply on every platform: a backslash separates components and a letter with
  // a colon is a drive prefix. So "a\..\b" climbs and "C:model.pt" is not relative, although a
  // POSIX system would take both as plain file names.
  for (const char* bad : {"..", "../model.pt", "a/../b", "a\\..\\b", "C:model.pt", "c:\\m.pt", "\\m.pt", "/m.pt",
                          "//server/share/m.pt", "\\\\?\\C:\\m.pt", "\\\\.\\pipe\\x"}) {
    // The surrounding blanks are trimmed before the check, so the message carries the bare path.
    auto r = validate_manifest_relative_path(std::string("  ") + bad + " ");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("内置语音模型包 manifest 含非法路径: ") + bad);
  }
  // Only a component that is exactly ".." climbs, so "a..b" and "..." are ordinary names. "1:x"
  // passes because a drive prefix needs a letter.
  for (const char* good : {"model.pt", "./model.pt", "sub/dir/m.onnx", "a..b", "...", "1:x"}) {
    EXPECT_EQ(validate_manifest_relative_path(good).value_or("?"), good);
  }
  // U+3000 is the ideographic space. Trimming must handle Unicode blanks, or this path would pass
  // as a file name.
  EXPECT_EQ(validate_manifest_relative_path(" \u3000").error(), "内置语音模型包 manifest 含空文件路径。");
}

TEST(ModelPackManifest, FindsTheFirstCompletePack) {
  TempDir dir;
  const fs::path a = dir / "a", b = dir / "b", c = dir / "c";
  write_file(a / "bundled-asr-models/manifest.json", "{}");  // no modelscope folder
  fs::create_directories(b / "bundled-asr-models/manifest.json");  // a folder, not a file
  fs::create_directories(b / "bundled-asr-models/modelscope");
  write_file(c / "bundled-asr-models/manifest.json", "{}");
  fs::create_directories(c / "bundled-asr-models/modelscope");
  // An incomplete root is skipped and the search goes on to the next. The result is the pack
  // folder itself, not the root it was found under.
  EXPECT_EQ(find_bundled_models_pack({a, b, c}), c / "bundled-asr-models");
  EXPECT_EQ(find_bundled_models_pack({a, b}), std::nullopt);
}

// ---- verification of a cache ------------------------------------------------

void make_model(const fs::path& dir, std::uintmax_t weight_bytes, const std::string& weight = "model.pt") {
  write_file(dir / "config.yaml", "c");
  write_file(dir / "tokens.json", "t");
  write_file(dir / weight, "");
  // Sets the size without writing content, since completeness depends on the weight's length and
  // not on its bytes.
  fs::resize_file(dir / weight, weight_bytes);
}

TEST(ModelCacheVerification, CandidateFoldersAndCompleteness) {
  TempDir dir;
  const fs::path cache = dir / "cache";
  const std::vector<std::string> files = {"model.pt", "config.yaml", "tokens.json"};
  // Dots in a name are stored as "___".
  make_model(cache / "hub/iic/speech.v1.2", 11);
  // The weight has 11 bytes against a threshold of 10, so the outcome depends on finding the
  // folder alone.
  const ResolvedPackModel dotted{"iic/speech.v1.2", files, "model.pt", 10};
  EXPECT_TRUE(verify_models_in_cache(cache, {dotted}).has_value());
  // After the rename only speech___v1___2 exists, so the next check can pass through the stored
  // form alone. Before it, the literal name had to be found.
  fs::rename(cache / "hub/iic/speech.v1.2", cache / "hub/iic/speech___v1___2");
  EXPECT_TRUE(verify_models_in_cache(cache, {dotted}).has_value());

  // The weight must be strictly larger than the threshold.
  make_model(cache / "models/ns/m", 10);
  // This model lies under models/ and the dotted one under hub/, so one call has to search both
  // layouts.
  const ResolvedPackModel m{"ns/m", files, "model.pt", 10};
  // 10 > 10 is false, so the model is incomplete. The dotted model comes first and passes, so the
  // message names the one that fails.
  EXPECT_EQ(verify_models_in_cache(cache, {dotted, m}).error(), "复制后仍缺少完整模型：ns/m（请确认安装包未损坏）。");
  fs::resize_file(cache / "models/ns/m/model.pt", 11);
  EXPECT_TRUE(verify_models_in_cache(cache, {dotted, m}).has_value());

  // A weight that is a link (even to a large file) or a folder is not complete.
  fs::remove(cache / "models/ns/m/model.pt");
  // The target has 11 bytes and would pass the threshold of 10 if the link were followed.
  fs::create_symlink(cache / "hub/iic/speech___v1___2/model.pt", cache / "models/ns/m/model.pt");
  EXPECT_FALSE(model_dir_complete(cache / "models/ns/m", files, 10, "model.pt"));
  fs::remove(cache / "models/ns/m/model.pt");
  fs::create_directory(cache / "models/ns/m/model.pt");
  // The required list leaves out the weight and the threshold is 0, yet the folder is refused: the
  // weight is checked on its own, whatever the list says.
  EXPECT_FALSE(model_dir_complete(cache / "models/ns/m", {"config.yaml"}, 0, "model.pt"));

  // Ids that are not exactly "namespace/name" of plain names are never found.
  for (const char* id : {"nsm", "ns/m/x", "../m", "ns/..", "/m", "ns/"}) {
    const ResolvedPackModel bad{id, {"config.yaml"}, "model.pt", 0};
    EXPECT_EQ(verify_models_in_cache(cache, {bad}).error(),
              std::string("复制后仍缺少完整模型：") + id + "（请确认安装包未损坏）。");
  }
}

TEST(ModelCacheVerification, PathsOutsideTheModelFolderCountAsIncomplete) {
  TempDir dir;
  make_model(dir / "m", 5);
  write_file(dir / "outside.txt", "x");
  // "../outside.txt" really exists, so a mere existence check would accept it. An absolute path is
  // dangerous in another way: std::filesystem's operator/ drops the left side when the right side
  // is absolute.
  for (const char* f : {"../outside.txt", "C:outside.txt", "/etc/hostname", "\\x"}) {
    EXPECT_FALSE(model_dir_complete(dir / "m", {f}, 0, "model.pt")) << f;
    EXPECT_EQ(join_model_relative_path(dir / "m", f).error(), "模型路径无效。");
  }
  // The "." components disappear and the backslash splits, so the result is m/a/b/c.
  EXPECT_EQ(join_model_relative_path(dir / "m", "./a\\b/./c").value(), dir / "m" / "a" / "b" / "c");
  // 5 > 4, so the weight is large enough, and a leading "./" is accepted both in the file list and
  // in the weight name.
  EXPECT_TRUE(model_dir_complete(dir / "m", {"./config.yaml"}, 4, "./model.pt"));
}

TEST(WindowsPath, Components) {
  // Runs of mixed separators produce no empty components. "." and ".." are kept, which lets the
  // caller decide whether to drop or refuse them. The components are string views, so the text
  // must outlive the result, as a literal does.
  const auto p = read_windows_path("a\\/b//./..\\c");
  EXPECT_FALSE(p.prefix);
  EXPECT_FALSE(p.root);
  EXPECT_EQ(p.components, (std::vector<std::string_view>{"a", "b", ".", "..", "c"}));
  EXPECT_TRUE(read_windows_path("Z:").prefix);
  EXPECT_TRUE(read_windows_path("\\\\srv\\share").prefix);
  // A single leading backslash gives a root without a prefix. A check for absolute paths therefore
  // has to look at both flags.
  EXPECT_TRUE(read_windows_path("\\x").root);
  EXPECT_FALSE(read_windows_path("\\x").prefix);
}

// ---- the seed marker ---------------------------------------------------------

TEST(SeedMarker, TimeText) {
  using namespace std::chrono;
  // The fraction has 0, 3, 6 or 9 digits, the shortest that loses nothing: 120 ms gives .120,
  // 123456 us gives .123456, and 1 ns needs all nine digits.
  const sys_seconds base = sys_days{2025y / 3 / 1} + 14h + 5min + 9s;
  EXPECT_EQ(seed_time_text(base), "2025-03-01T14:05:09+00:00");
  EXPECT_EQ(seed_time_text(base + 120ms), "2025-03-01T14:05:09.120+00:00");
  EXPECT_EQ(seed_time_text(base + 123456us), "2025-03-01T14:05:09.123456+00:00");
  EXPECT_EQ(seed_time_text(base + 1ns), "2025-03-01T14:05:09.000000001+00:00");
}

TEST(SeedMarker, WrittenSortedWithoutNewline) {
  TempDir dir;
  BundledAsrModelsManifest m{1, "default-paraformer-v1", {}, std::nullopt};
  ASSERT_TRUE(write_seed_marker(dir.path(), m));
  m.velto_version = "1.0.0";
  // The second write has to replace the first marker, so the text read below carries the version
  // and the folder still holds one entry.
  ASSERT_TRUE(write_seed_marker(dir.path(), m));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file is left
  const std::string text = test::read_file(dir / ".velto-bundled-seed.json");
  // The time of writing changes with each run, so the text is checked on both sides of it. The
  // members are sorted by name, and the closing brace is the last character.
  EXPECT_TRUE(text.starts_with("{\n  \"bundle_id\": \"default-paraformer-v1\",\n  \"pack_version\": 1,\n  \"seeded_at\": \""))
      << text;
  EXPECT_TRUE(text.ends_with("+00:00\",\n  \"velto_version\": \"1.0.0\"\n}")) << text;
  // With the time passed in, the full text can be compared; an absent velto_version is written as
  // null, not left out.
  EXPECT_EQ(seed_marker_text({1, "b", {}, std::nullopt}, "T"),
            "{\n  \"bundle_id\": \"b\",\n  \"pack_version\": 1,\n  \"seeded_at\": \"T\",\n  \"velto_version\": null\n}");
}

TEST(SeedMarker, Check) {
  TempDir dir;
  const fs::path cache = dir / "modelscope";
  make_model(cache / "models/ns/m", 2);
  // The weight has 2 bytes against a threshold of 1, so the cache is complete and the marker alone
  // decides the outcomes until the model is removed at the end.
  const std::vector<ResolvedPackModel> models = {{"ns/m", {"model.pt"}, "model.pt", 1}};
  const BundledAsrModelsManifest manifest{1, "default-paraformer-v1", {}, std::nullopt};
  const fs::path marker = dir / ".velto-bundled-seed.json";
  const auto check = [&] { return check_seed_marker(dir.path(), cache, manifest, models); };

  // The check has three results: a marker means already seeded, an empty optional means an import
  // is needed, and an error stops the seeding.
  EXPECT_EQ(check().value(), std::nullopt);  // no marker
  fs::create_directory(marker);
  EXPECT_EQ(check().value(), std::nullopt);  // a folder is no marker
  fs::remove(marker);

  struct Case {
    std::string text;
    std::string outcome;  // "seeded", "import", or an error prefix
  };
  // velto_version takes no part in the match: absent, null and "9" all count as seeded. A
  // well-formed marker with another bundle_id or with version 0 leads to an import. A version that
  // is no unsigned 32-bit integer (-1, 2^32 or 1.5), a missing or a repeated field is an error
  // instead. The byte 0xFF is never valid UTF-8, so the last row fails in reading, before any
  // parsing.
  const Case cases[] = {
      {R"({"pack_version":1,"bundle_id":"default-paraformer-v1","seeded_at":"S","comment":"x"})", "seeded"},
      {R"({"pack_version":1,"bundle_id":"default-paraformer-v1","velto_version":null,"seeded_at":"S"})", "seeded"},
      {R"({"pack_version":1,"bundle_id":"default-paraformer-v1","velto_version":"9","seeded_at":"S"})", "seeded"},
      {R"({"pack_version":1,"bundle_id":"other","seeded_at":"S"})", "import"},
      {R"({"pack_version":0,"bundle_id":"default-paraformer-v1","seeded_at":"S"})", "import"},
      {R"({"pack_version":-1,"bundle_id":"default-paraformer-v1","seeded_at":"S"})", "seed marker 格式无效: "},
      {R"({"pack_version":4294967296,"bundle_id":"default-paraformer-v1","seeded_at":"S"})", "seed marker 格式无效: "},
      {R"({"pack_version":1.5,"bundle_id":"default-paraformer-v1","seeded_at":"S"})", "seed marker 格式无效: "},
      {R"({"pack_version":1,"bundle_id":"default-paraformer-v1"})", "seed marker 格式无效: missing field `seeded_at`"},
      {R"({"pack_version":1,"bundle_id":"a","bundle_id":"b","seeded_at":"S"})", "seed marker 格式无效: "},
      {"{\"pack_version\":1,\"bundle_id\":\"\xff\",\"seeded_at\":\"S\"}", "读取 seed marker 失败: "},
  };
  for (const auto& c : cases) {
    write_file(marker, c.text);
    auto r = check();
    if (c.outcome == "seeded") {
      // Both levels are tested: the call must succeed and the optional must hold a marker,
      // otherwise the lines below would dereference nothing.
      ASSERT_TRUE(r && *r) << c.text;
      EXPECT_EQ((*r)->pack_version, 1u);
      EXPECT_EQ((*r)->seeded_at, "S");
    } else if (c.outcome == "import") {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, std::nullopt) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(starts_with(r.error(), c.outcome)) << c.text << " -> " << r.error();
    }
  }
  // A matching marker whose model left the cache fails instead of importing.
  write_file(marker, R"({"pack_version":1,"bundle_id":"default-paraformer-v1","seeded_at":"S"})");
  fs::remove_all(cache / "models/ns/m");
  // The marker still matches, so the missing model is an error rather than a reason to copy again.
  EXPECT_EQ(check().error(), "复制后仍缺少完整模型：ns/m（请确认安装包未损坏）。");
}

}  // namespace
}  // namespace velto::asr
