/*
 * Runs the saving, reading, deleting and migrating of API keys against a temporary root folder and
 * an in-memory credential store. A key can live as a store entry with a marker file beside the key
 * files, or as a key file when file mode is forced or the store is unavailable. The tests plant
 * state directly in either place, call the public functions, then look at the files and the store
 * rather than relying on return values alone. The environment variable, the installed store and
 * the cache of read keys are shared by the whole process, so the fixture resets them around each
 * test.
 */
#include "keys/api_keys.h"

#include "core/app_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velto::keys {

using namespace velto::core;
namespace {

namespace fs = std::filesystem;
using platform::CredentialError;
using platform::CredentialErrorKind;
using platform::MemoryCredentialStore;

// A file that cannot be opened yields an empty string, not an error, so a comparison with expected
// content also catches a missing file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary that closes at the end of the statement, so the content is written out
// before the caller goes on. Missing parent folders are created first, which lets tests plant
// files before any save has made the key folder.
void spit(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The mask keeps the setuid, setgid and sticky bits along with the permissions, so comparing with
// 0600 also proves that none of those are set. After a failed stat the zeroed structure gives 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every file under `root` whose bytes hold `secret`, except `allowed`.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& secret,
                                    const std::optional<fs::path>& allowed = std::nullopt) {
  std::vector<fs::path> hits;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // Paths are compared as written, not resolved, so `allowed` has to be built from the same
    // `root` spelling.
    if (allowed && e.path() == *allowed) continue;
    if (slurp(e.path()).find(secret) != std::string::npos) hits.push_back(e.path());
  }
  return hits;
}

const std::string kService = kAppIdentifier;

class ApiKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velto-keys-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    store = std::make_shared<MemoryCredentialStore>();
    // Installing a store also empties the cache of read keys, so no key read by an earlier test
    // can be served here. The fixture keeps its own pointer to the same object for planting
    // entries and failures.
    set_credential_store(store);
    ::unsetenv(kForceFileEnv);
  }
  void TearDown() override {
    ::unsetenv(kForceFileEnv);
    // A fresh store replaces this test's one, so its entries and programmed failures do not
    // outlive the test.
    set_credential_store(std::make_shared<MemoryCredentialStore>());
    fs::remove_all(root);
  }
  void force_file() { ::setenv(kForceFileEnv, "1", 1); }
  // The path functions return an empty optional for ids that are not a single file name. These
  // helpers dereference without a check, so pass them only ids that form one.
  fs::path key_file(ApiKeyStore s, const std::string& id) { return *key_file_path(s, root, id); }
  fs::path marker(ApiKeyStore s, const std::string& id) { return *key_marker_path(s, root, id); }

  fs::path root;
  std::shared_ptr<MemoryCredentialStore> store;
};

TEST_F(ApiKeysTest, ForcedFileModeKeepsKeyInOwnerOnlyFileUnderDefault) {
  force_file();
  const std::string secret = "file-secret-7f3a9c";
  // "sk-x" is not taken as an id, so the save lands on "default" and returns that name. The blanks
  // around the secret are trimmed before writing, as the exact comparison of the file's bytes
  // shows.
  auto id = save_api_key(ApiKeyStore::kStt, root, "sk-x", "  " + secret + " \n");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "default");

  // The path is spelled out instead of taken from key_file, so this pins the layout on disk as
  // well.
  const fs::path file = root / "secrets" / "stt-online" / "default.key";
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(slurp(file), secret);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(root / "secrets"), 0700u);
  EXPECT_EQ(mode_of(root / "secrets" / "stt-online"), 0700u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_FALSE(store->peek(kService, "stt:default")) << "file mode must not touch the credential store";

  // Reading resolves the id as saving did: "sk-x" leads to "default" again, and so does no id at
  // all.
  auto read = read_api_key_for(ApiKeyStore::kStt, root, "sk-x");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value_or(""), secret);
  EXPECT_TRUE(has_stored_api_key_for(ApiKeyStore::kStt, root, std::nullopt));
  EXPECT_TRUE(files_holding(root, secret, file).empty());

  // The marker is planted by hand to show that a delete in file mode clears it too. If it stayed,
  // has_stored_api_key_for would go on reporting a key, and the folder would not end up empty.
  spit(marker(ApiKeyStore::kStt, "default"), "1");
  ASSERT_TRUE(delete_api_key(ApiKeyStore::kStt, root, std::nullopt));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(marker(ApiKeyStore::kStt, "default")));
  EXPECT_FALSE(has_stored_api_key_for(ApiKeyStore::kStt, root, std::nullopt));
  EXPECT_EQ(read_api_key_for(ApiKeyStore::kStt, root, std::nullopt).value(), std::nullopt);
  // Nothing but the two folders is left behind (no temporary files).
  EXPECT_TRUE(fs::is_empty(root / "secrets" / "stt-online"));
}

TEST_F(ApiKeysTest, OnlyTheExactValueOneForcesFileMode) {
  // The flag is true where the keyring stays in use. The value is compared untrimmed, so " 1" and
  // "1 " do not force file mode, and neither do words such as "true".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1", false}, {"true", true}, {"yes", true}, {" 1", true}, {"1 ", true}, {"0", true}, {"", true}};
  for (const auto& [value, keyring] : cases) {
    ::setenv(kForceFileEnv, value.c_str(), 1);
    EXPECT_EQ(secret_store_uses_keyring(), keyring) << "value '" << value << "'";
  }
  ::unsetenv(kForceFileEnv);
  EXPECT_TRUE(secret_store_uses_keyring());
}

TEST_F(ApiKeysTest, KeyringModeStoresInCredentialStoreWithMarker) {
  const std::string secret = "store-secret-41b2";
  // A key file from an earlier file-mode save is replaced by the store entry.
  spit(key_file(ApiKeyStore::kLlm, "mine"), "old-file-key");
  auto id = save_api_key(ApiKeyStore::kLlm, root, " mine ", secret);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "mine");
  EXPECT_EQ(store->peek(kService, "llm:mine"), secret);
  // The old file has to go because a non-blank key file wins over the store on reading; left in
  // place, it would keep returning "old-file-key" after the save.
  EXPECT_FALSE(fs::exists(key_file(ApiKeyStore::kLlm, "mine")));
  EXPECT_EQ(slurp(marker(ApiKeyStore::kLlm, "mine")), "1");
  EXPECT_EQ(mode_of(marker(ApiKeyStore::kLlm, "mine")), 0600u);
  EXPECT_TRUE(has_stored_llm_api_key(root, "mine"));
  EXPECT_EQ(read_llm_api_key(root, "mine").value(), secret);
  // No path is exempted here: in keyring mode the secret may not appear in any file, and the
  // marker holds just "1".
  EXPECT_TRUE(files_holding(root, secret).empty());

  // The two stores never see each other's entries.
  EXPECT_FALSE(has_stored_stt_api_key(root, "mine"));
  // Entry names carry the store's prefix, so "llm:mine" and "stt:mine" are separate even with the
  // same id.
  EXPECT_EQ(read_stt_api_key(root, "mine").value(), std::nullopt);

  ASSERT_TRUE(delete_api_key(ApiKeyStore::kLlm, root, "mine"));
  EXPECT_FALSE(store->peek(kService, "llm:mine"));
  EXPECT_FALSE(fs::exists(marker(ApiKeyStore::kLlm, "mine")));
  EXPECT_FALSE(has_stored_llm_api_key(root, "mine"));
  EXPECT_EQ(read_llm_api_key(root, "mine").value(), std::nullopt);
}

TEST_F(ApiKeysTest, AllStoredKeysComeFromBothStoresAndBothPlaces) {
  ASSERT_TRUE(save_api_key(ApiKeyStore::kLlm, root, std::nullopt, "llm-in-store-1"));
  ASSERT_TRUE(save_api_key(ApiKeyStore::kStt, root, "xf", "stt-in-store-2"));
  // The key in the file comes back trimmed, the blank file yields no key, and notes.txt is passed
  // over because it is not a key file.
  spit(key_file(ApiKeyStore::kStt, "file"), " stt-in-file-3\n");
  spit(key_file(ApiKeyStore::kLlm, "blank"), "  ");
  spit(key_folder(ApiKeyStore::kLlm, root) / "notes.txt", "not-a-key-4");
  auto keys = all_stored_api_keys(root);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"llm-in-store-1", "stt-in-file-3", "stt-in-store-2"}));
  // The credential store still holds both entries at this point, yet nothing is returned: stored
  // keys are found through the files under the given root.
  EXPECT_TRUE(all_stored_api_keys(root / "nowhere").empty());
}

TEST_F(ApiKeysTest, StoreThatIsNotRunningFallsBackToKeyFile) {
  const CredentialError down{CredentialErrorKind::kUnavailable, "no D-Bus session bus"};
  // An unavailable store counts as an absent one: reads give no key, saves go to the key file and
  // deletes still succeed. The other error kinds are treated differently in the next test.
  store->fail_reads(down);
  store->fail_writes(down);
  store->fail_removes(down);
  EXPECT_EQ(read_stt_api_key(root, "default").value(), std::nullopt) << "no store running reads as no key";

  const std::string secret = "fallback-secret-99";
  ASSERT_TRUE(save_api_key(ApiKeyStore::kStt, root, std::nullopt, secret));
  const fs::path file = key_file(ApiKeyStore::kStt, "default");
  EXPECT_EQ(slurp(file), secret);
  EXPECT_EQ(mode_of(file), 0600u);
  // A marker stands for an entry in the credential store. This key went to a file, so none is
  // written.
  EXPECT_FALSE(fs::exists(marker(ApiKeyStore::kStt, "default")));
  EXPECT_EQ(read_stt_api_key(root, "default").value(), secret);
  EXPECT_TRUE(delete_api_key(ApiKeyStore::kStt, root, std::nullopt));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ApiKeysTest, StoreErrorsOtherThanAbsenceAreReported) {
  // Writing straight into the store bypasses saving, so neither a marker nor a key file exists for
  // this entry.
  store->put(kService, "llm:default", "k");
  for (const auto kind : {CredentialErrorKind::kLocked, CredentialErrorKind::kFailed}) {
    set_credential_store(store);  // empties the cache
    store->fail_reads(CredentialError{kind, "collection is locked"});
    auto r = read_llm_api_key(root, "default");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "读取系统密钥库失败：collection is locked");
  }
  // Clears the programmed read failure so that only removals fail from here on.
  store->fail_reads(std::nullopt);

  store->fail_removes(CredentialError{CredentialErrorKind::kFailed, "refused"});
  EXPECT_EQ(delete_key_entry(ApiKeyStore::kLlm, "default").error(), "删除系统密钥库条目失败：refused");
  // The delete command ignores the entry's outcome and clears the files.
  spit(marker(ApiKeyStore::kLlm, "default"), "1");
  EXPECT_TRUE(delete_api_key(ApiKeyStore::kLlm, root, std::nullopt));
  EXPECT_FALSE(fs::exists(marker(ApiKeyStore::kLlm, "default")));
  store->fail_removes(CredentialError{CredentialErrorKind::kLocked, "locked"});
  // For a removal a locked store counts as success, while kFailed is reported above. Reading
  // reports both kinds.
  EXPECT_TRUE(delete_key_entry(ApiKeyStore::kLlm, "default"));
}

TEST_F(ApiKeysTest, KeyFileRulesOnReading) {
  store->put(kService, "stt:default", "from-store");
  const fs::path file = key_file(ApiKeyStore::kStt, "default");

  spit(file, " \t\n");
  // The presence check looks at the file's existence and not its content, so it can say yes where
  // a read finds nothing in the file and moves on to the store.
  EXPECT_TRUE(has_stored_stt_api_key(root, "default")) << "a blank key file still counts as stored";
  EXPECT_EQ(read_stt_api_key(root, "default").value(), "from-store") << "a blank key file falls through";

  spit(file, "  plain-text-key\r\n");
  EXPECT_EQ(read_stt_api_key(root, "default").value(), "plain-text-key") << "a non-blank key file wins";

  // These two bytes are not valid UTF-8; the explicit length keeps the string at exactly two. Such
  // a file is an error, and the read does not fall back to the store although a key is there.
  spit(file, std::string("\xff\xfe", 2));
  auto bad = read_stt_api_key(root, "default");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("无法读取本地 API Key：")) << bad.error();
}

TEST_F(ApiKeysTest, StoreReadsAreCachedAndRecreateTheMarker) {
  store->put(kService, "llm:default", "first");
  // The presence check does not ask the store. An entry made elsewhere stays unnoticed until a
  // read finds it and writes the marker.
  EXPECT_FALSE(has_stored_llm_api_key(root, "default"));
  EXPECT_EQ(read_llm_api_key(root, "default").value(), "first");
  EXPECT_TRUE(has_stored_llm_api_key(root, "default")) << "the read wrote the marker";

  store->put(kService, "llm:default", "changed-elsewhere");
  fs::remove(marker(ApiKeyStore::kLlm, "default"));
  EXPECT_EQ(read_llm_api_key(root, "default").value(), "first") << "served from the cache";
  // Two reads have run but the store was asked once. That is why the value changed behind the
  // cache is not seen yet.
  EXPECT_EQ(store->read_calls(), 1);
  EXPECT_TRUE(fs::exists(marker(ApiKeyStore::kLlm, "default"))) << "a cached read writes the marker again";

  ASSERT_TRUE(save_api_key(ApiKeyStore::kLlm, root, std::nullopt, "second"));
  EXPECT_EQ(read_llm_api_key(root, "default").value(), "second") << "a save drops the cached key";

  store->put(kService, "llm:blank", "   ");
  EXPECT_EQ(read_llm_api_key(root, "blank").value(), std::nullopt) << "a blank secret is no key";
  EXPECT_FALSE(fs::exists(marker(ApiKeyStore::kLlm, "blank")));
}

TEST_F(ApiKeysTest, SaveResolvesTheKeyId) {
  // One character over the limit: 49 characters fall back to "default", while 48 are kept as
  // given.
  const std::string long_id(49, 'a');
  // An unsuitable id is not refused but replaced by "default", so the caller must use the returned
  // id. Outer blanks are trimmed first, which is how " my-id_2 " keeps its name; an inner space or
  // non-ASCII letters lead to "default".
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "default"}, {"", "default"},        {"  ", "default"},          {"sk-abc", "default"},
      {long_id, "default"},      {std::string(48, 'b'), std::string(48, 'b')},       {" my-id_2 ", "my-id_2"},
      {"a b", "default"},        {"ключ", "default"},    {"Bearer x", "default"}};
  for (const auto& [given, expected] : cases) {
    auto r = save_api_key(ApiKeyStore::kStt, root, given, "k");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, expected) << given.value_or("<none>");
  }
  // The blank-key check gives the same message whatever the id, including ids that would have been
  // replaced.
  for (const auto& id : {std::optional<std::string>("sk-abc"), std::optional<std::string>(long_id),
                         std::optional<std::string>()}) {
    auto r = save_api_key(ApiKeyStore::kStt, root, id, " \t ");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "API Key 为空，无法保存。");
  }
}

TEST_F(ApiKeysTest, IdsThatAreNotOneFileNameTouchNothingOutsideTheKeyFolder) {
  for (const char* id : {".", "..", "../x", "a/b", "a\\b", "c:d"}) {
    EXPECT_FALSE(key_file_path(ApiKeyStore::kStt, root, id)) << id;
    EXPECT_FALSE(key_marker_path(ApiKeyStore::kStt, root, id)) << id;
  }
  // The explicit length of 9 carries the embedded NUL and the x into the view. Without it the
  // literal would end at "default", which is an acceptable id.
  EXPECT_FALSE(key_file_path(ApiKeyStore::kStt, root, std::string_view("default\0x", 9)));

  force_file();
  // This resolves to victim.key directly under the root, the file that the id "../../victim" plus
  // ".key" would reach from the key folder. The folders on the way must exist for the ".." steps
  // to resolve, and spit creates them.
  const fs::path victim = key_folder(ApiKeyStore::kStt, root) / ".." / ".." / "victim.key";
  spit(victim, "not-a-key-file");
  EXPECT_EQ(read_stt_api_key(root, "../../victim").value(), std::nullopt);
  EXPECT_FALSE(has_stored_stt_api_key(root, "../../victim"));
  EXPECT_TRUE(delete_api_key(ApiKeyStore::kStt, root, "../../victim"));
  EXPECT_TRUE(fs::exists(victim));
}

TEST_F(ApiKeysTest, LlmDeleteUsesTheGivenIdWithoutValidation) {
  force_file();
  ASSERT_TRUE(write_llm_api_key(root, "default", "keep-me"));
  ASSERT_TRUE(write_llm_api_key(root, "sk-old-legacy", "old"));
  // The id is trimmed but not replaced by "default" as a save would do. With that replacement this
  // call would delete "keep-me" and leave the legacy key behind.
  ASSERT_TRUE(delete_api_key(ApiKeyStore::kLlm, root, " sk-old-legacy "));
  EXPECT_FALSE(fs::exists(key_file(ApiKeyStore::kLlm, "sk-old-legacy")));
  EXPECT_EQ(read_llm_api_key(root, "default").value(), "keep-me");
}

TEST_F(ApiKeysTest, MigrationMovesALegacyKeyToDefault) {
  // Ids of the current form, blank ids and "default" are left alone.
  ASSERT_TRUE(write_llm_api_key(root, "valid_id", "v"));
  for (const char* legacy : {"default", "", "   ", "valid_id"}) {
    EXPECT_EQ(migrate_legacy_llm_api_key(root, legacy).value(), false) << legacy;
  }
  EXPECT_EQ(read_llm_api_key(root, "valid_id").value(), "v");
  // The id has the legacy form but nothing is stored under it, so the result is false and not an
  // error.
  EXPECT_EQ(migrate_legacy_llm_api_key(root, "sk-nothing-here").value(), false);

  // Legacy key in a key file.
  const std::string legacy_file_id = "sk-legacy-file-0123456789";
  spit(key_file(ApiKeyStore::kLlm, legacy_file_id), "legacy-file-key");
  EXPECT_EQ(migrate_legacy_llm_api_key(root, " " + legacy_file_id + " ").value(), true);
  EXPECT_EQ(read_llm_api_key(root, "default").value(), "legacy-file-key");
  EXPECT_FALSE(fs::exists(key_file(ApiKeyStore::kLlm, legacy_file_id)));
  EXPECT_EQ(read_llm_api_key(root, legacy_file_id).value(), std::nullopt);

  // Legacy key in the credential store, overwriting "default".
  const std::string legacy_store_id = "sk-legacy-store-abcdef";
  store->put(kService, "llm:" + legacy_store_id, "legacy-store-key");
  EXPECT_EQ(migrate_legacy_llm_api_key(root, legacy_store_id).value(), true);
  EXPECT_EQ(store->peek(kService, "llm:default"), "legacy-store-key");
  EXPECT_FALSE(store->peek(kService, "llm:" + legacy_store_id));
  // Reading a key from the store writes a marker for its id, so a migration has to leave none
  // behind for the old id; otherwise the check below would still report a key there.
  EXPECT_FALSE(fs::exists(marker(ApiKeyStore::kLlm, legacy_store_id)));
  EXPECT_FALSE(has_stored_llm_api_key(root, legacy_store_id));
  // "default" was already read once, after the first migration. Getting the new key shows that no
  // cached copy of the earlier one survives.
  EXPECT_EQ(read_llm_api_key(root, "default").value(), "legacy-store-key");
}

TEST_F(ApiKeysTest, FailuresNameTheCauseButNeverTheKey) {
  force_file();
  // A file where the key folder belongs makes every write fail.
  spit(root / "secrets" / "stt-online", "in the way");
  const std::string secret = "never-shown-5e5e";
  auto r = save_api_key(ApiKeyStore::kStt, root, std::nullopt, secret);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "无法创建本地密钥目录：Not a directory");
  // A failed save must not leave the secret in a temporary file either.
  EXPECT_TRUE(files_holding(root, secret).empty());
}

}  // namespace
}  // namespace velto::keys
