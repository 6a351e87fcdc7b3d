#pragma once
// The file work of importing the model pack: measuring a "modelscope" tree,
// copying it with progress events while refusing symbolic links on both
// sides, undoing the files a failed merge created, and checking that every
// model of the pack is complete in a ModelScope cache.
//
// A symbolic link here is what std::filesystem::symlink_status reports as
// one, read without following it.
#include "asr/model_pack.h"
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::asr {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr std::string_view kSeedProgressEvent = "bundled-asr-models-seed-progress";
inline constexpr std::string_view kSeedLogEvent = "bundled-asr-models-seed-log";

// Sends one event to the page: its name and its payload as JSON text. A
// failure to send is the sink's to swallow.
using SeedEventSink = std::function<void(std::string_view event, const std::string& payload_json)>;

inline constexpr std::size_t kSeedCopyBufferBytes = 1'048'576;
// A large file reports once per this many bytes and once when complete.
inline constexpr std::uint64_t kSeedProgressStepBytes = 8'388'608;

struct BundledAsrModelsSeedProgress {
  std::string phase;
  std::uint64_t copied_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint8_t percent = 0;
};
constexpr auto json_struct(core::jr::Tag<BundledAsrModelsSeedProgress>) {
  using S = BundledAsrModelsSeedProgress;
  namespace jr = core::jr;
  return jr::describe<S>("BundledAsrModelsSeedProgress", jr::UnknownKeys::kIgnore, jr::required<&S::phase>("phase"),
                         jr::required<&S::copied_bytes>("copiedBytes"), jr::required<&S::total_bytes>("totalBytes"),
                         jr::required<&S::percent>("percent"));
}

// copied × 100 / total capped at 100; 0 when total is 0 or the product overflows.
std::uint8_t seed_progress_percent(std::uint64_t copied, std::uint64_t total);
void emit_seed_progress(const SeedEventSink& sink, std::string_view phase, std::uint64_t copied,
                        std::uint64_t total);

// The running count of one copy phase.
struct SeedCopyProgress {
  std::string phase;
  SeedEventSink sink;
  std::uint64_t copied_bytes = 0;
  std::uint64_t total_bytes = 1;
};

// Destination files the copy created (not those it overwrote), in creation order.
using CreatedFiles = std::vector<std::filesystem::path>;

// Copies source_root/modelscope into `destination` (its counterpart);
// answers the bytes copied.
std::expected<std::uint64_t, std::string> copy_modelscope_tree(const std::filesystem::path& source_root,
                                                               const std::filesystem::path& destination,
                                                               const SeedEventSink& sink, std::string_view phase,
                                                               CreatedFiles& created);
std::expected<std::uint64_t, std::string> model_tree_size(const std::filesystem::path& folder);
std::expected<void, std::string> copy_model_tree(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination, SeedCopyProgress& progress,
                                                 CreatedFiles& created);
// Deletes the created files, then their emptied immediate parents below
// `root`. Never fails.
void rollback_created_files(const CreatedFiles& created, const std::filesystem::path& root);

// Nothing when every model is complete below the cache root, else the
// text naming the first incomplete model.
std::expected<void, std::string> verify_models_in_cache(const std::filesystem::path& cache_root,
                                                        const std::vector<ResolvedPackModel>& models);
// The folders below the cache root a hub id "namespace/name" may live in.
std::vector<std::filesystem::path> model_dir_candidates(const std::filesystem::path& cache_root,
                                                        std::string_view hub_id);
bool model_dir_complete(const std::filesystem::path& model_dir, const std::vector<std::string>& required_files,
                        std::uint64_t min_weight_bytes, std::string_view weight_file);
std::expected<std::filesystem::path, std::string> join_model_relative_path(const std::filesystem::path& folder,
                                                                           std::string_view relative);

}  // namespace velto::asr
