/*
 * Wraps libzip so that archives live in memory buffers. The writer collects entries over a buffer
 * source; finish() closes the archive, which is when libzip compresses them, and then reads the
 * buffer back. The reader works on the caller's bytes and returns entries by index, decompressed
 * in full. Failures of libzip come back as its error strings.
 */
#include "export/zip_memory.h"

#include <algorithm>
#include <utility>

namespace velto::exporter {

namespace {

std::string error_text(zip_error_t* e) { return zip_error_strerror(e); }

}  // namespace

// A constructor failure is kept in open_error_ with archive_ left null, and add and finish return
// it.
MemoryZipWriter::MemoryZipWriter() {
  zip_error_t err;
  zip_error_init(&err);
  source_ = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (source_ == nullptr) {
    open_error_ = error_text(&err);
    zip_error_fini(&err);
    return;
  }
  // The archive takes over one reference and drops it on close or discard; this second one keeps
  // source_ valid for finish and the destructor.
  zip_source_keep(source_);  // the bytes are read back after zip_close
  archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &err);
  if (archive_ == nullptr) open_error_ = error_text(&err);
  zip_error_fini(&err);
}

MemoryZipWriter::~MemoryZipWriter() {
  // Still set when finish was not called or zip_close failed. The contents_ buffers are destroyed
  // only after this body, so they outlive the archive that points at them.
  if (archive_ != nullptr) zip_discard(archive_);
  if (source_ != nullptr) zip_source_free(source_);
}

std::expected<void, std::string> MemoryZipWriter::add(std::string_view name, std::string data, std::int32_t method,
                                                      std::optional<DosTime> time) {
  if (archive_ == nullptr) return std::unexpected(open_error_);
  // libzip keeps a pointer to these bytes without copying them. A deque leaves its elements in
  // place as it grows; a vector would move the strings and could leave earlier entries' pointers
  // dangling.
  const std::string& stored = contents_.emplace_back(std::move(data));
  zip_source_t* s = zip_source_buffer(archive_, stored.data(), stored.size(), 0);
  if (s == nullptr) return std::unexpected(std::string(zip_strerror(archive_)));
  const std::string entry_name(name);
  // On success the archive owns `s`; on failure it is still ours to free. The overwrite flag makes
  // a repeated name replace the earlier entry.
  const zip_int64_t idx = zip_file_add(archive_, entry_name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (idx < 0) {
    zip_source_free(s);
    return std::unexpected(std::string(zip_strerror(archive_)));
  }
  const auto index = static_cast<zip_uint64_t>(idx);
  const zip_uint32_t level = method == ZIP_CM_DEFLATE ? 6 : 0;
  // Plain files readable by everyone, as an unpacked copy would be.
  constexpr zip_uint32_t kRegularFile0644 = 0100644;
  // The Unix mode sits in the upper 16 bits of the external attributes: 0100644 is 0x81A4, shifted
  // to 0x81A40000.
  if (zip_set_file_compression(archive_, index, method, level) != 0 ||
      zip_file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) != 0 ||
      (time && zip_file_set_dostime(archive_, index, time->time, time->date, 0) != 0)) {
    return std::unexpected(std::string(zip_strerror(archive_)));
  }
  return {};
}

std::expected<std::string, std::string> MemoryZipWriter::finish() {
  if (archive_ == nullptr) return std::unexpected(open_error_);
  if (zip_close(archive_) != 0) return std::unexpected(std::string(zip_strerror(archive_)));
  // A successful zip_close has freed the archive, so the destructor must not discard it. The
  // contents can go only now, since zip_close reads them. From here on add and finish return an
  // error.
  archive_ = nullptr;
  contents_.clear();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(source_, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(source_) != 0) {
    return std::unexpected(std::string(zip_error_strerror(zip_source_error(source_))));
  }
  std::string out(st.size, '\0');
  const zip_int64_t n = zip_source_read(source_, out.data(), out.size());
  zip_source_close(source_);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
    return std::unexpected(std::string(zip_error_strerror(zip_source_error(source_))));
  }
  return out;
}

std::expected<MemoryZipReader, std::string> MemoryZipReader::open(std::string_view bytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src == nullptr) {
    std::string t = error_text(&err);
    zip_error_fini(&err);
    return std::unexpected(std::move(t));
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (za == nullptr) {
    // A failed open does not take the source over, so it is freed here; after a successful one it
    // belongs to the archive.
    zip_source_free(src);
    std::string t = error_text(&err);
    zip_error_fini(&err);
    return std::unexpected(std::move(t));
  }
  zip_error_fini(&err);
  return MemoryZipReader(za);
}

// Leaves the source object null, so that only one destructor discards the archive.
MemoryZipReader::MemoryZipReader(MemoryZipReader&& o) noexcept : archive_(std::exchange(o.archive_, nullptr)) {}

MemoryZipReader::~MemoryZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t MemoryZipReader::size() const {
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// The initial reservation is capped at 64 MiB: an entry declaring 1 GiB reserves 67108864 bytes,
// and the string grows further only as data arrives.
std::expected<ZipEntryData, MemoryZipReader::EntryError> MemoryZipReader::read(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // The raw flag returns the name's bytes as stored, without converting their encoding.
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0) {
    return std::unexpected(EntryError{true, zip_strerror(archive_)});
  }
  zip_file_t* f = zip_fopen_index(archive_, index, 0);
  if (f == nullptr) return std::unexpected(EntryError{true, zip_strerror(archive_)});
  ZipEntryData e;
  e.name = st.name;
  e.method = static_cast<std::int32_t>(st.comp_method);
  // The declared size is a hint only; the read runs to the end, and libzip
  // checks the CRC there.
  e.data.reserve((st.valid & ZIP_STAT_SIZE) != 0 ? std::min<zip_uint64_t>(st.size, zip_uint64_t{64} << 20) : 0);
  char buf[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      // The message belongs to `f`, so it is copied before the close.
      std::string t = zip_file_strerror(f);
      zip_fclose(f);
      return std::unexpected(EntryError{false, std::move(t)});
    }
    if (n == 0) break;
    e.data.append(buf, static_cast<std::size_t>(n));
  }
  zip_fclose(f);
  return e;
}

}  // namespace velto::exporter
