/*
 * Loads the FFmpeg function table on first use and hands every later caller the same table.
 */
#include "media/ffmpeg_api.h"

#include <cstdio>
#include <cstdlib>

namespace velto::media {

std::expected<const FfmpegApi*, std::string> load_ffmpeg() {
  // The static is initialised once, even under concurrent first calls; a failure is kept too and
  // not retried.
  static const auto loaded = VELTO_LOAD_FUNCTION_TABLE(FfmpegApi, VELTO_FFMPEG_FUNCTIONS, "libvelto-ffmpeg.so");
  if (!loaded) return std::unexpected("无法加载 FFmpeg: " + loaded.error());
  return &*loaded;
}

const FfmpegApi& ffmpeg() {
  auto api = load_ffmpeg();
  if (!api) {
    std::fprintf(stderr, "%s\n", api.error().c_str());
    std::abort();
  }
  return **api;
}

}  // namespace velto::media
