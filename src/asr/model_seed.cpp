/*
 * Imports a model pack into the ModelScope cache below data_root/models.
 * seed_bundled_asr_models_if_needed looks for the pack, run_bundled_model_seed settles the models
 * folder, seed_bundled_models_locked takes the preparation lock and names a fresh run folder, and
 * seed_under_lock does the file work. Expected failures travel back as error texts, while an
 * exception passes through the lock and poisons it. The marker is written after the merged cache
 * has been verified, so a marker matching the pack stands for a finished import.
 */
#include "asr/model_seed.h"

#include "asr/seed_marker.h"
#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/uuid.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <exception>

namespace velto::asr {

namespace fs = std::filesystem;

namespace {

// Path bytes need not be UTF-8 on this platform, but these texts go into a record that is written
// as JSON.
std::string path_text(const fs::path& p) { return text::to_valid_utf8(p.string()); }

// A folder only this user may enter; an existing one is kept as it is.
std::error_code make_private_dir(const fs::path& p, bool exist_ok) {
  // The mode goes to mkdir itself, so the folder is at no moment open to other users. Just one
  // level is made; the parent must exist already.
  if (::mkdir(p.c_str(), 0700) == 0) return {};
  if (exist_ok && errno == EEXIST) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return {};
  }
  return std::error_code(errno, std::system_category());
}

// Must run with the preparation lock held, because it deletes the whole staging root, including
// any other run's folder. It does not remove run_dir itself; the caller does that on every way
// out.
std::expected<BundledAsrModelsSeedResult, std::string> seed_under_lock(const fs::path& models_root,
                                                                       const fs::path& pack, const SeedEventSink& sink,
                                                                       const fs::path& run_dir) {
  const fs::path staging_root = models_root / kSeedStagingDirName;
  const fs::path cache = models_root / "modelscope";

  // Both manifest steps precede the first change on disk, so a pack that is refused here leaves
  // the models folder as it was.
  auto manifest = read_bundled_models_manifest(pack);
  if (!manifest) return std::unexpected(manifest.error());
  auto models = validate_model_pack_manifest(*manifest);
  if (!models) return std::unexpected(models.error());

  std::error_code ec;
  fs::create_directories(models_root, ec);
  if (ec) return std::unexpected(fmt::format("创建 models 目录失败: {}", core::io_error_text(ec)));
  fs::create_directories(cache, ec);
  if (ec) return std::unexpected(fmt::format("创建 ModelScope 缓存失败: {}", core::io_error_text(ec)));

  // Left over by an attempt that ended abruptly.
  if (fs::is_directory(staging_root, ec)) fs::remove_all(staging_root, ec);

  // There are three answers: an error ends the import, an empty optional means copy, and a value
  // means this pack is already in place.
  auto marker = check_seed_marker(models_root, cache, *manifest, *models);
  if (!marker) return std::unexpected(marker.error());
  if (*marker) {
    BundledAsrModelsSeedResult r;
    r.status = "skipped_reseed";
    r.models_root = path_text(models_root);
    r.modelscope_cache = path_text(cache);
    r.pack_version = (*marker)->pack_version;
    r.bundle_id = manifest->bundle_id;
    r.seeded_at = (*marker)->seeded_at;
    r.skipped_reseed = true;
    return r;
  }

  emit_seed_progress(sink, "validate", 0, 1);
  if (auto e = make_private_dir(staging_root, true); e) {
    return std::unexpected(fmt::format("创建 seed 暂存目录失败: {}", core::io_error_text(e)));
  }
  // An existing run folder is an error here, unlike the staging root above: its name is a new
  // UUID, and old content would be merged along with the copy.
  if (auto e = make_private_dir(run_dir, false); e) {
    return std::unexpected(fmt::format("创建 seed 暂存目录失败: {}", core::io_error_text(e)));
  }

  CreatedFiles staged;
  auto copy_bytes = copy_modelscope_tree(pack, run_dir / "modelscope", sink, "copy", staged);
  if (!copy_bytes) return std::unexpected(copy_bytes.error());
  // Checking the staged copy first keeps an incomplete pack from reaching the live cache.
  if (auto v = verify_models_in_cache(run_dir / "modelscope", *models); !v) return std::unexpected(v.error());

  emit_seed_progress(sink, "merge", 0, 1);
  CreatedFiles merged;
  // copy_modelscope_tree appends "modelscope" to its source root, so passing run_dir reads the
  // tree staged above.
  auto merge_bytes = copy_modelscope_tree(run_dir, cache, sink, "merge", merged);
  if (!merge_bytes) {
    // The list holds files the merge created, so the undo does not delete files the cache had
    // before.
    rollback_created_files(merged, cache);
    emit_seed_log(sink, fmt::format("ERROR bundled seed merge rollback: {}", merge_bytes.error()));
    return std::unexpected(merge_bytes.error());
  }
  if (auto v = verify_models_in_cache(cache, *models); !v) {
    rollback_created_files(merged, cache);
    emit_seed_log(sink, fmt::format("ERROR bundled seed validate rollback: {}", v.error()));
    return std::unexpected(v.error());
  }
  if (auto w = write_seed_marker(models_root, *manifest); !w) return std::unexpected(w.error());

  BundledAsrModelsSeedResult r;
  r.status = "seeded";
  // Both phases carry the same tree, so the larger count is reported, not the sum: 500 bytes
  // staged and 500 merged give 500.
  r.imported_bytes = std::max(*copy_bytes, *merge_bytes);
  r.models_root = path_text(models_root);
  r.modelscope_cache = path_text(cache);
  r.pack_version = manifest->pack_version;
  r.bundle_id = manifest->bundle_id;
  r.seeded_at = seed_time_now();
  r.skipped_reseed = false;
  return r;
}

}  // namespace

// The work must not call run or busy on the same lock: trying a std::mutex the thread already owns
// is undefined behaviour.
std::expected<void, ModelPreparationLock::Refusal> ModelPreparationLock::run(const std::function<void()>& work) {
  std::unique_lock lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(Refusal::kBusy);
  if (poisoned_.load()) return std::unexpected(Refusal::kPoisoned);
  try {
    work();
  } catch (...) {
    // The mutex is still held here, so no other caller can enter between the failure and the flag.
    // The exception then goes on to the caller.
    poisoned_.store(true);
    throw;
  }
  return {};
}

bool ModelPreparationLock::busy() {
  std::unique_lock lock(mu_, std::try_to_lock);
  return !lock.owns_lock() && !poisoned_.load();
}

ModelPreparationLock& model_preparation_lock() {
  static ModelPreparationLock lock;
  return lock;
}

bool model_preparation_busy() { return model_preparation_lock().busy(); }

BundledAsrModelsSeedResult skipped_no_bundle_result() {
  BundledAsrModelsSeedResult r;
  r.status = "skipped_no_bundle";
  r.skipped_reseed = true;
  return r;
}

// The payload is a single JSON string, not an object. Exceptions are dropped because this runs
// inside the import, where one escaping would poison the lock.
void emit_seed_log(const SeedEventSink& sink, std::string_view line) {
  if (!sink) return;
  try {
    sink(kSeedLogEvent, OJson(std::string(line)).dump());
  } catch (...) {
  }
}

std::expected<BundledAsrModelsSeedResult, std::string> seed_bundled_models_locked(const fs::path& models_root,
                                                                                  const fs::path& pack,
                                                                                  const SeedEventSink& sink,
                                                                                  ModelPreparationLock& lock) {
  // Filled by the work inside the lock. If the work throws, run rethrows, so the dereference at
  // the end is reached only with a value present.
  std::optional<std::expected<BundledAsrModelsSeedResult, std::string>> outcome;
  auto held = lock.run([&] {
    const fs::path run_dir = models_root / kSeedStagingDirName / new_uuid_v4();
    // The destructor clears the run folder on success, error and exception alike. It holds a
    // reference, so run_dir must be declared before it and outlive it.
    struct RemoveRunDir {
      const fs::path& dir;
      ~RemoveRunDir() {
        std::error_code ec;
        fs::remove_all(dir, ec);
      }
    } cleanup{run_dir};
    outcome = seed_under_lock(models_root, pack, sink, run_dir);
  });
  if (!held) {
    return std::unexpected(std::string(held.error() == ModelPreparationLock::Refusal::kBusy
                                           ? kPreparationBusyText
                                           : kPreparationPoisonedText));
  }
  return std::move(*outcome);
}

std::expected<BundledAsrModelsSeedResult, std::string> run_bundled_model_seed(const fs::path& data_root,
                                                                              const fs::path& pack,
                                                                              const SeedEventSink& sink) {
  const fs::path models_root = data_root / "models";
  core::append_desktop_log(data_root,
                           fmt::format("INFO bundled seed: pack_root={} models_root={}", pack.string(),
                                       models_root.string()));
  return seed_bundled_models_locked(models_root, pack, sink);
}

// A missing pack is a normal result, not an error, and is answered without taking the lock, even
// while an import is running.
std::expected<BundledAsrModelsSeedResult, std::string> seed_bundled_asr_models_if_needed(
    const fs::path& data_root, const std::vector<fs::path>& resource_roots, const SeedEventSink& sink) {
  auto pack = find_bundled_models_pack(resource_roots);
  if (!pack) {
    core::append_desktop_log(data_root,
                             "WARN bundled seed: skipped_no_bundle (manifest.json+modelscope/ not in resource roots)");
    return skipped_no_bundle_result();
  }
  return run_bundled_model_seed(data_root, *pack, sink);
}

}  // namespace velto::asr
