#pragma once
// The database layout and the start-up migration that brings any earlier
// layout (or an empty file) to it. No schema version is stored: every step
// inspects the columns and indexes present and does only what is missing.
#include "core/sqlite.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core {

struct MigrationEnv {
  std::filesystem::path db_path;                  // for the backup before a legacy reset
  std::function<void(std::string_view)> log;      // desktop-log sink
};

// Column names of one of the five known tables; empty when it does not exist.
std::vector<std::string> table_columns(db::Connection& c, std::string_view table);

// Removes the segment-text index and its triggers (a sanitised copy must
// keep no trigram of the texts it overwrites); the next migration rebuilds it.
void drop_segment_text_index(db::Connection& c);

void reset_legacy_projects_schema(db::Connection& c, const MigrationEnv& env);
void reset_legacy_segments_table(db::Connection& c, const MigrationEnv& env);
void apply_base_batch(db::Connection& c);
void apply_schema_migrations(db::Connection& c, const MigrationEnv& env);
// True when migrate_database would change nothing: every table, index,
// trigger and column it makes is there, no legacy layout, no blank segment
// uid. Reads only; the caller migrates (under its lock) when false.
bool schema_is_current(db::Connection& c);
// Throws db::SqlError (or std::runtime_error) with the failing step's text.
void migrate_database(db::Connection& c, const MigrationEnv& env);

}  // namespace velto::core
