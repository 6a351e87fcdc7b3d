#pragma once
// The seed marker: .velto-bundled-seed.json in the models root records
// which model pack was last imported and when. A request whose pack
// matches it, with every model still complete in the cache, copies nothing.
#include "asr/model_pack.h"
#include "core/json_struct.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::asr {

inline constexpr std::string_view kSeedMarkerName = ".velto-bundled-seed.json";

struct SeedMarker {
  std::uint32_t pack_version = 0;
  std::string bundle_id;
  std::optional<std::string> velto_version;
  std::string seeded_at;
};
constexpr auto json_struct(core::jr::Tag<SeedMarker>) {
  using S = SeedMarker;
  namespace jr = core::jr;
  return jr::describe<S>("SeedMarker", jr::UnknownKeys::kIgnore, jr::required<&S::pack_version>("pack_version"),
                         jr::required<&S::bundle_id>("bundle_id"),
                         jr::with_default<&S::velto_version>("velto_version"),
                         jr::required<&S::seeded_at>("seeded_at"));
}

// RFC 3339 in UTC with the fewest of 0, 3, 6 or 9 fraction digits that show
// the instant exactly, and the offset +00:00.
std::string seed_time_text(std::chrono::system_clock::time_point t);
std::string seed_time_now();

// The marker's text: pretty-printed with two spaces, members sorted, no
// final newline.
std::string seed_marker_text(const BundledAsrModelsManifest& manifest, std::string_view seeded_at);

struct AlreadySeeded {
  std::uint32_t pack_version = 0;
  std::string seeded_at;
};
// Nothing: import. A value: the pack is there. An error: the request fails.
using SeedMarkerCheck = std::expected<std::optional<AlreadySeeded>, std::string>;

SeedMarkerCheck check_seed_marker(const std::filesystem::path& models_root, const std::filesystem::path& cache_root,
                                  const BundledAsrModelsManifest& manifest,
                                  const std::vector<ResolvedPackModel>& models);

// Written under a unique temporary name and renamed over the marker.
std::expected<void, std::string> write_seed_marker(const std::filesystem::path& models_root,
                                                   const BundledAsrModelsManifest& manifest);

}  // namespace velto::asr
