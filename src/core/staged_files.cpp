/*
 * Keeps a process-wide table from a file's path to its SHA-256 and the identity it had when
 * registered, guarded by one mutex. Lookups take a fresh identity from the file system and answer
 * the hash only when it equals the stored one. Taking a file makes the same check, then renames it
 * and drops its entry, all under the lock.
 */
#include "core/staged_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace velto::core {

namespace fs = std::filesystem;

namespace {

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct Entry {
  Identity id;
  std::string sha256;
};

// Uses lstat, so a symbolic link is judged as itself and refused; a missing file, a directory or a
// file with a second hard link gives nothing too.
std::optional<Identity> identity_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Purely lexical: "a/../b" and "b" share a key, but links in the path are not resolved.
std::string key_of(const fs::path& p) {
  std::error_code ec;
  const fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal().string();
}

std::mutex g_mu;
std::map<std::string, Entry>& entries() {
  static std::map<std::string, Entry> m;
  return m;
}

}  // namespace

void register_staged_file(const fs::path& path, std::string sha256_hex) {
  auto id = identity_of(path);
  if (!id) return;
  std::lock_guard lock(g_mu);
  // Registering a path again replaces its earlier hash and identity.
  entries()[key_of(path)] = Entry{*id, std::move(sha256_hex)};
}

void forget_staged_file(const fs::path& path) {
  std::lock_guard lock(g_mu);
  entries().erase(key_of(path));
}

std::optional<std::string> staged_file_sha256(const fs::path& path) {
  const auto id = identity_of(path);
  if (!id) return std::nullopt;
  std::lock_guard lock(g_mu);
  auto it = entries().find(key_of(path));
  if (it == entries().end() || !(it->second.id == *id)) return std::nullopt;
  return it->second.sha256;
}

std::optional<std::string> take_staged_file(const fs::path& source, const fs::path& dest) {
  std::lock_guard lock(g_mu);
  auto it = entries().find(key_of(source));
  if (it == entries().end()) return std::nullopt;
  const auto id = identity_of(source);
  if (!id || !(it->second.id == *id)) {
    // The file changed or vanished, so the stale entry goes; a failed rename below keeps its entry
    // instead.
    entries().erase(it);
    return std::nullopt;
  }
  // No replacing: the destination is new by contract, and a file there stays.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) return std::nullopt;
  // The hash must leave the entry before erase destroys it.
  std::string sha = std::move(it->second.sha256);
  entries().erase(it);
  return sha;
}

}  // namespace velto::core
