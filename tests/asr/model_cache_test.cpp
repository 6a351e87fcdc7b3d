// The model cache: its size (links count nothing), and the clear that keeps
// a verification manifest inside the cache and never follows a link.
#include "asr/model_cache.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::asr {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Sorted because the directory iterator's order is unspecified, so results can be compared with a
// fixed list.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // is_directory() follows links, so the extra symlink test keeps a linked folder from being
    // listed with the slash of a real one.
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Sets the manifest variable for one scope; a null value means unset. The destructor unsets it
// rather than restoring an earlier value, so two of these must not be nested.
class ManifestEnv {
 public:
  explicit ManifestEnv(const char* value) {
    if (value) {
      ::setenv("VELTO_MODEL_VERIFY_MANIFEST", value, 1);
    } else {
      ::unsetenv("VELTO_MODEL_VERIFY_MANIFEST");
    }
  }
  ~ManifestEnv() { ::unsetenv("VELTO_MODEL_VERIFY_MANIFEST"); }
};

TEST(ModelCache, FreshRoot) {
  TempDir dir;
  ManifestEnv env(nullptr);
  auto info = asr_model_cache_info(dir / "data");
  ASSERT_TRUE(info) << info.error();
  const std::string root = (dir / "data/models").string();
  // The whole text is compared, so key order and the null for an unset manifest path are part of
  // what is checked.
  EXPECT_EQ(to_json(*info).dump(), R"({"models_root":")" + root + R"(","modelscope_cache":")" + root +
                                       R"(/modelscope","huggingface_cache":")" + root +
                                       R"(/huggingface","exists":true,"total_bytes":0,"manifest_path":null,"manifest_exists":false})");
  // The test never creates the data folder: asking for the info is what makes the models root
  // exist.
  EXPECT_TRUE(fs::is_directory(dir / "data/models"));
}

TEST(ModelCache, SizeCountsFilesNotLinks) {
  TempDir dir;
  ManifestEnv env(nullptr);
  const fs::path models = dir / "data/models";
  write_file(models / "a.bin", std::string(1000, 'a'));
  write_file(models / "modelscope/models/ns/m/w.bin", std::string(2345, 'w'));
  fs::create_directories(models / "huggingface/empty");
  write_file(dir / "elsewhere/huge.bin", "");
  // Gives the file a length of 1 GiB without writing that much data. Following either link to it
  // would push the total far past the expected 3345.
  fs::resize_file(dir / "elsewhere/huge.bin", 1u << 30);
  fs::create_directory_symlink(dir / "elsewhere", models / "modelscope/linked");
  fs::create_symlink(dir / "elsewhere/huge.bin", models / "file-link");
  fs::create_symlink(dir / "nowhere", models / "dangling");
  // 1000 + 2345 = 3345: the empty folder, the folder link, the file link and the dangling link add
  // nothing.
  EXPECT_EQ(asr_model_cache_info(dir / "data").value().total_bytes, 3345u);
  EXPECT_EQ(dir_size_bytes(dir / "missing").value(), 0u);
  EXPECT_EQ(dir_size_bytes(models / "a.bin").value(), 1000u);
  // A link handed in as the starting path counts as 0 too, not just one met during the walk.
  EXPECT_EQ(dir_size_bytes(models / "file-link").value(), 0u);

  auto cleared = clear_asr_model_cache(dir / "data");
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(cleared->total_bytes, 0u);
  EXPECT_TRUE(fs::is_empty(models));  // the model folders are not recreated
  // The clear removes the links themselves and leaves their target at its full size.
  EXPECT_EQ(fs::file_size(dir / "elsewhere/huge.bin"), 1u << 30);
}

TEST(ModelCache, ClearKeepsTheVerificationManifest) {
  TempDir dir;
  const fs::path models = dir / "data/models";
  // The blanks around the value are trimmed, and the relative path is resolved against the models
  // root, not the working directory.
  ManifestEnv env(" sub/m.json ");
  write_file(models / "sub/m.json", "{}");
  write_file(models / "sub/other.bin", "x");
  write_file(models / "sub/deeper/x.bin", "x");
  write_file(models / "modelscope/models/a/b.bin", "b");
  write_file(models / ".velto-bundled-seed.json", "{}");
  // The second round starts with just the manifest left and must end the same way, so clearing
  // twice does no harm.
  for (int round = 0; round < 2; ++round) {
    auto info = clear_asr_model_cache(dir / "data");
    ASSERT_TRUE(info) << info.error();
    // The folder sub/ survives because it holds the manifest; its other file, its subfolder and
    // the seed marker are all deleted.
    EXPECT_EQ(listing(models), (std::vector<std::string>{"sub/", "sub/m.json"})) << round;
    EXPECT_EQ(info->manifest_path, fs::canonical(models / "sub/m.json").string());
    EXPECT_TRUE(info->manifest_exists);
    // The two bytes are the manifest's own "{}".
    EXPECT_EQ(info->total_bytes, 2u);
  }
}

TEST(ModelCache, ManifestOutsideOrMissing) {
  TempDir dir;
  const fs::path models = dir / "data/models";
  write_file(dir / "outside/m.json", "{}");
  write_file(models / "a/b.bin", "b");
  {
    const std::string outside = (dir / "outside/m.json").string();
    ManifestEnv env(outside.c_str());
    auto info = clear_asr_model_cache(dir / "data");
    ASSERT_TRUE(info);
    // A manifest outside the cache protects nothing inside it, so the models root is emptied
    // completely, while the manifest is still reported.
    EXPECT_TRUE(fs::is_empty(models));
    EXPECT_EQ(info->manifest_path, fs::canonical(outside).string());
    EXPECT_TRUE(info->manifest_exists);
    EXPECT_TRUE(fs::exists(outside));
  }
  {
    ManifestEnv env("nope/m.json");
    auto info = asr_model_cache_info(dir / "data");
    // The file does not exist, so the path is the plain join with the models root; a canonical
    // path needs an existing file.
    EXPECT_EQ(info->manifest_path, (models / "nope/m.json").string());
    EXPECT_FALSE(info->manifest_exists);
  }
  {
    ManifestEnv env("sub");  // a folder is no manifest
    fs::create_directories(models / "sub");
    EXPECT_FALSE(asr_model_cache_info(dir / "data")->manifest_exists);
  }
  {
    // A value of blanks only counts as unset.
    ManifestEnv env("   ");
    EXPECT_EQ(asr_model_cache_info(dir / "data")->manifest_path, std::nullopt);
  }
}

TEST(ModelCache, RefusedAccessIsReported) {
  TempDir dir;
  const fs::path models = dir / "data/models";
  write_file(models / "f.bin", "x");
  fs::create_directories(models / "sub/locked");
  // Root reads and deletes everything: the checks run as an unprivileged user.
  const auto world = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                     fs::perms::others_exec;
  for (const fs::path& p : {dir.path(), dir / "data"}) fs::permissions(p, world);
  fs::permissions(models, world);  // not writable: nothing in it can be deleted
  fs::permissions(models / "sub", fs::perms::all);
  // With no permission bits the folder cannot be opened, so the size walk must fail instead of
  // returning a total that is too small.
  fs::permissions(models / "sub/locked", fs::perms::none);
  ManifestEnv env(nullptr);
  // Success is turned into "ok", so an access that was wrongly allowed shows up as a plain text
  // mismatch.
  auto size_error = test::run_unprivileged([&] {
    auto r = asr_model_cache_info(dir / "data");
    return r ? std::string("ok") : r.error();
  });
  EXPECT_EQ(size_error, "读取模型缓存占用失败: Permission denied (os error 13)");
  // With sub gone, f.bin is the only entry left to fail on, which fixes the path in the expected
  // message.
  fs::remove_all(models / "sub");
  auto clear_error = test::run_unprivileged([&] {
    auto r = clear_asr_model_cache(dir / "data");
    return r ? std::string("ok") : r.error();
  });
  EXPECT_EQ(clear_error, "删除缓存文件失败（" + (models / "f.bin").string() + "）: Permission denied (os error 13)");
}

}  // namespace
}  // namespace velto::asr
