#pragma once
// A project import in flight leaves a note in the data root, so that a
// crash at any point (kill -9 included) is settled at the next start-up:
// the new project's folder is removed when its project row never
// committed, and the files of library entries the import overwrote (left in
// place until the commit) are removed only once their rows are gone. No
// file of a committed row is ever moved or removed before the commit.
//
// A note is a lock file held (flock) while its import runs, so a start-up
// in another process never settles an import still running, plus the list
// of files to remove, written and synced before the commit.
#include "core/app_state.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::bundles {

// A file that an overwriting import removes once it has committed: the
// recording or peaks of the library file row `file_id` it replaced.
struct PendingRemoval {
  std::string file_id;
  std::filesystem::path path;
};

class ImportJournal {
 public:
  // The note of the import that fills `<media base>/projects/<project_id>`.
  static std::expected<ImportJournal, std::string> begin(const core::AppState& state, const std::string& project_id);
  ImportJournal(ImportJournal&& o) noexcept;
  ImportJournal& operator=(ImportJournal&&) = delete;
  ImportJournal(const ImportJournal&) = delete;
  ImportJournal& operator=(const ImportJournal&) = delete;
  // Drops the note (the import has settled itself, either way).
  ~ImportJournal();

  // Written and synced before the commit.
  std::expected<void, std::string> record_removals(const std::vector<PendingRemoval>& removals);

 private:
  ImportJournal(std::filesystem::path lock, std::filesystem::path removals, int fd)
      : lock_(std::move(lock)), removals_(std::move(removals)), fd_(fd) {}
  std::filesystem::path lock_;
  std::filesystem::path removals_;
  int fd_ = -1;
};

// Removes what the committed removals list, and an empty recording folder
// they leave behind.
void remove_pending_files(const std::vector<PendingRemoval>& removals);

// Settles every note left by an import that is no longer running (start-up).
void settle_import_journals(const core::AppState& state);

}  // namespace velto::bundles
