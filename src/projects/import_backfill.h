#pragma once
// Once per start: rows of `files` that lack a content hash or a size get them
// from what is still reachable, so the duplicate check can find them.
#include "core/app_state.h"
#include "core/sqlite.h"

#include <expected>
#include <string>

namespace velto::projects {

// Completes every due row ("import_content_sha256 IS NULL OR
// import_source_size IS NULL"): from the recorded source file, else a text
// file's segments, else the stored recording (through the media read guard).
// Each update commits by itself; the first database failure ends the pass.
std::expected<void, std::string> backfill_import_provenance(const core::AppState& state, db::Connection& c);

// Whether any row is due: the start-up thread runs only then.
bool import_provenance_backfill_due(db::Connection& c);

// The start-up thread body: one pooled connection for the whole pass;
// failures go to standard error only.
void import_provenance_backfill_thread(const core::AppState& state);

}  // namespace velto::projects
