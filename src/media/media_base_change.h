#pragma once
// Changing the media base folder. Moving recordings to the new folder is a
// separate step (the relocation); without it a change is allowed only while
// the library holds no recordings.
#include "core/app_state.h"
#include "core/asset_scope.h"
#include "media/media_payloads.h"

#include <expected>
#include <optional>
#include <string>

namespace velto::media {

// Rows of `files` with a stored audio path that is not blank, and their
// distinct projects.
std::expected<MediaBaseManagedSummary, std::string> get_media_base_managed_summary(const core::AppState& state);

// A missing or blank path restores the default (the data root); another path
// must name an existing folder. Refused with "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。"
// while recordings exist. On success the preference is stored, the relocation
// preference cleared, and the new folder allowed in `scope` when one is given.
std::expected<MediaBaseDirInfo, std::string> set_media_base_dir_pref(const core::AppState& state,
                                                                    const std::optional<std::string>& path,
                                                                    core::AssetScope* scope);

}  // namespace velto::media
