/*
 * Checks which paths an AssetHandler answers with a file, which it refuses, and how it cuts byte
 * ranges. The fixture builds a throwaway tree of real files, symlinks and hard links, since the
 * refusals depend on what the file system reports about them. The handler is built on the
 * fixture's AssetScope, so a folder that a test admits later counts for the next request. The
 * final test exercises the range parser alone, without files.
 */
#include "shell/asset_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace velto::shell {
namespace {

namespace fs = std::filesystem;

// Fills the file with a counting pattern, byte i being i % 251, so a byte's value tells where in
// the file it came from: offset 23 holds 23. Missing parent folders are made first, as opening a
// stream does not create them.
void write_file(const fs::path& p, std::size_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
}

// `root` is the data folder and lies inside `base`. Whatever lies beside it in `base` is outside
// the data root and stays refused until a test admits it.
class AssetHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the template has to be a writable string that ends
    // with them. `base` is read from it afterwards.
    std::string tmpl = (fs::temp_directory_path() / "velto-assets-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    root = base / "studio.tarnowelde.velto";
    write_file(root / "projects/p1/peaks/f1_L0.dat", 100);
    write_file(root / "projects/p1/media/a.wav", 1000);
    write_file(root / "peaks/f2_L1.dat", 30);
    write_file(root / "secrets/stt/default.key", 32);
    write_file(root / "logs/desktop.log", 10);
    write_file(root / "prefs/media_base_dir.txt", 10);
    write_file(root / "velto.sqlite3", 10);
    write_file(root / "velto.sqlite3-wal", 10);
    write_file(root / "models/m.bin", 10);
    write_file(base / "outside/secret.txt", 10);
    write_file(base / "media/rec.mp3", 50);
    // Two links that leave the served part and one that stays in it: what counts is where a link
    // leads, not where it lies.
    fs::create_symlink(base / "outside/secret.txt", root / "projects/p1/escape.txt");
    fs::create_symlink(root / "secrets/stt/default.key", root / "projects/p1/key-link.dat");
    fs::create_symlink(root / "projects/p1/peaks/f1_L0.dat", root / "projects/p1/inside-link.dat");
    // A second name for a private file, and a file that has a second name.
    fs::create_hard_link(root / "secrets/stt/default.key", root / "projects/p1/key-hardlink.dat");
    // Both names lie in a served folder, so a refusal here cannot come from the location; it comes
    // from the link count.
    write_file(root / "projects/p1/shared.wav", 10);
    fs::create_hard_link(root / "projects/p1/shared.wav", root / "projects/p1/shared-again.wav");
    // SetUp admits nothing in the scope itself, so the 200 answers of the first table rest on this
    // call.
    handler.set_data_root(root);
  }
  void TearDown() override { fs::remove_all(base); }

  int status(const fs::path& p) { return handler.serve(p.string(), {}).status; }

  fs::path base, root;
  // `handler` is initialised from `scope`, so `scope` has to be declared before it.
  core::AssetScope scope;
  AssetHandler handler{scope};
};

TEST_F(AssetHandlerTest, AllowListAndClosedFolders) {
  struct Case {
    std::string path;
    int status;
  };
  // 404 is given for a missing file in a served folder. In a closed folder an absent file gets the
  // same 403 as an existing one.
  const std::vector<Case> cases{
      {(root / "projects/p1/peaks/f1_L0.dat").string(), 200},
      {(root / "projects/p1/media/a.wav").string(), 200},
      {(root / "peaks/f2_L1.dat").string(), 403},  // the page reads peaks from the projects only
      {(root / "projects/p1/inside-link.dat").string(), 200},  // a link that stays inside
      {(root / "projects/p1/missing.dat").string(), 404},
      {(root / "secrets/stt/default.key").string(), 403},
      {(root / "secrets/stt/absent.key").string(), 403},  // no hint whether it exists
      {(root / "logs/desktop.log").string(), 403},
      {(root / "prefs/media_base_dir.txt").string(), 403},
      {(root / "velto.sqlite3").string(), 403},
      {(root / "velto.sqlite3-wal").string(), 403},
      {(root / "models/m.bin").string(), 403},  // not in the scope
      {(base / "outside/secret.txt").string(), 403},
      {(root / "projects/p1/escape.txt").string(), 403},   // symlink out of the scope
      {(root / "projects/p1/key-link.dat").string(), 403},  // symlink into secrets
      {(root / "projects/p1/key-hardlink.dat").string(), 403},  // hard link to a secret
      {(root / "projects/p1/shared.wav").string(), 403},         // any file with two links
      {(root / "projects/p1/../../secrets/stt/default.key").string(), 403},
      {(root / "projects/p1/peaks/../peaks/f1_L0.dat").string(), 403},  // `..` is refused outright
      {(root / "projects/p1").string(), 403},                          // folders are not served
      {"relative/path.dat", 403},
      {"", 403},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.path), c.status) << c.path;
}

TEST_F(AssetHandlerTest, ScopeWidensButNeverOpensClosedFolders) {
  EXPECT_EQ(status(base / "media/rec.mp3"), 403);
  scope.allow_directory(base / "media");
  EXPECT_EQ(status(base / "media/rec.mp3"), 200);

  EXPECT_EQ(status(base / "outside/secret.txt"), 403);
  scope.allow_file(base / "outside/secret.txt");
  EXPECT_EQ(status(base / "outside/secret.txt"), 200);

  // The whole data root admitted (as start-up does) still keeps these closed.
  scope.allow_directory(root);
  // This file was 403 in the first table, so the wider scope did take effect, and the refusals
  // below come from a rule that stands above the scope.
  EXPECT_EQ(status(root / "models/m.bin"), 200);
  EXPECT_EQ(status(root / "secrets/stt/default.key"), 403);
  EXPECT_EQ(status(root / "logs/desktop.log"), 403);
  EXPECT_EQ(status(root / "prefs/media_base_dir.txt"), 403);
  EXPECT_EQ(status(root / "velto.sqlite3"), 403);
}

// A hard link has no target to resolve: its path lies plainly in an admitted folder. The refusal
// has to come from the file itself, which by then has more than one name.
TEST_F(AssetHandlerTest, AHardLinkToTheDatabaseIsRefusedInEveryFolder) {
  // Even with the whole data root admitted, and the media folder's projects.
  scope.allow_directory(root);
  scope.allow_directory(base / "media");
  for (const fs::path dir : {root, root / "models", root / "peaks", root / "tmp", root / "quality", root / "projects",
                             root / "projects/p1/peaks", base / "media"}) {
    // SetUp makes no `tmp` or `quality`, and a hard link needs its folder to exist. For folders
    // already there this does nothing.
    fs::create_directories(dir);
    const fs::path planted = dir / "planted.wav";
    fs::create_hard_link(root / "velto.sqlite3", planted);
    EXPECT_EQ(status(planted), 403) << planted;
    // A partial read must meet the same refusal, with no file attached that a sender could read
    // from.
    const PageResponse ranged = handler.serve(planted.string(), {{"Range", "bytes=0-15"}});
    EXPECT_EQ(ranged.status, 403) << planted;
    EXPECT_FALSE(ranged.file.has_value());
  }
}

TEST_F(AssetHandlerTest, AFolderAdmittedBeforeItExistedCountsOnlyAsARealFolder) {
  // canonical fails on a path that does not exist, so it is applied to `base` alone. It also
  // resolves links in the temporary folder's own path, which keeps them from deciding the result.
  scope.allow_directory(fs::canonical(base) / "later" / "projects");
  write_file(base / "elsewhere/rec.wav", 10);
  fs::create_directories(base / "later");
  fs::create_directory_symlink(base / "elsewhere", base / "later/projects");
  EXPECT_EQ(status(base / "later/projects/rec.wav"), 403);  // a link to another folder
  // Deletes the link and leaves its target alone, which frees the name for a real folder.
  fs::remove(base / "later/projects");
  write_file(base / "later/projects/p/rec.wav", 10);
  EXPECT_EQ(status(base / "later/projects/p/rec.wav"), 200);
}

TEST_F(AssetHandlerTest, NothingIsServedBeforeTheDataRootIsKnown) {
  // Shares the fixture's scope but is given no data root. The same path is 200 through `handler`.
  AssetHandler fresh(scope);
  EXPECT_EQ(fresh.serve((root / "projects/p1/peaks/f1_L0.dat").string(), {}).status, 403);
}

TEST_F(AssetHandlerTest, ServesByteRanges) {
  const std::string peaks = (root / "projects/p1/peaks/f1_L0.dat").string();
  PageResponse whole = handler.serve(peaks, {});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.content_length(), 100u);
  EXPECT_EQ(whole.headers["Accept-Ranges"], "bytes");
  EXPECT_EQ(whole.content_type, "application/octet-stream");

  // Both ends are inclusive, so 0-23 means 24 bytes.
  PageResponse head = handler.serve(peaks, {{"Range", "bytes=0-23"}});
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.headers["Content-Range"], "bytes 0-23/100");
  ASSERT_TRUE(head.file);
  const std::string bytes = read_file_range(*head.file, head.file->offset, head.file->length);
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[23]), 23);

  // The header name matches in lower case too. A suffix counts from the end: 100 - 10 = 90, up to
  // 99.
  PageResponse tail = handler.serve(peaks, {{"range", "bytes=-10"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.headers["Content-Range"], "bytes 90-99/100");

  // Offset 100 is one past the last byte, 99. The 416 answer still states the size.
  PageResponse beyond = handler.serve(peaks, {{"Range", "bytes=100-"}});
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.headers["Content-Range"], "bytes */100");

  // The last argument caps the length of the answer: an open range from 10 with a cap of 16 ends
  // at 10 + 16 - 1 = 25.
  PageResponse clamped = handler.serve(peaks, {{"Range", "bytes=10-"}}, 16);
  EXPECT_EQ(clamped.status, 206);
  EXPECT_EQ(clamped.headers["Content-Range"], "bytes 10-25/100");

  // The file holds the counting pattern and no WAV header, so the type comes from the name.
  EXPECT_EQ(handler.serve((root / "projects/p1/media/a.wav").string(), {}).content_type, "audio/wav");
}

TEST(ByteRange, Parsing) {
  struct Case {
    std::string header;
    std::uint64_t size;
    // Compared with the variant's index, so it depends on the order of the alternatives in
    // RangeRequest.
    int kind;  // 0 whole, 1 range, 2 unsatisfiable
    std::uint64_t first = 0, last = 0;
  };
  // An end past the file is clamped (50-500 of 100 gives 50-99), and so is a suffix longer than
  // the file. A start at or past the size, or a suffix of 0, is unsatisfiable. Malformed syntax,
  // another unit or several ranges count as no range at all and mean the whole file.
  const std::vector<Case> cases{
      {"bytes=0-23", 100, 1, 0, 23},   {"bytes=10-", 100, 1, 10, 99},  {"bytes=-30", 100, 1, 70, 99},
      {"bytes=-300", 100, 1, 0, 99},   {"bytes=50-500", 100, 1, 50, 99}, {"BYTES=1-2", 100, 1, 1, 2},
      {"bytes=100-", 100, 2},          {"bytes=-0", 100, 2},             {"bytes=0-", 0, 2},
      {"bytes=5-1", 100, 0},           {"bytes=0-1,5-6", 100, 0},        {"items=0-1", 100, 0},
      {"bytes=a-b", 100, 0},           {"bytes=-", 100, 0},              {"bytes=+1-2", 100, 0},
  };
  for (const auto& c : cases) {
    const RangeRequest r = parse_byte_range(c.header, c.size);
    EXPECT_EQ(static_cast<int>(r.index()), c.kind) << c.header;
    // Null for the other two kinds, whose cases leave `first` and `last` at 0.
    if (const auto* br = std::get_if<ByteRange>(&r)) {
      EXPECT_EQ(br->first, c.first) << c.header;
      EXPECT_EQ(br->last, c.last) << c.header;
    }
  }
}

}  // namespace
}  // namespace velto::shell
