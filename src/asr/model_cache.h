#pragma once
// The model cache the companion reads: its size and state, and a full clear
// that keeps an optional verification manifest (VELTO_MODEL_VERIFY_MANIFEST)
// and is refused while a model pack import runs. Links inside the cache
// count nothing and are removed without touching what they point to.
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace velto::asr {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr std::string_view kCacheClearRefusedText = "内置语音模型正在准备中，请等待完成后再清除缓存。";

struct AsrModelCacheInfo {
  std::string models_root;
  std::string modelscope_cache;
  std::string huggingface_cache;
  bool exists = false;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> manifest_path;
  bool manifest_exists = false;
};
constexpr auto json_struct(core::jr::Tag<AsrModelCacheInfo>) {
  using S = AsrModelCacheInfo;
  namespace jr = core::jr;
  return jr::describe<S>("AsrModelCacheInfo", jr::UnknownKeys::kIgnore, jr::required<&S::models_root>("models_root"),
                         jr::required<&S::modelscope_cache>("modelscope_cache"),
                         jr::required<&S::huggingface_cache>("huggingface_cache"), jr::required<&S::exists>("exists"),
                         jr::required<&S::total_bytes>("total_bytes"), jr::optional<&S::manifest_path>("manifest_path"),
                         jr::required<&S::manifest_exists>("manifest_exists"));
}

// Bytes of everything below `path`, links counting 0 and never followed; a
// missing path counts 0. Fails only when a folder cannot be listed.
std::expected<std::uint64_t, std::error_code> dir_size_bytes(const std::filesystem::path& path);

// Deletes everything inside `folder` except `preserved` and the folders on
// the way to it. The first failure ends the clear.
std::expected<void, std::string> clear_dir_contents(const std::filesystem::path& folder,
                                                    const std::optional<std::filesystem::path>& preserved);

// VELTO_MODEL_VERIFY_MANIFEST trimmed; nothing when unset, not text or blank.
std::optional<std::string> model_verify_manifest_env();

std::expected<AsrModelCacheInfo, std::string> asr_model_cache_info(const std::filesystem::path& data_root);
std::expected<AsrModelCacheInfo, std::string> clear_asr_model_cache(const std::filesystem::path& data_root);

}  // namespace velto::asr
