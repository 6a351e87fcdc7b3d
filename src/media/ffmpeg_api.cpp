#include "media/ffmpeg_api.h"

#include "platform/program_module.h"

#include <cstdio>
#include <cstdlib>

namespace velto::media {

std::expected<const FfmpegApi*, std::string> load_ffmpeg() {
  static const std::expected<FfmpegApi, std::string> loaded = []() -> std::expected<FfmpegApi, std::string> {
    auto module = platform::open_program_module("libvelto-ffmpeg.so");
    if (!module) return std::unexpected("无法加载 FFmpeg: " + module.error());
    FfmpegApi api;
#define VELTO_FFMPEG_BIND(name) \
  if (!platform::bind_function(*module, #name, api.name)) return std::unexpected(std::string("无法加载 FFmpeg: 缺少 ") + #name);
    VELTO_FFMPEG_FUNCTIONS(VELTO_FFMPEG_BIND)
#undef VELTO_FFMPEG_BIND
    return api;
  }();
  if (!loaded) return std::unexpected(loaded.error());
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
