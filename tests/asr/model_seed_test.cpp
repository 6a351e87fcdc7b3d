// Importing a model pack: the copy with its progress events and link
// refusals, the rollback of a failed merge, the whole seeding with its
// marker and staging folder, and the preparation lock.
#include "asr/model_cache.h"
#include "asr/model_pack_copy.h"
#include "asr/model_seed.h"
#include "core/json_parse.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace velto::asr {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

constexpr std::uint64_t kMiB = 1'048'576;

struct Event {
  std::string name;
  Json payload;
};

// Collects the events of one run. The sink captures this object by pointer, so the recorder must
// stay in place and outlive each call that uses the sink.
struct Recorder {
  std::vector<Event> events;
  SeedEventSink sink() {
    return [this](std::string_view name, const std::string& payload) {
      // The payload is JSON text: an object for progress events, a plain string for log events. A
      // payload that does not parse makes value() fail, so malformed events cannot go unnoticed.
      events.push_back({std::string(name), core::parse_json(payload).value()});
    };
  }
  // "phase percent" of each progress event.
  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.name == kSeedProgressEvent) {
        out.push_back(e.payload["phase"].get<std::string>() + " " + std::to_string(e.payload["percent"].get<int>()));
      }
    }
    return out;
  }
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.name == kSeedLogEvent) out.push_back(e.payload.get<std::string>());
    }
    return out;
  }
};

std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  }
  // Sorting makes two trees comparable, because the iterator gives no fixed order.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SeedCopy, PercentOfProgress) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The percentage is rounded down (2 of 3 gives 66), capped at 100, and 0 for a total of 0, so
  // nothing divides by zero. kMax / 100 is the largest count that still fits 64 bits when
  // multiplied by 100; one more gives 0 even though the copy is complete.
  struct Case {
    std::uint64_t copied, total;
    int want;
  } const cases[] = {
      {0, 0, 0}, {5, 0, 0}, {0, 1, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {7, 3, 100},
      {kMax / 100, kMax / 100, 100}, {kMax / 100 + 1, kMax / 100 + 1, 0}, {kMax, kMax, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(seed_progress_percent(c.copied, c.total), c.want) << c.copied << "/" << c.total;
}

TEST(SeedCopy, ProgressOfOneLargeFile) {
  TempDir dir;
  write_file(dir / "src/modelscope/big.bin", "");
  fs::resize_file(dir / "src/modelscope/big.bin", 20 * kMiB);
  Recorder rec;
  CreatedFiles created;
  auto n = copy_modelscope_tree(dir / "src", dir / "dst", rec.sink(), "copy", created);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 20 * kMiB);
  ASSERT_EQ(rec.events.size(), 3u);
  // An event follows each 8 MiB and the end of the copy: 8/20 is 40 percent, 16/20 is 80, and the
  // remaining 4 MiB bring it to 100.
  const std::uint64_t want[] = {8 * kMiB, 16 * kMiB, 20 * kMiB};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rec.events[i].payload["copiedBytes"].get<std::uint64_t>(), want[i]);
    EXPECT_EQ(rec.events[i].payload["totalBytes"].get<std::uint64_t>(), 20 * kMiB);
  }
  EXPECT_EQ(rec.progress(), (std::vector<std::string>{"copy 40", "copy 80", "copy 100"}));
  // The modelscope level is dropped on the way: src/modelscope/big.bin arrives as dst/big.bin, and
  // the list holds the destination path.
  EXPECT_EQ(created, CreatedFiles{dir / "dst/big.bin"});
  EXPECT_EQ(fs::file_size(dir / "dst/big.bin"), 20 * kMiB);
}

TEST(SeedCopy, EmptyAndMissingTrees) {
  TempDir dir;
  fs::create_directories(dir / "src/modelscope/empty/deeper");
  write_file(dir / "src/modelscope/zero.bin", "");
  Recorder rec;
  CreatedFiles created;
  EXPECT_EQ(copy_modelscope_tree(dir / "src", dir / "dst", rec.sink(), "copy", created).value(), 0u);
  // With zero bytes in total there is no progress to report, yet the empty folders are still
  // created.
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(fs::is_directory(dir / "dst/empty/deeper"));
  EXPECT_EQ(copy_modelscope_tree(dir / "none", dir / "dst", rec.sink(), "copy", created).error(),
            "内置模型缺少 modelscope/ 目录。");
}

TEST(SeedCopy, LinksAreRefusedOnBothSides) {
  TempDir dir;
  write_file(dir / "outside/secret.bin", "secret");
  write_file(dir / "src/modelscope/models/a/ok.bin", "ok");
  fs::create_directory_symlink(dir / "outside", dir / "src/modelscope/models/a/link");
  Recorder rec;
  CreatedFiles created;
  // Measured before anything is copied; the message names the link.
  EXPECT_EQ(copy_modelscope_tree(dir / "src", dir / "dst", rec.sink(), "copy", created).error(),
            "内置模型包含符号链接（" + (dir / "src/modelscope/models/a/link").string() + "），请重新安装应用。");
  // The missing destination shows that the measuring pass refuses the link before the first folder
  // is made.
  EXPECT_FALSE(fs::exists(dir / "dst"));
  fs::remove(dir / "src/modelscope/models/a/link");

  // A destination folder that is a link, or a destination file that is one
  // (even dangling), is never written through.
  fs::create_directories(dir / "dst/models");
  fs::create_directory_symlink(dir / "outside", dir / "dst/models/a");
  // The link is a parent folder here, so checking only the final file path would let ok.bin land
  // in outside/.
  EXPECT_EQ(copy_modelscope_tree(dir / "src", dir / "dst", rec.sink(), "merge", created).error(),
            "目标路径为符号链接，拒绝写入。");
  fs::remove(dir / "dst/models/a");
  fs::create_directories(dir / "dst/models/a");
  fs::create_symlink(dir / "outside/planted.bin", dir / "dst/models/a/ok.bin");
  EXPECT_EQ(copy_modelscope_tree(dir / "src", dir / "dst", rec.sink(), "merge", created).error(),
            "目标路径为符号链接，拒绝写入。");
  // A write through the dangling link would have created planted.bin here.
  EXPECT_EQ(listing(dir / "outside"), std::vector<std::string>{"secret.bin"});
  // The same list went through all three refused copies, so none of them recorded a file.
  EXPECT_TRUE(created.empty());
}

TEST(SeedCopy, RollbackRemovesOnlyWhatTheMergeCreated) {
  TempDir dir;
  const fs::path cache = dir / "cache";
  write_file(dir / "src/modelscope/models/ns/m/model.pt", "new weight");
  write_file(dir / "src/modelscope/models/ns/m/sub/deep.bin", "deep");
  write_file(dir / "src/modelscope/models/ns/n/a.bin", "a");
  write_file(dir / "src/modelscope/top.bin", "top");
  write_file(cache / "models/ns/m/model.pt", "old weight");
  write_file(cache / "models/ns/m/user.bin", "theirs");
  CreatedFiles created;
  // A null sink is accepted, and the copy then runs without reporting.
  ASSERT_TRUE(copy_modelscope_tree(dir / "src", cache, nullptr, "merge", created));
  EXPECT_EQ(test::read_file(cache / "models/ns/m/model.pt"), "new weight");
  // The source has four files; model.pt already existed in the cache, which leaves deep.bin, a.bin
  // and top.bin.
  EXPECT_EQ(created.size(), 3u);  // the overwritten weight is not listed
  rollback_created_files(created, cache);
  // Overwritten files keep their new content; emptied immediate parents go,
  // folders further up and the root stay.
  EXPECT_EQ(listing(cache), (std::vector<std::string>{"models/", "models/ns/", "models/ns/m/", "models/ns/m/model.pt",
                                                      "models/ns/m/user.bin"}));
  EXPECT_EQ(test::read_file(cache / "models/ns/m/model.pt"), "new weight");
}

// ---- the whole seeding -------------------------------------------------------

constexpr const char* kManifest =
    R"({"pack_version":1,"bundle_id":"default-paraformer-v1","velto_version":"1.0.0","models":[)"
    R"({"hub_id":"ns/model.v2","required_files":["model.int8.onnx","tokens.txt"],"min_weight_bytes":1024},)"
    R"({"hub_id":"ns/vad","required_files":["model.pt"],"min_weight_bytes":10}]})";

// A valid pack with two models, both above their thresholds: 2048 bytes against 1024 and 64
// against 10. The dotted id is stored under model___v2. The paths are initialised in declaration
// order and build on each other, so dir has to stay first and models before cache.
struct Fixture {
  TempDir dir;
  fs::path pack = dir / "res/bundled-asr-models";
  fs::path models = dir / "data/models";
  fs::path cache = models / "modelscope";
  Fixture() {
    write_file(pack / "manifest.json", kManifest);
    write_file(pack / "modelscope/models/ns/model___v2/tokens.txt", "a\nb\n");
    write_file(pack / "modelscope/models/ns/model___v2/model.int8.onnx", std::string(2048, 'w'));
    write_file(pack / "modelscope/models/ns/vad/model.pt", std::string(64, 'v'));
  }
  // Runs under the default lock, the one model_preparation_lock() returns, so a holder of that
  // lock makes this call fail.
  std::expected<BundledAsrModelsSeedResult, std::string> seed(Recorder& rec) {
    return seed_bundled_models_locked(models, pack, rec.sink());
  }
};

TEST(ModelSeed, ImportsOnceThenSkips) {
  Fixture f;
  // An attempt that ended abruptly left its staging folder behind.
  write_file(f.models / ".velto-bundled-seed-staging/dead-run/modelscope/x.bin", "x");
  Recorder rec;
  auto r = f.seed(rec);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, "seeded");
  // The tokens text "a\nb\n" has 4 bytes, which makes 2116 in total; each file counts once
  // although it is first staged and then merged.
  EXPECT_EQ(r->imported_bytes, 2048u + 4u + 64u);
  EXPECT_EQ(r->models_root, f.models.string());
  EXPECT_EQ(r->modelscope_cache, f.cache.string());
  EXPECT_EQ(r->pack_version, 1u);
  EXPECT_EQ(r->bundle_id, "default-paraformer-v1");
  EXPECT_FALSE(r->skipped_reseed);
  const auto p = rec.progress();
  // The exact number of copy events is left open; only the first event, the single start of the
  // merge and the last event are fixed.
  ASSERT_GE(p.size(), 4u);
  EXPECT_EQ(p.front(), "validate 0");
  EXPECT_EQ(std::count(p.begin(), p.end(), "merge 0"), 1);
  EXPECT_EQ(p.back(), "merge 100");
  EXPECT_TRUE(rec.logs().empty());
  // The cache must mirror the pack exactly, so nothing from the abandoned dead-run folder may
  // reach it.
  EXPECT_EQ(listing(f.cache), listing(f.pack / "modelscope"));
  // Only an empty staging root remains, private to this user.
  EXPECT_TRUE(fs::is_empty(f.models / ".velto-bundled-seed-staging"));
  struct stat st {};
  ASSERT_EQ(::stat((f.models / ".velto-bundled-seed-staging").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string marker = test::read_file(f.models / ".velto-bundled-seed.json");
  EXPECT_NE(marker.find("\"velto_version\": \"1.0.0\""), std::string::npos);

  // A new leftover shows that the skipping path cleans up too. It removes the whole staging root,
  // while an import leaves it empty.
  write_file(f.models / ".velto-bundled-seed-staging/dead-run/x.bin", "x");
  Recorder again;
  auto s = f.seed(again);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->status, "skipped_reseed");
  EXPECT_EQ(s->imported_bytes, 0u);
  EXPECT_TRUE(s->skipped_reseed);
  // The time comes from the stored marker, not from the moment of this second call.
  EXPECT_TRUE(marker.find("\"seeded_at\": \"" + s->seeded_at + "\"") != std::string::npos);
  EXPECT_TRUE(again.events.empty());
  EXPECT_FALSE(fs::exists(f.models / ".velto-bundled-seed-staging"));

  // A model deleted from the cache fails the next request without copying.
  fs::remove_all(f.cache / "models/ns/vad");
  Recorder third;
  EXPECT_EQ(f.seed(third).error(), "复制后仍缺少完整模型：ns/vad（请确认安装包未损坏）。");
  EXPECT_TRUE(third.events.empty());
}

TEST(ModelSeed, RefusedManifestCreatesNothing) {
  Fixture f;
  write_file(f.pack / "manifest.json", R"({"pack_version":2,"bundle_id":"default-paraformer-v1","models":[]})");
  Recorder rec;
  EXPECT_EQ(f.seed(rec).error(), "不支持的模型包版本 2（期望 1）。");
  // The manifest is read and validated before the models root is created, so a refusal leaves no
  // folder behind.
  EXPECT_FALSE(fs::exists(f.models));
  fs::remove(f.pack / "manifest.json");
  EXPECT_TRUE(f.seed(rec).error().starts_with("读取 manifest 失败（" + (f.pack / "manifest.json").string() + "）: "));
  EXPECT_TRUE(rec.events.empty());
}

TEST(ModelSeed, StagedCopyIncompleteLeavesTheCacheAlone) {
  Fixture f;
  fs::resize_file(f.pack / "modelscope/models/ns/vad/model.pt", 10);  // not above 10 bytes
  Recorder rec;
  // The weight has exactly 10 bytes and has to exceed 10. The staged copy is verified before the
  // merge, so the error comes while the cache is still empty.
  EXPECT_EQ(f.seed(rec).error(), "复制后仍缺少完整模型：ns/vad（请确认安装包未损坏）。");
  EXPECT_TRUE(fs::is_empty(f.cache));
  // No rollback is logged because the merge never began.
  EXPECT_TRUE(rec.logs().empty());
  EXPECT_FALSE(fs::exists(f.models / ".velto-bundled-seed.json"));
}

TEST(ModelSeed, FailedMergeIsRolledBackAndKeepsTheMarker) {
  Fixture f;
  // The other bundle_id makes this marker a mismatch, so the seeding goes on to import instead of
  // skipping.
  write_file(f.models / ".velto-bundled-seed.json",
             R"({"pack_version":1,"bundle_id":"older","seeded_at":"2020-01-01T00:00:00+00:00"})");
  write_file(f.cache / "keep.bin", "user");
  // A file where the pack has a folder; the other model merges first or not.
  write_file(f.cache / "models/ns/vad", "in the way");
  Recorder rec;
  auto r = f.seed(rec);
  ASSERT_FALSE(r);
  // The pack needs a folder at models/ns/vad, and the file of that name makes creating it fail in
  // the middle of the merge.
  EXPECT_TRUE(r.error().starts_with("创建目录失败: ")) << r.error();
  EXPECT_EQ(rec.logs(), std::vector<std::string>{"ERROR bundled seed merge rollback: " + r.error()});
  // The listing is the same for either merge order: if model___v2 was copied first, its files and
  // its emptied folder are removed again, and the user's files remain.
  EXPECT_EQ(listing(f.cache), (std::vector<std::string>{"keep.bin", "models/", "models/ns/", "models/ns/vad"}));
  // The marker is replaced only after a successful merge. The old one still mismatches, so a later
  // attempt will import again.
  EXPECT_EQ(test::read_file(f.models / ".velto-bundled-seed.json"),
            R"({"pack_version":1,"bundle_id":"older","seeded_at":"2020-01-01T00:00:00+00:00"})");
}

TEST(ModelSeed, PreparationLockIsTriedNeverAwaited) {
  Fixture f;
  // Two signals make the timing certain: held says that the thread is inside the lock, and release
  // lets it leave. Without the first, the checks could run before the lock is taken.
  std::promise<void> held, release;
  auto released = release.get_future().share();
  // Until join() only EXPECT is used: an ASSERT that failed would return early, and destroying a
  // thread that is still joinable ends the process.
  std::thread holder([&] {
    auto r = model_preparation_lock().run([&] {
      held.set_value();
      released.wait();
    });
    EXPECT_TRUE(r);
  });
  held.get_future().wait();
  EXPECT_TRUE(model_preparation_busy());
  Recorder rec;
  EXPECT_EQ(f.seed(rec).error(), "内置语音模型正在准备中，请稍候。");
  // The lock is tried before anything is created, so a refused seeding leaves no models folder.
  EXPECT_FALSE(fs::exists(f.models));
  // The cache clear refuses and deletes nothing.
  write_file(f.dir / "data/models/keep.bin", "x");
  EXPECT_EQ(clear_asr_model_cache(f.dir / "data").error(), "内置语音模型正在准备中，请等待完成后再清除缓存。");
  EXPECT_TRUE(fs::exists(f.dir / "data/models/keep.bin"));
  release.set_value();
  holder.join();
  EXPECT_FALSE(model_preparation_busy());
  // The refusal has no lasting effect: once the lock is free, the same request succeeds.
  EXPECT_TRUE(f.seed(rec));
}

TEST(ModelSeed, AnEscapingFailurePoisonsTheLock) {
  Fixture f;
  // A lock of its own, because a poisoned lock keeps refusing; poisoning the shared one would make
  // later seedings in this process fail.
  ModelPreparationLock lock;
  EXPECT_THROW((void)lock.run([] { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(lock.busy());
  // The lock is free by now but still refuses, so poisoned is a state separate from busy, and
  // busy() alone does not tell whether run() will succeed.
  EXPECT_EQ(lock.run([] {}).error(), ModelPreparationLock::Refusal::kPoisoned);
  Recorder rec;
  EXPECT_EQ(seed_bundled_models_locked(f.models, f.pack, rec.sink(), lock).error(),
            "模型准备锁异常，请重启应用后再试。");
  EXPECT_FALSE(lock.busy());
  EXPECT_FALSE(fs::exists(f.models));
}

TEST(ModelSeed, NoPackInTheResourceRoots) {
  TempDir dir;
  Recorder rec;
  auto r = seed_bundled_asr_models_if_needed(dir / "data", {dir / "a", dir / "b"}, rec.sink());
  // A missing pack counts as success with its own status, so callers must read status and not just
  // test for an error.
  ASSERT_TRUE(r);
  EXPECT_EQ(to_json(*r).dump(),
            R"({"status":"skipped_no_bundle","importedBytes":0,"modelsRoot":"","modelscopeCache":"","packVersion":0,"bundleId":"","seededAt":"","skippedReseed":true})");
  EXPECT_FALSE(fs::exists(dir / "data/models"));
  // The result carries no reason for the skip; that goes to the desktop log, which is written
  // although no models folder is created.
  EXPECT_NE(test::read_file(dir / "data/logs/desktop.log").find("WARN bundled seed: "), std::string::npos);
}

}  // namespace
}  // namespace velto::asr
