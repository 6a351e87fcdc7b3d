#pragma once
// Writing a bundle ZIP: every entry deflated at level 6 with the fixed time
// 1980-01-01 00:00 and mode 0644, streamed from its source file when the
// archive is finished, so recordings are never held in memory. ZIP64 records
// appear only where sizes, offsets or the entry count need them. The archive
// is written under a unique temporary name beside the target and moved into
// place only when that target still does not exist.
#include "projects/project_error.h"

#include <deque>
#include <expected>
#include <filesystem>
#include <string>

struct zip;

namespace velto::bundles {

using projects::ProjectError;

// The target with its extension replaced by "zip.part" (x.zip, x and x.bak
// all give x.zip.part); the temporary archive adds a unique suffix to it.
std::filesystem::path bundle_part_path(const std::filesystem::path& target);

class BundleZipWriter {
 public:
  // Creates the temporary archive; bundle_create on failure.
  static std::expected<BundleZipWriter, ProjectError> create(const std::filesystem::path& target);
  BundleZipWriter(BundleZipWriter&& o) noexcept;
  BundleZipWriter& operator=(BundleZipWriter&&) = delete;
  // Discards the archive and deletes the temporary file unless committed.
  ~BundleZipWriter();

  // The entry is read from `source` when the archive is finished. bundle_finish on failure.
  std::expected<void, ProjectError> add_file(const std::string& name, const std::filesystem::path& source);
  std::expected<void, ProjectError> add_bytes(const std::string& name, std::string data);
  // Writes the archive (every entry and the central directory); bundle_finish.
  std::expected<void, ProjectError> finish();
  // Moves the finished archive onto the target: target_file_exists when a
  // file appeared there meanwhile, bundle_save for other failures.
  std::expected<void, ProjectError> commit();

  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  BundleZipWriter() = default;
  std::expected<void, ProjectError> set_entry_options(long long index);

  struct ::zip* za_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool finished_ = false;
  bool committed_ = false;
  std::deque<std::string> buffers_;  // read by libzip when the archive is finished
};

}  // namespace velto::bundles
