/*
 * Writes and reads the recognition language and hub model preferences in a temporary folder,
 * checking the file's bytes as well as the answer. An unusable language falls back to "zh", while
 * a bad model id is refused and the stored one stays.
 */
#include "asr/asr_prefs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velto::asr {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(AsrPrefs, RecognitionLanguage) {
  TempDir dir;
  EXPECT_EQ(get_local_asr_recognition_language_pref(dir.path()), "zh");  // missing file
  // Matching is by exact case after trimming: " en " is stored as "en", but "EN" is unknown and
  // stored as "zh". The write succeeds either way.
  struct Case {
    const char* written;
    const char* stored;
  } cases[] = {{"EN", "zh"}, {" en ", "en"}, {"fr", "zh"}, {"", "zh"}, {"yue", "yue"}, {"auto", "auto"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(write_recognition_language_pref(dir.path(), c.written));
    EXPECT_EQ(read_file(recognition_language_pref_path(dir.path())), std::string(c.stored) + "\n") << c.written;
    EXPECT_EQ(get_local_asr_recognition_language_pref(dir.path()), c.stored);
  }
  // A file with Windows line ends still reads as its value.
  write_file(recognition_language_pref_path(dir.path()), "yue\r\n");
  EXPECT_EQ(get_local_asr_recognition_language_pref(dir.path()), "yue");
  // These bytes are not valid UTF-8, and the read answers the default instead of failing.
  write_file(recognition_language_pref_path(dir.path()), "\xff\xfe");
  EXPECT_EQ(get_local_asr_recognition_language_pref(dir.path()), "zh");
}

TEST(AsrPrefs, HubModel) {
  TempDir dir;
  const auto file = hub_model_pref_path(dir.path());
  EXPECT_EQ(get_local_asr_hub_model_pref(dir.path()), std::nullopt);
  // A file holding only blanks counts as no preference, the same as a missing file.
  write_file(file, "  \n");
  EXPECT_EQ(get_local_asr_hub_model_pref(dir.path()), std::nullopt);

  // A stored legacy id is answered normalised and the file rewritten.
  write_file(file, " iic/SenseVoiceSmall\r\n");
  EXPECT_EQ(get_local_asr_hub_model_pref(dir.path()), std::string(kParaformerLongAudioId));
  EXPECT_EQ(read_file(file), std::string(kParaformerLongAudioId) + "\n");

  ASSERT_TRUE(write_hub_model_pref(dir.path(), "  iic/other  "));
  EXPECT_EQ(read_file(file), "iic/other\n");
  auto blank = write_hub_model_pref(dir.path(), "   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "hub_model_id 不能为空");
  EXPECT_EQ(read_file(file), "iic/other\n");
  // Sets the value that each refusal below must leave in place.
  ASSERT_TRUE(write_hub_model_pref(dir.path(), "iic/SenseVoiceSmall"));
  EXPECT_EQ(get_local_asr_hub_model_pref(dir.path()), std::string(kParaformerLongAudioId));

  // Only "namespace/name" of plain names is stored; a refusal keeps the file.
  for (const char* bad : {"a/../b", "../../etc", "has space/x", "a/b/c", "noslash", "/x", "x/", ".a/b", "a/-b", "a/b..c",
                          "a\\b/c", "中文/模型"}) {
    auto refused = write_hub_model_pref(dir.path(), bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "hub_model_id 格式无效：应为「命名空间/名称」") << bad;
    EXPECT_EQ(get_local_asr_hub_model_pref(dir.path()), std::string(kParaformerLongAudioId)) << bad;
  }
  // Single dots, underscores and hyphens inside a name are accepted; the list above refuses a
  // double dot and a leading dot or hyphen.
  for (const char* good : {"velto/pocketsphinx-en-us", "velto/paraformer-zh.int8", "A1/b_2.c-3"}) {
    ASSERT_TRUE(write_hub_model_pref(dir.path(), good)) << good;
    EXPECT_EQ(get_local_asr_hub_model_pref(dir.path()), std::string(good));
  }

  // A failed write leaves the old file: the prefs "folder" is a file here.
  TempDir other;
  write_file(other / "prefs", "not a folder");
  auto failed = write_hub_model_pref(other.path(), "iic/x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("无法创建 prefs 目录：")) << failed.error();
}

}  // namespace
}  // namespace velto::asr
