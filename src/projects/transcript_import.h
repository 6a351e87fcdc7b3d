#pragma once
// A transcript file brought into a project: attached to the recording whose
// name matches its stem, to a file the user picked, or kept as a new text
// file. Attaching replaces the file's segments in one transaction; segments
// it replaces stay restorable from the edit log.
#include "core/app_state.h"
#include "projects/payloads.h"

#include <expected>
#include <optional>
#include <string>

namespace velto::projects {

// Reads, parses and writes one transcript into one existing file of the
// project; answers the file's summary afterwards.
std::expected<FileSummary, std::string> import_transcript_into_file(const core::AppState& state,
                                                                   const std::string& file_id,
                                                                   const std::string& source,
                                                                   const std::string& project_id);

// The command body: with a target, attach there; without, attach to the one
// recording named like the stem, create a text file when none is, or ask
// ("need_target") when several are, writing nothing.
std::expected<TranscriptImportOutcome, std::string> import_transcript_resolve_target(
    const core::AppState& state, const std::string& project_id, const std::string& source,
    const std::optional<std::string>& target_file_id);

}  // namespace velto::projects
