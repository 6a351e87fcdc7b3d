/*
 * Writes, finds, reads and deletes API keys across three places: an entry in the credential store,
 * a ".key" file, and a ".keyring" marker file. The ApiKeyStore value picks a name prefix and a
 * folder, and both kinds then run through the same code. A write tries the credential store first
 * and falls back to the file, clearing traces of the other place; a read looks at the file first,
 * then asks the store through a cache. The cache and the current store are process-wide, each
 * behind its own mutex. Functions taking an optional id resolve it before calling the plain ones.
 */
#include "keys/api_keys.h"

#include <algorithm>

#include "core/app_state.h"
#include "core/fs_util.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

namespace velto::keys {

using namespace velto::core;

namespace fs = std::filesystem;

namespace {

struct StoreNames {
  const char* prefix;  // user name and cache-key prefix
  const char* folder;  // under secrets/
  const char* write_failed;
  const char* delete_failed;
};

// The function-local statics live until the program ends, so the returned reference stays valid
// for callers. Any value other than kStt selects the LLM names.
const StoreNames& names(ApiKeyStore s) {
  static const StoreNames stt{"stt:", "stt-online", "写入 STT API Key 失败：", "删除 STT API Key 文件失败："};
  static const StoreNames llm{"llm:", "postprocess", "写入 LLM API Key 失败：", "删除 LLM API Key 文件失败："};
  return s == ApiKeyStore::kStt ? stt : llm;
}

// For example kStt with "default" gives "stt:default". The prefix keeps equal ids of the two
// stores apart, both in the credential store and in the shared cache.
std::string user_name(ApiKeyStore s, std::string_view id) { return names(s).prefix + std::string(id); }

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// ---- secret cache: user name -> key, shared by both stores ----

struct SecretCache {
  std::mutex mu;
  std::map<std::string, std::string> entries;
};

SecretCache& cache() {
  static SecretCache c;
  return c;
}

using LoadResult = std::expected<std::optional<std::string>, std::string>;

// Returns the cached key, or runs the loader and remembers what it found. Only a successful,
// non-blank result is kept; absence and errors are not, so a key added later or a store that
// recovers is seen on the next read.
LoadResult cached_secret_read(const std::string& cache_key, const std::function<LoadResult()>& loader) {
  {
    std::lock_guard lock(cache().mu);
    auto it = cache().entries.find(cache_key);
    if (it != cache().entries.end()) return std::optional<std::string>(it->second);
  }
  // The loader runs with the mutex released, so a slow credential store does not hold up readers
  // of other keys. Two threads may then load the same key at once; insert_or_assign lets the later
  // one overwrite.
  LoadResult loaded = loader();
  if (loaded && *loaded && !text::trim(**loaded).empty()) {
    std::lock_guard lock(cache().mu);
    cache().entries.insert_or_assign(cache_key, **loaded);
  }
  return loaded;
}

void secret_cache_remove(const std::string& cache_key) {
  std::lock_guard lock(cache().mu);
  cache().entries.erase(cache_key);
}

// ---- the credential store in use ----

struct StoreSlot {
  std::mutex mu;
  std::shared_ptr<platform::CredentialStore> store;
};

StoreSlot& store_slot() {
  static StoreSlot s;
  return s;
}

// ---- owner-only files ----

bool names_a_file(std::string_view id) {
  if (id == "." || id == "..") return false;
  // The explicit length 4 is needed: without it the view would end at the NUL, and an id
  // containing a NUL byte would pass. Such an id would be cut short once the path reaches a system
  // call as a C string.
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// symlink_status describes the link itself, so a symbolic link is not a regular file here, even
// when it points at one. A missing path or a failed lookup also gives false, without throwing.
bool is_regular_file_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// mkdir with mode 0700 so the folder is private from its first moment; an
// existing folder is left as it is.
std::expected<void, std::string> make_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  // errno is copied at once because the is_directory call below may change it.
  const int e = errno;
  if (e == EEXIST) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    // Something other than a directory holds the name, so "not a directory" is reported instead of
    // the less helpful "file exists".
    return std::unexpected(errno_text(ENOTDIR));
  }
  return std::unexpected(errno_text(e));
}

// Creates what is missing on the way to the key folder. The data root gets ordinary permissions;
// mode 0700 applies from secrets/ downwards.
std::expected<void, std::string> ensure_key_folder(ApiKeyStore s, const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    fs::create_directories(root, ec);
    if (ec) return std::unexpected("无法创建本地密钥目录：" + ec.message());
  }
  // The parent must come first, since mkdir creates a single level and fails when the folder above
  // is missing.
  for (const fs::path& dir : {root / "secrets", key_folder(s, root)}) {
    if (auto r = make_private_dir(dir); !r) return std::unexpected("无法创建本地密钥目录：" + r.error());
  }
  return {};
}

// Writes `content` to a fresh 0600 file beside `target` (exclusive create)
// and renames it into place, so the target is never half-written and never
// readable by others, not even for a moment.
std::expected<void, std::string> write_private_file(const fs::path& target, std::string_view content) {
  if (auto r = core::write_file_atomic(target, content, 0600); !r) return std::unexpected(errno_text(r.error().value()));
  return {};
}

// Key files hold a few hundred bytes; anything far larger is not a key file.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

std::expected<std::string, std::string> read_small_file(const fs::path& p) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, which also
  // covers a file swapped after the caller's is_regular_file_no_follow check. O_CLOEXEC keeps the
  // descriptor out of programs started by exec.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(errno_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after each block, so memory use stays bounded whatever the file size: at most 65536
    // + 4096 bytes are held before giving up. A file of exactly 65536 bytes is still accepted.
    if (out.size() > kMaxKeyFileBytes) {
      ::close(fd);
      return std::unexpected("key file is larger than " + std::to_string(kMaxKeyFileBytes) + " bytes");
    }
  }
  ::close(fd);
  return out;
}

// Deleting is idempotent: no path (an id that cannot name a file) and a file already gone both
// count as success. Any other unlink error is passed on.
std::expected<void, std::string> remove_if_present(const std::optional<fs::path>& p) {
  if (!p) return {};
  if (::unlink(p->c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(errno_text(errno));
}

// The content "1" carries no meaning for this code; has_stored_api_key looks only at whether the
// marker exists. The folder is ensured first because this may be the first file written there.
std::expected<void, std::string> write_key_marker(ApiKeyStore s, const fs::path& root, std::string_view id) {
  if (auto r = ensure_key_folder(s, root); !r) return r;
  const auto path = key_marker_path(s, root, id);
  if (!path) return std::unexpected(std::string("写入密钥库标记失败：") + "key id is not a file name");
  if (auto r = write_private_file(*path, "1"); !r) return std::unexpected("写入密钥库标记失败：" + r.error());
  return {};
}

LoadResult load_key_from_store(ApiKeyStore s, std::string_view id) {
  auto got = credential_store()->read(kAppIdentifier, user_name(s, id));
  if (!got) {
    // No secret service running counts as no entry; a store that answers
    // with an error (locked, refused) is reported.
    if (got.error().kind == platform::CredentialErrorKind::kUnavailable) return std::optional<std::string>{};
    return std::unexpected("读取系统密钥库失败：" + got.error().message);
  }
  // A blank entry is treated like a missing one, matching the way read_api_key passes over a blank
  // key file.
  if (!*got || text::trim(**got).empty()) return std::optional<std::string>{};
  return std::move(*got);
}

}  // namespace

bool is_valid_api_key_id(std::string_view id) {
  // Length and characters are judged after trimming, so surrounding blanks do not disqualify an
  // id. 48 bytes pass and 49 fail; as only ASCII is accepted, bytes and characters are the same
  // count.
  const std::string_view t = text::trim(id);
  if (t.empty() || t.size() > 48 || t.starts_with("sk-")) return false;
  for (const char c : t) {
    // Explicit ranges keep the test independent of the locale. Bytes of multi-byte UTF-8
    // characters fall outside all of them.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string resolve_api_key_id(const std::optional<std::string>& id) {
  if (!id) return std::string(kDefaultApiKeyId);
  const std::string_view t = text::trim(*id);
  // An unusable id is replaced, not reported: "my key" and "sk-abc" both end up as "default".
  if (t.empty() || !is_valid_api_key_id(t)) return std::string(kDefaultApiKeyId);
  return std::string(t);
}

std::string resolve_delete_api_key_id(const std::optional<std::string>& id) {
  if (!id) return std::string(kDefaultApiKeyId);
  const std::string_view t = text::trim(*id);
  if (t.empty()) return std::string(kDefaultApiKeyId);
  // The id is kept even when invalid. Falling back as resolve_api_key_id does would turn "sk-abc"
  // into "default" and delete a different key from the one asked for.
  return std::string(t);
}

bool secret_store_uses_keyring() {
  // The environment is read on each call and not remembered. Values such as "0" or "true" leave
  // the credential store in use.
  const char* v = std::getenv(kForceFileEnv);
  return !(v && std::string_view(v) == "1");
}

std::shared_ptr<platform::CredentialStore> credential_store() {
  auto& slot = store_slot();
  std::lock_guard lock(slot.mu);
  // Created on first use, under the lock, so concurrent callers get the same store. The returned
  // shared_ptr keeps that store alive for its caller even if set_credential_store replaces it
  // meanwhile.
  if (!slot.store) slot.store = platform::make_secret_service_store();
  return slot.store;
}

void set_credential_store(std::shared_ptr<platform::CredentialStore> store) {
  {
    auto& slot = store_slot();
    std::lock_guard lock(slot.mu);
    slot.store = std::move(store);
  }
  // Cached keys came from the previous store and would hide what the new one holds. The slot lock
  // is already released here, so the two mutexes are not held together and no lock order arises.
  std::lock_guard lock(cache().mu);
  cache().entries.clear();
}

fs::path key_folder(ApiKeyStore s, const fs::path& root) { return root / "secrets" / names(s).folder; }

std::optional<fs::path> key_file_path(ApiKeyStore s, const fs::path& root, std::string_view id) {
  if (!names_a_file(id)) return std::nullopt;
  // The suffix is appended as text, so an id with a dot keeps all of it: "a.b" becomes "a.b.key",
  // and stem() in all_stored_api_keys gives "a.b" back.
  return key_folder(s, root) / (std::string(id) + ".key");
}

std::optional<fs::path> key_marker_path(ApiKeyStore s, const fs::path& root, std::string_view id) {
  if (!names_a_file(id)) return std::nullopt;
  return key_folder(s, root) / (std::string(id) + ".keyring");
}

std::expected<std::optional<std::string>, std::string> read_api_key(ApiKeyStore s, const fs::path& root,
                                                                    std::string_view id) {
  if (const auto file = key_file_path(s, root, id); file && is_regular_file_no_follow(*file)) {
    auto content = read_small_file(*file);
    // A key file that exists but cannot be read ends the call with an error; it does not fall
    // through to the credential store. Only a missing or blank file does.
    if (!content) return std::unexpected("无法读取本地 API Key：" + content.error());
    if (!text::is_valid_utf8(*content)) return std::unexpected(std::string("无法读取本地 API Key：") + "key file is not valid UTF-8 text");
    const std::string_view trimmed = text::trim(*content);
    if (!trimmed.empty()) return std::optional<std::string>(std::string(trimmed));
  }
  if (!secret_store_uses_keyring()) return std::optional<std::string>{};
  const std::string cache_key = user_name(s, id);
  auto got = cached_secret_read(cache_key, [&] { return load_key_from_store(s, id); });
  if (!got) return std::unexpected(got.error());
  // Past this point a key was found in the store, so its marker is written again. An entry whose
  // marker was lost thereby becomes visible to has_stored_api_key; failing to write it does not
  // fail the read.
  if (!*got) return std::optional<std::string>{};
  (void)write_key_marker(s, root, id);
  return got;
}

std::vector<std::string> all_stored_api_keys(const fs::path& root) {
  std::vector<std::string> keys;
  for (const ApiKeyStore s : {ApiKeyStore::kStt, ApiKeyStore::kLlm}) {
    std::error_code ec;
    std::vector<std::string> ids;
    // The error_code forms keep iteration from throwing. A key folder that does not exist yet
    // simply yields no ids.
    for (fs::directory_iterator it(key_folder(s, root), ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.extension() == ".key" || p.extension() == ".keyring") ids.push_back(p.stem().string());
    }
    // Sorting puts equal ids side by side for unique. An id with both "x.key" and "x.keyring" is
    // thus read once.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const auto& id : ids) {
      if (auto key = read_api_key(s, root, id); key && *key) keys.push_back(std::move(**key));
    }
  }
  return keys;
}

std::expected<void, std::string> write_api_key(ApiKeyStore s, const fs::path& root, std::string_view id,
                                               const std::string& key) {
  const bool keyring = secret_store_uses_keyring();
  if (keyring) {
    const std::string user = user_name(s, id);
    if (credential_store()->write(kAppIdentifier, user, key)) {
      // The cached value is now outdated and must go, or reads would keep returning the old key.
      // The key file is removed because read_api_key prefers it over the entry just written.
      secret_cache_remove(user);
      (void)delete_key_file(s, root, id);
      return write_key_marker(s, root, id);
    }
    // A store that cannot take the key leaves it to the key file.
  }
  if (auto r = ensure_key_folder(s, root); !r) return r;
  const auto file = key_file_path(s, root, id);
  if (!file) return std::unexpected(std::string(names(s).write_failed) + "key id is not a file name");
  // The old marker and entry are touched only after the new file is in place, so a failed write
  // leaves the earlier key where it was.
  if (auto r = write_private_file(*file, key); !r) return std::unexpected(names(s).write_failed + r.error());
  (void)delete_key_marker(s, root, id);
  if (keyring) (void)delete_key_entry(s, id);
  return {};
}

bool has_stored_api_key(ApiKeyStore s, const fs::path& root, std::string_view id) {
  if (const auto file = key_file_path(s, root, id); file && is_regular_file_no_follow(*file)) return true;
  // With file storage forced, read_api_key does not consult the credential store either, so a
  // leftover marker must not count as a stored key.
  if (!secret_store_uses_keyring()) return false;
  const auto marker = key_marker_path(s, root, id);
  return marker && is_regular_file_no_follow(*marker);
}

std::expected<void, std::string> delete_key_entry(ApiKeyStore s, std::string_view id) {
  if (!secret_store_uses_keyring()) return {};
  const std::string user = user_name(s, id);
  // The cache entry is dropped only once the store confirms the removal.
  auto r = credential_store()->remove(kAppIdentifier, user);
  if (r) {
    secret_cache_remove(user);
    return {};
  }
  // A store that is not there or cannot be reached has nothing to delete.
  if (r.error().kind != platform::CredentialErrorKind::kFailed) return {};
  return std::unexpected("删除系统密钥库条目失败：" + r.error().message);
}

std::expected<void, std::string> delete_key_file(ApiKeyStore s, const fs::path& root, std::string_view id) {
  if (auto r = remove_if_present(key_file_path(s, root, id)); !r) {
    return std::unexpected(names(s).delete_failed + r.error());
  }
  return {};
}

std::expected<void, std::string> delete_key_marker(ApiKeyStore s, const fs::path& root, std::string_view id) {
  if (auto r = remove_if_present(key_marker_path(s, root, id)); !r) {
    return std::unexpected("删除密钥库标记失败：" + r.error());
  }
  return {};
}

std::expected<std::string, std::string> save_api_key(ApiKeyStore s, const fs::path& root,
                                                     const std::optional<std::string>& api_key_id,
                                                     const std::string& api_key) {
  const std::string key(text::trim(api_key));
  if (key.empty()) return std::unexpected(std::string("API Key 为空，无法保存。"));
  std::string id = resolve_api_key_id(api_key_id);
  if (auto r = write_api_key(s, root, id, key); !r) return std::unexpected(r.error());
  // Returns the id actually used, which may differ from the one passed in: saving under "sk-abc"
  // stores the key as "default".
  return id;
}

std::expected<std::optional<std::string>, std::string> read_api_key_for(ApiKeyStore s, const fs::path& root,
                                                                        const std::optional<std::string>& api_key_id) {
  return read_api_key(s, root, resolve_api_key_id(api_key_id));
}

bool has_stored_api_key_for(ApiKeyStore s, const fs::path& root, const std::optional<std::string>& api_key_id) {
  return has_stored_api_key(s, root, resolve_api_key_id(api_key_id));
}

std::expected<void, std::string> delete_api_key(ApiKeyStore s, const fs::path& root,
                                                const std::optional<std::string>& api_key_id) {
  const std::string id = resolve_delete_api_key_id(api_key_id);
  if (secret_store_uses_keyring()) (void)delete_key_entry(s, id);
  // An undeleted file is reported before the marker is touched. Removal from the credential store
  // is best effort, and its error does not stop the rest.
  if (auto r = delete_key_file(s, root, id); !r) return r;
  return delete_key_marker(s, root, id);
}

std::expected<bool, std::string> migrate_legacy_llm_api_key(const fs::path& root, const std::string& legacy_api_key_id) {
  const std::string legacy(text::trim(legacy_api_key_id));
  // A valid id still works with the normal operations, so only one that resolve_api_key_id would
  // replace needs moving.
  if (legacy.empty() || is_valid_api_key_id(legacy)) return false;
  auto key = read_llm_api_key(root, legacy);
  if (!key) return std::unexpected(key.error());
  if (!*key) return false;
  // The key is written under its new id before the old copies are deleted, so a failed write loses
  // nothing. Cleanup errors afterwards are ignored, as the move itself has succeeded.
  if (auto w = write_llm_api_key(root, kDefaultApiKeyId, **key); !w) return std::unexpected(w.error());
  if (secret_store_uses_keyring()) (void)delete_key_entry(ApiKeyStore::kLlm, legacy);
  if (delete_key_file(ApiKeyStore::kLlm, root, legacy)) (void)delete_key_marker(ApiKeyStore::kLlm, root, legacy);
  return true;
}

}  // namespace velto::keys
