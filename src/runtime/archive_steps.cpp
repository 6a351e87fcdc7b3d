/*
 * Steps for bringing a downloaded runtime archive onto disk: judging the space it needs, reading
 * the space there is, hashing the file and unpacking the zip. The public functions don't call one
 * another in a fixed sequence, so their order is up to the caller. Extraction takes each entry
 * through the same path: metadata checks, running size total, name cleaning, then a bounded copy
 * into a new descriptor. Failures come back as text, and extraction stops at the first one,
 * leaving the entries already written in the destination.
 */
#include "runtime/archive_steps.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "core/zip_code_text.h"
#include "platform/disk_space.h"
#include "runtime/runtime_host.h"

#include <openssl/evp.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

namespace velto::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kBuffer = 1u << 20;

// Reads errno, so call it right after the failing system call, before anything else can overwrite
// the value.
std::error_code last_error() { return {errno, std::system_category()}; }

// Owns one descriptor; -1 means none. Don't copy a guard, since both copies would close the same
// number.
struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// Discarding closes the archive without writing anything back, which suits the read-only open.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Mode of a file entry: the Unix bits when the archive recorded them (links
// and other kinds become plain files), masked to 0755 and always readable
// and writable by the owner; 0644 otherwise.
mode_t entry_mode(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX) {
    return 0644;
  }
  // The upper 16 bits hold the Unix mode. The mask also drops setuid and group or other write:
  // 0100444 gives 0444, then 0644 with the owner bits added; a link's 0120777 gives 0755.
  const mode_t unix_mode = static_cast<mode_t>(attributes >> 16);
  // Zero means no mode was recorded; without this case the file would end up as 0600.
  if (unix_mode == 0) return 0644;
  return (unix_mode & 0755) | 0600;
}

std::expected<void, std::string> write_all(int fd, const char* data, std::size_t len) {
  // A write may take only part of the data, so the loop moves on by what was accepted. An
  // interrupted call is repeated with nothing advanced.
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::io_error_text(last_error()));
    }
    // Without this exit, a write that makes no progress would loop forever.
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

// Copies at most `declared` bytes; an entry with more data than its header
// declares is refused rather than written past its size.
std::expected<void, std::string> copy_entry(zip_file_t* in, int out, std::uint64_t declared,
                                            std::vector<char>& buf) {
  std::uint64_t left = declared;
  while (left > 0) {
    const zip_int64_t n = zip_fread(in, buf.data(), std::min<std::uint64_t>(left, buf.size()));
    if (n < 0) return std::unexpected(std::string(zip_error_strerror(zip_file_get_error(in))));
    if (n == 0) return std::unexpected(std::string("entry ends before its declared size"));
    if (auto w = write_all(out, buf.data(), static_cast<std::size_t>(n)); !w) return w;
    left -= static_cast<std::uint64_t>(n);
  }
  // Reading on to the end lets the reader check the entry's CRC.
  char extra = 0;
  // An entry declared empty skips the loop above, so this is then its only read.
  const zip_int64_t n = zip_fread(in, &extra, 1);
  if (n < 0) return std::unexpected(std::string(zip_error_strerror(zip_file_get_error(in))));
  if (n > 0) return std::unexpected(std::string("entry holds more data than its declared size"));
  return {};
}

}  // namespace

std::optional<std::uint64_t> free_disk_bytes(const fs::path& folder) {
  std::error_code ec;
  (void)fs::status(folder, ec);
  if (!ec && fs::exists(folder, ec)) return platform::volume_free_bytes(folder);
  // Only one level up is tried. A bare relative name has no parent and the root is its own parent,
  // so both give no answer.
  if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
  return platform::volume_free_bytes(folder.parent_path());
}

std::optional<std::uint64_t> host_free_disk_bytes(const RuntimeHost& host, const fs::path& folder) {
  // A host's own function, when set, replaces the disk query entirely; its answer is not checked
  // against the real volume.
  return host.free_space ? host.free_space(folder) : free_disk_bytes(folder);
}

std::uint64_t required_install_bytes(std::uint64_t artifact_size) {
  constexpr std::uint64_t kReserve = 536'870'912;
  // Dividing the limit first keeps the product from wrapping to a small number that would pass a
  // space check. A 100 MiB artifact needs 300 + 512 = 812 MiB.
  const std::uint64_t tripled = artifact_size > kMaxU64 / 3 ? kMaxU64 : artifact_size * 3;
  return tripled > kMaxU64 - kReserve ? kMaxU64 : tripled + kReserve;
}

std::expected<std::string, std::string> sha256_file_hex(const fs::path& file) {
  FdGuard in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected("open_download_failed: " + core::io_error_text(last_error()));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("hash_read_failed: cannot start SHA-256"));
  }
  ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The file is hashed in pieces of up to 1 MiB, so memory use doesn't grow with its size.
  std::vector<char> buf(kBuffer);
  while (true) {
    const ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("hash_read_failed: " + core::io_error_text(last_error()));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  // SHA-256 yields 32 bytes, hence 64 lower-case digits; a text comparison needs the expected
  // value in lower case too.
  return text::hex_encode_lower(std::span<const std::uint8_t>(digest, len));
}

// Gives a path without a root, or none for a NUL or a ".." that climbs above the start.
// "C:\bin\..\lib/x.so" becomes lib/x.so, while "a/../../b" is refused at the second "..". The
// result can be empty, as for "/".
std::optional<fs::path> zip_entry_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view rest = name;
  // A UNC prefix (\\server\share) or a drive (C:) goes, then any root separators.
  if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    rest.remove_prefix(2);
    // Drops server and share, so "//srv/share/a/b" leaves "a/b".
    for (int part = 0; part < 2 && !rest.empty(); ++part) {
      std::size_t i = 0;
      while (i < rest.size() && !is_separator(rest[i])) ++i;
      rest.remove_prefix(i);
      if (!rest.empty()) rest.remove_prefix(1);
    }
  } else if (rest.size() >= 2 && rest[1] == ':' &&
             ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
  }
  while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t i = 0;
    while (i < rest.size() && !is_separator(rest[i])) ++i;
    const std::string_view part = rest.substr(0, i);
    rest.remove_prefix(i);
    if (!rest.empty()) rest.remove_prefix(1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  fs::path out;
  // No part holds a separator, so the result stays relative; joining an absolute path to the
  // destination would replace the destination.
  for (const auto part : parts) out /= fs::path(std::string(part));
  return out;
}

std::expected<void, std::string> extract_runtime_zip(const fs::path& archive, const fs::path& destination,
                                                     const core::CancelToken& cancel) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected("create_extract_dir_failed: " + core::io_error_text(ec));
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.c_str(), ZIP_RDONLY, &zerr));
  if (!za) return std::unexpected("open_zip_failed: " + core::zip_code_text(zerr));
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  std::uint64_t total = 0;
  std::vector<char> buf(kBuffer);
  for (zip_int64_t i = 0; i < count; ++i) {
    // Checked between entries only, so an entry being copied is finished first.
    if (cancel.cancelled()) return std::unexpected(std::string("cancelled"));
    if (static_cast<std::uint64_t>(i) >= kExtractEntryLimit) {
      return std::unexpected(std::string("local_runtime_extract_too_many_entries"));
    }
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
      return std::unexpected("read_zip_entry_failed: " + std::string(zip_strerror(za.get())));
    }
    // Runtime archives are stored or deflated; the reader could do more, the format does not.
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
      return std::unexpected("read_zip_entry_failed: " + core::zip_code_text(ZIP_ER_COMPNOTSUPP));
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
      return std::unexpected("read_zip_entry_failed: " + core::zip_code_text(ZIP_ER_ENCRNOTSUPP));
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(za.get(), index, 0));
    if (!entry) return std::unexpected("read_zip_entry_failed: " + std::string(zip_strerror(za.get())));
    // Counts declared sizes before this entry is written; since copy_entry holds each entry to its
    // declared size, the total also bounds the bytes written. The sum sticks at the maximum
    // instead of wrapping below the limit.
    total = st.size > kMaxU64 - total ? kMaxU64 : total + st.size;
    if (total > kExtractSizeLimit) return std::unexpected(std::string("local_runtime_extract_size_limit_exceeded"));
    const std::string_view name(st.name);
    const auto rel = zip_entry_relative_path(name);
    if (!rel) return std::unexpected(std::string("zip_path_traversal"));
    const fs::path target = destination / *rel;
    // Tested on the raw name, because the cleaned path has lost its trailing separator.
    if (!name.empty() && is_separator(name.back())) {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected("create_dir_failed: " + core::io_error_text(ec));
      continue;
    }
    // A file may come without a directory entry before it, so its parents are created here.
    if (target.has_parent_path()) {
      fs::create_directories(target.parent_path(), ec);
      if (ec) return std::unexpected("create_dir_failed: " + core::io_error_text(ec));
    }
    // Used twice below: open applies the umask and ignores the mode for an existing file, so
    // fchmod then sets the exact bits.
    const mode_t mode = entry_mode(za.get(), index);
    // Never through a link: only what this extraction wrote lies below the folder.
    FdGuard out{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (out.fd < 0) return std::unexpected("create_file_failed: " + core::io_error_text(last_error()));
    ::fchmod(out.fd, mode);
    if (auto c = copy_entry(entry.get(), out.fd, st.size, buf); !c) {
      return std::unexpected("extract_file_failed: " + c.error());
    }
  }
  return {};
}

}  // namespace velto::runtime
