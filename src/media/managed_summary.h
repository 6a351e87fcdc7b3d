#pragma once
// How many recordings the library manages: whether a change of the media
// base folder has recordings to move.
#include "core/app_state.h"
#include "media/media_payloads.h"

#include <expected>
#include <string>

namespace velto::media {

// Files whose audio_path is set and not blank, and their distinct projects.
std::expected<MediaBaseManagedSummary, std::string> get_media_base_managed_summary(const core::AppState& state);

}  // namespace velto::media
