#pragma once
// Importing the model pack an installation carries into the application's
// ModelScope cache: copy into a private staging folder, verify the copy,
// merge it into the live cache, verify the cache, record the import in the
// seed marker. A merge that fails is undone; a later request for the same
// pack finds the marker and a complete cache and copies nothing.
#include "asr/model_pack.h"
#include "asr/model_pack_copy.h"
#include "core/json.h"
#include "core/json_struct.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::asr {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr std::string_view kSeedStagingDirName = ".velto-bundled-seed-staging";
inline constexpr std::string_view kPreparationBusyText = "内置语音模型正在准备中，请稍候。";
inline constexpr std::string_view kPreparationPoisonedText = "模型准备锁异常，请重启应用后再试。";

// A try-only lock held for a whole import. An exception escaping the work
// done under it poisons it for the life of the process.
class ModelPreparationLock {
 public:
  enum class Refusal { kBusy, kPoisoned };
  std::expected<void, Refusal> run(const std::function<void()>& work);
  // True only while another caller holds it; false when free or poisoned.
  bool busy();

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
};
// The process-wide lock.
ModelPreparationLock& model_preparation_lock();
bool model_preparation_busy();

struct BundledAsrModelsSeedResult {
  std::string status;  // seeded, skipped_reseed, skipped_no_bundle
  std::uint64_t imported_bytes = 0;
  std::string models_root;
  std::string modelscope_cache;
  std::uint32_t pack_version = 0;
  std::string bundle_id;
  std::string seeded_at;
  bool skipped_reseed = false;
};
constexpr auto json_struct(core::jr::Tag<BundledAsrModelsSeedResult>) {
  using S = BundledAsrModelsSeedResult;
  namespace jr = core::jr;
  return jr::describe<S>("BundledAsrModelsSeedResult", jr::UnknownKeys::kIgnore, jr::required<&S::status>("status"),
                         jr::required<&S::imported_bytes>("importedBytes"), jr::required<&S::models_root>("modelsRoot"),
                         jr::required<&S::modelscope_cache>("modelscopeCache"),
                         jr::required<&S::pack_version>("packVersion"), jr::required<&S::bundle_id>("bundleId"),
                         jr::required<&S::seeded_at>("seededAt"), jr::required<&S::skipped_reseed>("skippedReseed"));
}
BundledAsrModelsSeedResult skipped_no_bundle_result();

// One "bundled-asr-models-seed-log" event.
void emit_seed_log(const SeedEventSink& sink, std::string_view line);

std::expected<BundledAsrModelsSeedResult, std::string> seed_bundled_models_locked(
    const std::filesystem::path& models_root, const std::filesystem::path& pack, const SeedEventSink& sink,
    ModelPreparationLock& lock = model_preparation_lock());
std::expected<BundledAsrModelsSeedResult, std::string> run_bundled_model_seed(const std::filesystem::path& data_root,
                                                                              const std::filesystem::path& pack,
                                                                              const SeedEventSink& sink);
// The command's work: the pack in the resource roots, or "skipped_no_bundle".
std::expected<BundledAsrModelsSeedResult, std::string> seed_bundled_asr_models_if_needed(
    const std::filesystem::path& data_root, const std::vector<std::filesystem::path>& resource_roots,
    const SeedEventSink& sink);

}  // namespace velto::asr
