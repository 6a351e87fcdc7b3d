/*
 * Reads, checks and writes the small JSON file that records which pack was imported and when.
 * check_seed_marker compares that record with the pack's manifest and then has the cache verified;
 * write_seed_marker replaces the record with the current time in UTC.
 */
#include "asr/seed_marker.h"

#include "asr/model_pack_copy.h"
#include "core/fs_util.h"
#include "core/text.h"

#include <fmt/format.h>

#include <ctime>

namespace velto::asr {

namespace fs = std::filesystem;

std::string seed_time_text(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 ns,
  // secs 0 and frac -1 become secs -1 and frac 999999999, which prints as 23:59:59.999999999.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Uses the shortest of 3, 6 or 9 digits that loses nothing: 250 ms gives ".250", 1500 µs gives
  // ".001500", and a whole second gives no fraction.
  if (frac != 0) {
    if (frac % 1'000'000 == 0) {
      out += fmt::format(".{:03}", frac / 1'000'000);
    } else if (frac % 1'000 == 0) {
      out += fmt::format(".{:06}", frac / 1'000);
    } else {
      out += fmt::format(".{:09}", frac);
    }
  }
  return out + "+00:00";
}

std::string seed_time_now() { return seed_time_text(std::chrono::system_clock::now()); }

std::string seed_marker_text(const BundledAsrModelsManifest& manifest, std::string_view seeded_at) {
  Json o = Json::object();  // sorted members
  o["pack_version"] = manifest.pack_version;
  o["bundle_id"] = manifest.bundle_id;
  o["velto_version"] = manifest.velto_version ? Json(*manifest.velto_version) : Json(nullptr);
  o["seeded_at"] = std::string(seeded_at);
  return o.dump(2);
}

// An empty optional asks for an import, a value says it is done, and an error stops the caller.
SeedMarkerCheck check_seed_marker(const fs::path& models_root, const fs::path& cache_root,
                                  const BundledAsrModelsManifest& manifest,
                                  const std::vector<ResolvedPackModel>& models) {
  const fs::path file = models_root / kSeedMarkerName;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto text = core::read_file_text(file);
  if (!text) return std::unexpected(fmt::format("读取 seed marker 失败: {}", core::io_error_text(text.error())));
  if (!text::is_valid_utf8(*text)) {
    return std::unexpected(std::string("读取 seed marker 失败: stream did not contain valid UTF-8"));
  }
  SeedMarker marker;
  try {
    marker = core::jr::read_document<SeedMarker>(*text);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(fmt::format("seed marker 格式无效: {}", e.what()));
  }
  // Both fields must match. A marker with version 3 against a manifest with version 4 leads to a
  // new import, without looking at the cache.
  if (marker.pack_version != manifest.pack_version || marker.bundle_id != manifest.bundle_id) return std::nullopt;
  // Under a matching marker an incomplete cache is reported as an error and does not start another
  // copy.
  if (auto v = verify_models_in_cache(cache_root, models); !v) return std::unexpected(v.error());
  return AlreadySeeded{marker.pack_version, marker.seeded_at};
}

std::expected<void, std::string> write_seed_marker(const fs::path& models_root,
                                                   const BundledAsrModelsManifest& manifest) {
  const std::string text = seed_marker_text(manifest, seed_time_now());
  // The atomic write keeps a reader from finding a half-written marker, which check_seed_marker
  // would refuse as invalid.
  if (auto w = core::write_file_atomic(models_root / kSeedMarkerName, text); !w) {
    return std::unexpected(fmt::format("写入 seed marker 失败: {}", core::io_error_text(w.error())));
  }
  return {};
}

}  // namespace velto::asr
