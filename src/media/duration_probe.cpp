/*
 * Asks ffprobe for a media file's length and keeps answers in two kinds of memory.
 * probe_media_duration_sec looks in a process-wide map keyed by the file's identity, runs ffprobe
 * on a miss and passes its output to parse_ffprobe_duration. DurationsByContent keeps its own map,
 * keyed by a caller's content key, around whatever probe it is given. Both maps are locked for
 * lookup and for storing but not while a probe runs, so a slow probe holds up no other lookup.
 */
#include "media/duration_probe.h"

#include "core/build_info.h"
#include "core/process.h"
#include "core/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace velto::media {

namespace fs = std::filesystem;

namespace {

// A changed size or modification time makes a different key, so an edited file misses its old
// entry. The defaulted comparison gives std::map its ordering.
struct CacheKey {
  std::string program;
  std::string path;
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  auto operator<=>(const CacheKey&) const = default;
};

// Shared by both maps. A map that has reached 512 entries is emptied whole before the next insert,
// which bounds memory without tracking age.
constexpr std::size_t kCacheLimit = 512;

std::mutex g_cache_mu;
std::map<CacheKey, std::optional<double>> g_cache;

// Nothing when size or time cannot be read; the caller then probes without using the cache.
std::optional<CacheKey> cache_key(const std::string& program, const fs::path& media) {
  std::error_code ec;
  const auto size = fs::file_size(media, ec);
  if (ec) return std::nullopt;
  const auto mtime = fs::last_write_time(media, ec);
  if (ec) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
  return CacheKey{program, media.string(), size, static_cast<std::int64_t>(ns)};
}

}  // namespace

std::string ffprobe_path() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("VELTO_FFPROBE"); env != nullptr && *env != '\0') return env;
  for (const auto& root : core::resource_roots()) {
    for (const char* companion : {"velto-asr-sidecar", "velto-asr-sidecar-cuda"}) {
      const fs::path candidate = root / "bundled-asr" / companion / "_internal" / "ffprobe";
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
  }
  return "ffprobe";
}

std::optional<double> parse_ffprobe_duration(std::string_view output) {
  // `t` is a view into `valid`, which must therefore outlive it.
  const std::string valid = text::to_valid_utf8(output);
  std::string_view t = text::trim(valid);
  if (t.empty() || text::ascii_iequals(t, "N/A")) return std::nullopt;
  // from_chars accepts no leading plus, so one is dropped: "+12.5" gives 12.5, while "+" and "+-3"
  // give nothing.
  if (t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The number must use up the whole text, so "12.5s" is refused.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan", which are no durations.
  if (!std::isfinite(value) || value <= 0.0) return std::nullopt;
  return value;
}

std::optional<double> probe_media_duration_sec(const fs::path& media) {
  const std::string program = ffprobe_path();
  // The key is taken before the probe: if the file changes meanwhile, the answer is filed under
  // the old size and time.
  const auto key = cache_key(program, media);
  if (key) {
    std::lock_guard lock(g_cache_mu);
    if (auto it = g_cache.find(*key); it != g_cache.end()) return it->second;
  }

  // A relative path that begins with "-" would read as an option.
  std::string arg = media.string();
  if (!arg.empty() && arg.front() == '-') arg = "./" + arg;
  core::ProcessOptions o;
  // These output options leave the bare number, the only form parse_ffprobe_duration takes.
  o.argv = {program, "-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
            arg};
  o.timeout = kDurationProbeTimeout;
  o.max_output_bytes = 64 * 1024;
  auto run = core::run_process(o);
  if (!run || run->timed_out) return std::nullopt;  // not cached: may succeed later
  std::optional<double> value;
  // A nonzero exit leaves no value, and that miss is cached below.
  if (run->exit_code == 0) value = parse_ffprobe_duration(run->out);

  if (key) {
    std::lock_guard lock(g_cache_mu);
    if (g_cache.size() >= kCacheLimit) g_cache.clear();
    g_cache.insert_or_assign(*key, value);
  }
  return value;
}

std::optional<double> DurationsByContent::of(const std::string& key, const fs::path& file, const Probe& probe) {
  if (key.empty()) return probe(file);
  {
    std::lock_guard lock(mu_);
    if (auto it = known_.find(key); it != known_.end()) return it->second;
  }
  auto d = probe(file);
  // Without remember_misses_ a miss is not stored, so the next call with this key probes again.
  if (d || remember_misses_) {
    std::lock_guard lock(mu_);
    if (known_.size() >= kCacheLimit) known_.clear();
    known_.insert_or_assign(key, d);
  }
  return d;
}

}  // namespace velto::media
