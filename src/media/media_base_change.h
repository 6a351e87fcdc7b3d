#pragma once
// Changing the media base folder. With recordings in the library a change
// must move them (the relocation) and is refused without that permission or
// while a local transcription runs; without recordings only the preference
// changes.
#include "core/app_state.h"
#include "core/asset_scope.h"
#include "media/media_payloads.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace velto::media {

// Rows of `files` with a stored audio path that is not blank, and their
// distinct projects.
std::expected<MediaBaseManagedSummary, std::string> get_media_base_managed_summary(const core::AppState& state);

// What a change needs of the layers above: the count of local
// transcription requests in flight, the release of the loaded player (absent
// when playback is not registered), and the page's asset scope.
struct MediaChangeHooks {
  std::function<std::uint32_t()> transcriptions_in_flight;
  std::function<void()> release_playback;
  core::AssetScope* scope = nullptr;
};

// A missing or blank path restores the default (the data root); another must
// name an existing folder. With recordings: refused with
// "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。" unless `relocate`, with
// "正在转写，请结束后再搬迁媒体库。" while a transcription runs, and for a target
// nested with the current base; then the player is released and the tree
// moved. On success <new base>/projects joins the asset scope.
std::expected<MediaBaseDirInfo, std::string> apply_media_base_change(const core::AppState& state,
                                                                    const std::optional<std::string>& path,
                                                                    bool relocate, const MediaChangeHooks& hooks);

// The change without permission to relocate.
std::expected<MediaBaseDirInfo, std::string> set_media_base_dir_pref(const core::AppState& state,
                                                                    const std::optional<std::string>& path,
                                                                    core::AssetScope* scope);

}  // namespace velto::media
