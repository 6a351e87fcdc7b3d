/*
 * Builds a ZIP in a temporary file beside its target and moves it into place when complete. The
 * calls go create, then add_file and add_bytes, then finish, then commit. Adding only registers an
 * entry; libzip reads and compresses the data in finish. Until commit succeeds the writer owns the
 * temporary file and its destructor deletes it, so giving up at any stage leaves no partial
 * bundle.
 */
#include "bundles/bundle_writer.h"

#include "core/fs_util.h"
#include "core/zip_code_text.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace velto::bundles {

namespace fs = std::filesystem;
using projects::ProjectErrorKind;

namespace {

constexpr zip_uint32_t kDeflateLevel = 6;
// DOS dates pack years since 1980, month and day as year<<9 | month<<5 | day: 0<<9 | 1<<5 | 1 =
// 0x21.
constexpr zip_uint16_t kDosDate1980 = 0x21;  // 1980-01-01
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint32_t kRegularFile0644 = 0100644;

ProjectError finish_error(zip_t* za) { return ProjectError(ProjectErrorKind::BundleFinish, {zip_strerror(za)}); }

std::string sys_text(int err) { return core::io_error_text(std::error_code(err, std::system_category())); }

}  // namespace

// Only the last extension is replaced: "talk.zip" and "talk" both give "talk.zip.part", and
// "a.b.zip" gives "a.b.zip.part". A leading dot is not an extension, so ".zip" becomes
// ".zip.zip.part". Staying in the target's folder lets commit use a plain rename.
fs::path bundle_part_path(const fs::path& target) {
  const std::string name = target.filename().string();
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return target.parent_path() / (stem + ".zip.part");
}

std::expected<BundleZipWriter, ProjectError> BundleZipWriter::create(const fs::path& target) {
  BundleZipWriter w;
  w.target_ = target;
  std::string tmpl = bundle_part_path(target).string() + ".XXXXXX";
  // mkstemp writes the chosen name into tmpl. Once temp_ has it, every later return removes the
  // file through w's destructor.
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(ProjectError(ProjectErrorKind::BundleCreate, {sys_text(errno)}));
  w.temp_ = tmpl;
  // The finished archive keeps this file's mode; a bundle is an ordinary file.
  const bool chmod_ok = ::fchmod(fd, 0644) == 0;
  // Saved now because close may change errno.
  const int chmod_errno = errno;
  ::close(fd);
  if (!chmod_ok) return std::unexpected(ProjectError(ProjectErrorKind::BundleCreate, {sys_text(chmod_errno)}));
  int code = 0;
  // ZIP_TRUNCATE makes libzip ignore what the file holds; the empty file from mkstemp is no
  // archive to read.
  w.za_ = zip_open(w.temp_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (w.za_ == nullptr) {
    return std::unexpected(ProjectError(ProjectErrorKind::BundleCreate, {core::zip_code_text(code)}));
  }
  return w;
}

BundleZipWriter::BundleZipWriter(BundleZipWriter&& o) noexcept
    : za_(std::exchange(o.za_, nullptr)),
      target_(std::move(o.target_)),
      temp_(std::exchange(o.temp_, {})),
      finished_(o.finished_),
      committed_(o.committed_),
      buffers_(std::move(o.buffers_)) {}

BundleZipWriter::~BundleZipWriter() {
  if (za_ != nullptr) zip_discard(za_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::expected<void, ProjectError> BundleZipWriter::set_entry_options(long long index) {
  const auto i = static_cast<zip_uint64_t>(index);
  // A fixed timestamp and mode keep the source file's own out of the bundle. The Unix mode sits in
  // the upper 16 bits of the attributes, so 0100644 (0x81A4) becomes 0x81A40000.
  if (zip_set_file_compression(za_, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_dostime(za_, i, kDosTimeMidnight, kDosDate1980, 0) != 0 ||
      zip_file_set_external_attributes(za_, i, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) != 0) {
    return std::unexpected(finish_error(za_));
  }
  return {};
}

std::expected<void, ProjectError> BundleZipWriter::add_file(const std::string& name, const fs::path& source) {
  // The file is read in finish, so it must stay in place and unchanged until then.
  zip_source_t* src = zip_source_file(za_, source.c_str(), 0, -1);
  if (src == nullptr) return std::unexpected(finish_error(za_));
  const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    // The archive takes over the source only when the add succeeds. It fails for a name already
    // present, as no overwrite flag is given.
    zip_source_free(src);
    return std::unexpected(finish_error(za_));
  }
  return set_entry_options(idx);
}

std::expected<void, ProjectError> BundleZipWriter::add_bytes(const std::string& name, std::string data) {
  // libzip neither copies nor frees this buffer, so the bytes are kept here until finish has
  // written them.
  const std::string& kept = buffers_.emplace_back(std::move(data));
  zip_source_t* src = zip_source_buffer(za_, kept.data(), kept.size(), 0);
  if (src == nullptr) return std::unexpected(finish_error(za_));
  const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return std::unexpected(finish_error(za_));
  }
  return set_entry_options(idx);
}

std::expected<void, ProjectError> BundleZipWriter::finish() {
  if (zip_close(za_) != 0) {
    ProjectError e = finish_error(za_);
    // A failed zip_close leaves the archive open. The error text is taken first because it belongs
    // to the handle, and za_ is cleared so that the destructor does not discard it again.
    zip_discard(za_);
    za_ = nullptr;
    return std::unexpected(std::move(e));
  }
  za_ = nullptr;
  buffers_.clear();
  finished_ = true;
  return {};
}

std::expected<void, ProjectError> BundleZipWriter::commit() {
  if (!finished_) return std::unexpected(ProjectError(ProjectErrorKind::BundleSave, {"archive not finished"}));
  const std::error_code ec = core::rename_no_replace(temp_, target_);
  // An existing target is left untouched and gets its own error; the temporary file remains until
  // the writer is destroyed.
  if (ec == std::errc::file_exists) return std::unexpected(ProjectError::target_file_exists());
  if (ec) return std::unexpected(ProjectError(ProjectErrorKind::BundleSave, {core::io_error_text(ec)}));
  committed_ = true;
  return {};
}

}  // namespace velto::bundles
