#pragma once
// The speech-model pack an installation carries: the folder
// bundled-asr-models in a resource root, with manifest.json (which pack,
// which models, which files make each model complete) and a ModelScope
// cache tree "modelscope". Reading and validating the manifest touches
// nothing else.
#include "core/json_struct.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::asr {

inline constexpr std::string_view kModelPackDirName = "bundled-asr-models";
inline constexpr std::string_view kModelPackBundleId = "default-paraformer-v1";
inline constexpr std::uint32_t kModelPackVersion = 1;

inline constexpr std::string_view kParaformerHubId =
    "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";
inline constexpr std::string_view kVadHubId = "iic/speech_fsmn_vad_zh-cn-16k-common-pytorch";
inline constexpr std::string_view kPuncHubId = "iic/punc_ct-transformer_zh-cn-common-vocab272727-pytorch";

inline constexpr std::uint64_t kParaformerMinWeightBytes = 104'857'600;
inline constexpr std::uint64_t kDefaultMinWeightBytes = 1'048'576;

struct BundledAsrModelSpec {
  std::string hub_id;
  std::optional<std::uint64_t> min_weight_bytes;
  std::vector<std::string> required_files;
};
constexpr auto json_struct(core::jr::Tag<BundledAsrModelSpec>) {
  using S = BundledAsrModelSpec;
  namespace jr = core::jr;
  return jr::describe<S>("BundledAsrModelSpec", jr::UnknownKeys::kIgnore, jr::required<&S::hub_id>("hub_id"),
                         jr::with_default<&S::min_weight_bytes>("min_weight_bytes"),
                         jr::with_default<&S::required_files>("required_files"));
}

struct BundledAsrModelsManifest {
  std::uint32_t pack_version = 0;
  std::string bundle_id;
  std::vector<BundledAsrModelSpec> models;
  std::optional<std::string> velto_version;
};
constexpr auto json_struct(core::jr::Tag<BundledAsrModelsManifest>) {
  using S = BundledAsrModelsManifest;
  namespace jr = core::jr;
  return jr::describe<S>("BundledAsrModelsManifest", jr::UnknownKeys::kIgnore,
                         jr::required<&S::pack_version>("pack_version"), jr::required<&S::bundle_id>("bundle_id"),
                         jr::required<&S::models>("models"), jr::with_default<&S::velto_version>("velto_version"));
}

// One validated model: trimmed id, its files relative to the model folder,
// the weight file among them (or "model.pt") and the size the weight file
// must exceed.
struct ResolvedPackModel {
  std::string hub_id;
  std::vector<std::string> required_files;
  std::string weight_file;
  std::uint64_t min_weight_bytes = 0;
  bool operator==(const ResolvedPackModel&) const = default;
};

std::expected<std::vector<ResolvedPackModel>, std::string> validate_model_pack_manifest(
    const BundledAsrModelsManifest& manifest);
std::expected<ResolvedPackModel, std::string> resolve_model_pack_entry(const BundledAsrModelSpec& spec);
std::vector<std::string> default_required_files(std::string_view hub_id);
// The trimmed path when it is a plain relative path ("." allowed).
std::expected<std::string, std::string> validate_manifest_relative_path(std::string_view path);

// manifest.json of the pack folder, read and parsed (not validated).
std::expected<BundledAsrModelsManifest, std::string> read_bundled_models_manifest(const std::filesystem::path& pack);

// The first root's bundled-asr-models holding a regular manifest.json and a
// folder "modelscope".
std::optional<std::filesystem::path> find_bundled_models_pack(const std::vector<std::filesystem::path>& roots);

}  // namespace velto::asr
