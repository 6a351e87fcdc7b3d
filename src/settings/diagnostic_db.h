#pragma once
// The sanitised copy of the database that a diagnostics bundle may carry:
// structure, counts and edit history without transcripts, names, notes,
// paths or learned corrections.
#include <expected>
#include <filesystem>
#include <string>

namespace velto::settings {

// The copy lives alone in a fresh 0700 folder of its own; removing the
// folder removes everything the copy left (also a stray -wal or -shm).
struct SanitizedDbCopy {
  std::filesystem::path folder;
  std::filesystem::path file;  // velto-diagnostic-sanitized-<uuid>.sqlite3
};

// Snapshots the live database through SQLite (committed rows still in its
// write-ahead log included, freed pages left behind), then redacts the copy
// and rebuilds it so no old text survives in free space. The live database
// is only read. On failure nothing is left behind and the text says why:
// "copy db for sanitize: ..." when the snapshot fails, else the database's
// error text.
std::expected<SanitizedDbCopy, std::string> sanitize_diagnostic_db_copy(const std::filesystem::path& live_db);

// Removes the copy's folder; failures are ignored.
void remove_sanitized_copy(const SanitizedDbCopy& copy);

}  // namespace velto::settings
