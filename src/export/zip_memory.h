#pragma once
// ZIP archives built and read in memory through libzip, for the Word
// package: the body is packed into a buffer and streamed to its file; the
// settings pass reads that package back entry by entry and packs it anew.
#include <zip.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::exporter {

// MS-DOS date and time words of an entry (1980-01-01 00:00:00 is {0, 0x21}).
struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0x21;
};

class MemoryZipWriter {
 public:
  MemoryZipWriter();
  ~MemoryZipWriter();
  MemoryZipWriter(const MemoryZipWriter&) = delete;
  MemoryZipWriter& operator=(const MemoryZipWriter&) = delete;

  // Error texts come from libzip. `method` is ZIP_CM_STORE or ZIP_CM_DEFLATE
  // (deflated at level 6); without a time the entry gets the current one.
  std::expected<void, std::string> add(std::string_view name, std::string data, std::int32_t method,
                                       std::optional<DosTime> time = std::nullopt);
  // Writes the central directory and gives the archive's bytes.
  std::expected<std::string, std::string> finish();

 private:
  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
  std::string open_error_;
  std::deque<std::string> contents_;  // libzip reads them at finish
};

struct ZipEntryData {
  std::string name;
  std::int32_t method = ZIP_CM_STORE;
  std::string data;
};

class MemoryZipReader {
 public:
  // Opens the archive held in `bytes` (which must outlive the reader).
  static std::expected<MemoryZipReader, std::string> open(std::string_view bytes);
  MemoryZipReader(MemoryZipReader&&) noexcept;
  ~MemoryZipReader();

  std::uint64_t size() const;
  // Errors: "open" failures come from libzip, reads as libzip's text too;
  // the flag tells an entry that could not be opened from a failed read.
  struct EntryError {
    bool opening;
    std::string text;
  };
  std::expected<ZipEntryData, EntryError> read(std::uint64_t index) const;

 private:
  explicit MemoryZipReader(zip_t* za) : archive_(za) {}
  zip_t* archive_ = nullptr;
};

}  // namespace velto::exporter
