/*
 * Opens a ZIP through libzip, indexes its entry names and reads entries in chunks, with the errors
 * carried back in std::expected. Both openers end in open_archive, which fills a BundleArchive;
 * that object owns the libzip handle and discards it on destruction. EntryReading does the
 * reading: declared_size settles from the directory alone whether an entry may be read, then read
 * pushes its bytes into a sink. The memory reader and the file copier differ only in their cap and
 * sink. An archive must outlive the calls that read from it.
 */
#include "bundles/bundle_archive.h"

#include "core/fs_util.h"
#include "core/json_parse.h"
#include "core/json_struct.h"
#include "core/sha256.h"
#include "core/zip_code_text.h"

#include <fmt/format.h>
#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velto::bundles {

namespace fs = std::filesystem;
using projects::ProjectErrorKind;

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::uint64_t kInitialBufferBytes = 65536;

// Both separators count, so "audio/" and "audio\" are folders while the empty name is not; the
// emptiness test also keeps back() from being called on an empty view.
bool is_folder_entry(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Any ".." is refused, not just a whole path component, so "audio/take..1.wav" fails as "../x"
// does.
bool is_unsafe_entry_name(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return true;
  return !name.empty() && (name.front() == '/' || name.front() == '\\');
}

std::string sys_text(int err) { return core::io_error_text(std::error_code(err, std::system_category())); }

}  // namespace

ProjectError bundle_error(ProjectErrorKind kind, std::vector<std::string> fields) {
  return ProjectError(kind, std::move(fields));
}

ProjectError json_parse_error(std::string_view entry, std::string_view text) {
  return bundle_error(ProjectErrorKind::BundleJsonParse, {std::string(entry), std::string(text)});
}

// The handle is exchanged for null so that just one of the two objects discards it. A moved-from
// archive keeps its count but has no handle, and must not be read.
BundleArchive::BundleArchive(BundleArchive&& o) noexcept
    : za_(std::exchange(o.za_, nullptr)), count_(o.count_),
      declared_total_(o.declared_total_),
      index_(std::move(o.index_)) {}

BundleArchive& BundleArchive::operator=(BundleArchive&& o) noexcept {
  // Without this test a self-move would discard the handle and then keep the dangling pointer.
  if (this != &o) {
    if (za_ != nullptr) zip_discard(za_);
    za_ = std::exchange(o.za_, nullptr);
    count_ = o.count_;
    declared_total_ = o.declared_total_;
    index_ = std::move(o.index_);
  }
  return *this;
}

// The archive is only read, so zip_discard fits: it frees the handle without trying to write
// anything back.
BundleArchive::~BundleArchive() {
  if (za_ != nullptr) zip_discard(za_);
}

// The comparison is byte for byte, with no folding of case or separators. Folder entries are in
// the index too, so "audio/" can be found if stored.
bool BundleArchive::has_entry(std::string_view name) const { return index_.contains(std::string(name)); }

// With scan false the loop still builds the name index, but skips the name and size checks and
// leaves the total at 0.
std::expected<BundleArchive, ProjectError> open_archive(const fs::path& path, bool scan) {
  // The file itself first, so an unreadable path reports the system's
  // reason; only a regular file is read (a FIFO would block, a device never end).
  auto fd = core::open_regular_file(path);
  if (!fd) return std::unexpected(bundle_error(ProjectErrorKind::BundleOpen, {core::io_error_text(fd.error())}));
  std::FILE* file = ::fdopen(fd->get(), "rb");
  if (file == nullptr) return std::unexpected(bundle_error(ProjectErrorKind::BundleOpen, {sys_text(errno)}));
  // The FILE now owns the descriptor; keeping it in fd as well would close it twice.
  fd->release();

  zip_error_t err;
  zip_error_init(&err);
  // On success the source takes over the FILE, so fclose is called only when no source was made.
  zip_source_t* src = zip_source_filep_create(file, 0, -1, &err);
  if (src == nullptr) std::fclose(file);
  zip_t* za = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_RDONLY, &err);
  if (za == nullptr) {
    // The text belongs to err and has to be copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    // A failed zip_open_from_source leaves the source with the caller; freeing it also closes the
    // FILE.
    if (src != nullptr) zip_source_free(src);
    return std::unexpected(bundle_error(ProjectErrorKind::BundleRead, {std::move(text)}));
  }
  zip_error_fini(&err);

  BundleArchive archive;
  // Handed over before the loop so that every early return below discards the handle through the
  // destructor.
  archive.za_ = za;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  archive.count_ = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  archive.index_.reserve(archive.count_);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < archive.count_; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      return std::unexpected(bundle_error(ProjectErrorKind::BundleZipEntry, {zip_strerror(za)}));
    }
    const std::string name = st.name;
    // try_emplace keeps the first index when a name is repeated, so lookups reach the first such
    // entry, while each duplicate still adds to the total below.
    archive.index_.try_emplace(name, i);
    if (!scan || is_folder_entry(name)) continue;
    if (is_unsafe_entry_name(name)) return std::unexpected(bundle_error(ProjectErrorKind::BundleUnsafeZipPath));
    // An entry with no known size counts as the largest possible one, which puts the total over
    // the cap.
    const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : std::numeric_limits<std::uint64_t>::max();
    // The sum saturates instead of wrapping. With total 5 and size 2^64-1, plain addition would
    // give 4 and pass the cap; here the result is 2^64-1 and the bundle is refused.
    total = size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + size;
    if (total > kBundleMaxUncompressedBytes) {
      return std::unexpected(ProjectError::bundle_uncompressed_too_large(kBundleMaxUncompressedBytes));
    }
  }
  archive.declared_total_ = total;
  return archive;
}

std::expected<BundleArchive, ProjectError> open_bundle_archive(const fs::path& path) { return open_archive(path, true); }

std::expected<BundleArchive, ProjectError> open_bundle_archive_unchecked(const fs::path& path) {
  return open_archive(path, false);
}

// Reads one entry chunk by chunk into a sink; the sink's false ends the read
// (its own error is the sink's to keep).
struct EntryReading {
  using Sink = std::function<bool(const char*, std::size_t)>;

  // The checks run in the order missing, too large, compression method, encryption, so an entry
  // failing several reports the first. On success index holds the entry's position for
  // zip_fopen_index.
  static std::expected<std::uint64_t, ProjectError> declared_size(const BundleArchive& a, std::string_view name,
                                                                   std::uint64_t cap, std::uint64_t& index) {
    const auto it = a.index_.find(std::string(name));
    if (it == a.index_.end()) {
      return std::unexpected(
          bundle_error(ProjectErrorKind::BundleMissingEntry, {std::string(name), core::zip_code_text(ZIP_ER_NOENT)}));
    }
    index = it->second;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(a.za_, index, ZIP_FL_ENC_RAW, &st) != 0) {
      return std::unexpected(
          bundle_error(ProjectErrorKind::BundleMissingEntry, {std::string(name), zip_strerror(a.za_)}));
    }
    // The cap is inclusive: an entry of exactly cap bytes is accepted.
    if (st.size > cap) return std::unexpected(ProjectError::bundle_entry_too_large(std::string(name), cap));
    // libzip can be built with further codecs, so the method is tested here instead of relying on
    // the open to fail.
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
      return std::unexpected(bundle_error(ProjectErrorKind::BundleReadEntry,
                                          {std::string(name), core::zip_code_text(ZIP_ER_COMPNOTSUPP)}));
    }
    if (st.encryption_method != ZIP_EM_NONE) {
      return std::unexpected(bundle_error(ProjectErrorKind::BundleReadEntry,
                                          {std::string(name), core::zip_code_text(ZIP_ER_ENCRNOTSUPP)}));
    }
    return st.size;
  }

  // A sink that returns false yields success here, with the size and close checks skipped, so a
  // sink that can fail must record its failure for its caller to look at. on_size may be empty;
  // otherwise it runs once, before the first byte.
  static std::expected<void, ProjectError> read(const BundleArchive& a, std::string_view name, std::uint64_t cap,
                                                const std::function<void(std::uint64_t)>& on_size, const Sink& sink) {
    std::uint64_t index = 0;
    auto size = declared_size(a, name, cap, index);
    if (!size) return std::unexpected(size.error());
    if (on_size) on_size(*size);
    const auto read_error = [&](std::string text) {
      return bundle_error(ProjectErrorKind::BundleReadEntry, {std::string(name), std::move(text)});
    };
    zip_file_t* zf = zip_fopen_index(a.za_, index, 0);
    if (zf == nullptr) {
      return std::unexpected(
          bundle_error(ProjectErrorKind::BundleMissingEntry, {std::string(name), zip_strerror(a.za_)}));
    }
    // Closes the entry on each early return from the loop.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zf, zip_fclose);
    std::vector<char> buf(kChunkBytes);
    std::uint64_t total = 0;
    while (true) {
      const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
      if (n < 0) return std::unexpected(read_error(zip_file_strerror(zf)));
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      // Never hand on a byte past the declared size: a bundle may lie about it.
      if (total > *size) return std::unexpected(read_error("entry is larger than its declared size"));
      if (!sink(buf.data(), static_cast<std::size_t>(n))) return {};
    }
    // Reached only at the end of the data. With 100 bytes declared, 80 read end in this error,
    // while a chunk bringing the total to 120 is already refused above, before the sink sees it.
    if (total != *size) return std::unexpected(read_error("entry is shorter than its declared size"));
    // The guard would drop the result of zip_fclose, so it gives up the handle first and the code
    // is checked here.
    const int closed = zip_fclose(file.release());
    if (closed != 0) return std::unexpected(read_error(core::zip_code_text(closed)));
    return {};
  }
};

std::expected<std::string, ProjectError> read_bundle_entry(const BundleArchive& archive, std::string_view name) {
  std::string out;
  auto r = EntryReading::read(
      archive, name, kBundleMaxJsonEntryBytes,
      [&out](std::uint64_t size) { out.reserve(static_cast<std::size_t>(std::min(size, kInitialBufferBytes))); },
      [&out](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
      });
  if (!r) return std::unexpected(r.error());
  // Checked on the raw text, before a caller spends memory on parsing it.
  if (core::json_value_count_bound(out) > kBundleMaxJsonValues) {
    return std::unexpected(json_parse_error(name, fmt::format("JSON 值超过 {} 个的上限", kBundleMaxJsonValues)));
  }
  return out;
}

// Uses the 10 GiB copy cap, not the smaller JSON one, so a size returned here does not promise
// that read_bundle_entry accepts the entry.
std::expected<std::uint64_t, ProjectError> bundle_entry_size(const BundleArchive& archive, std::string_view name) {
  std::uint64_t index = 0;
  return EntryReading::declared_size(archive, name, kBundleMaxUncompressedBytes, index);
}

std::expected<void, EntryCopyError> copy_bundle_entry_to_file(const BundleArchive& archive, std::string_view name,
                                                              const fs::path& target, std::string* sha256_hex) {
  // Refuse too large or unreadable entries before a file appears.
  std::uint64_t index = 0;
  if (auto size = EntryReading::declared_size(archive, name, kBundleMaxUncompressedBytes, index); !size) {
    return std::unexpected(EntryCopyError{size.error(), false, {}});
  }
  // O_EXCL makes an existing target fail here, ahead of the unlink below, so a file that was
  // already there is never removed.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::string text = sys_text(errno);
    return std::unexpected(EntryCopyError{bundle_error(ProjectErrorKind::BundleWriteAudio, {text}), true, text});
  }
  // Tells a sink stopped by a failed write, which read reports as success, from a finished copy.
  int write_errno = 0;
  std::optional<core::Sha256> hash;
  if (sha256_hex != nullptr) hash.emplace();
  auto r = EntryReading::read(archive, name, kBundleMaxUncompressedBytes, {},
                              [&](const char* p, std::size_t n) {
                                // Hashed before the write loop, which moves p and n.
                                if (hash) hash->update(p, n);
                                // write may take less than asked: if 100000 of 262144 bytes go
                                // out, the loop goes on with the remaining 162144. An interrupted
                                // call is simply repeated.
                                while (n > 0) {
                                  const ssize_t w = ::write(fd, p, n);
                                  if (w < 0) {
                                    if (errno == EINTR) continue;
                                    write_errno = errno;
                                    return false;
                                  }
                                  p += w;
                                  n -= static_cast<std::size_t>(w);
                                }
                                return true;
                              });
  // close comes first in the condition so that it runs in every case. It can report a write error
  // of its own, which counts only if nothing failed earlier.
  if (::close(fd) != 0 && write_errno == 0 && r) write_errno = errno;
  if (!r || write_errno != 0) {
    ::unlink(target.c_str());
    if (!r) return std::unexpected(EntryCopyError{r.error(), false, {}});
    std::string text = sys_text(write_errno);
    return std::unexpected(EntryCopyError{bundle_error(ProjectErrorKind::BundleWriteAudio, {text}), true, text});
  }
  if (hash) *sha256_hex = hash->hex();
  return {};
}

// Opened unchecked, so the kind can be told even for a bundle that the entry scan would refuse.
std::expected<std::string, ProjectError> read_bundle_kind(const fs::path& path) {
  auto archive = open_bundle_archive_unchecked(path);
  if (!archive) return std::unexpected(archive.error());
  auto text = read_bundle_entry(*archive, "manifest.json");
  if (!text) return std::unexpected(text.error());
  OJson doc;
  try {
    doc = core::jr::parse_document(*text);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(json_parse_error("manifest.json", e.what()));
  }
  // A repeated member counts with its last value, as a plain JSON reader takes it.
  const OJson* kind = nullptr;
  if (doc.is_object()) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      if (it.key() == "kind") kind = &it.value();
    }
  }
  // A missing, non-string or empty kind gives the same error. In {"kind":"a","kind":5} the last
  // value, 5, decides, so it is refused too.
  if (kind == nullptr || !kind->is_string() || kind->get_ref<const std::string&>().empty()) {
    return std::unexpected(bundle_error(ProjectErrorKind::BundleUnsupportedKind));
  }
  return kind->get<std::string>();
}

}  // namespace velto::bundles
