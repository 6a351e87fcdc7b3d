// velto-bench-stt-engines: the hot paths of the iFlytek and DashScope
// engines, one per subcommand, each printing its wall time in seconds.
//
//   oss-upload AUDIO     the DashScope policy and OSS form upload (the
//                        vendor hosts come from the environment, as in a run)
//   normalize AUDIO DIR  the iFlytek conversion to 16 kHz mono s16 WAV
//   sign FILE            the signed bodies of FILE's 10 MiB slices
#include "core/text.h"
#include "stt/dashscope_upload.h"
#include "stt/xunfei_sign.h"
#include "stt/xunfei_speed_asr.h"
#include "stt/xunfei_upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace velto;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velto-bench-stt-engines oss-upload AUDIO | normalize AUDIO DIR | sign FILE\n");
    return 2;
  }
  const std::string what = argv[1];
  const auto t0 = std::chrono::steady_clock::now();
  if (what == "oss-upload") {
    const fs::path data_root = fs::temp_directory_path() / "velto-bench-oss";
    auto r = stt::upload_audio_to_dashscope_oss("sk-bench", "fun-asr", argv[2], data_root, nullptr);
    fs::remove_all(data_root);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
  } else if (what == "normalize" && argc >= 4) {
    auto r = stt::xunfei_audio_normalize(argv[2], argv[3]);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
  } else if (what == "sign") {
    const int fd = ::open(argv[2], O_RDONLY);
    if (fd < 0) return 1;
    const std::uint64_t size = fs::file_size(argv[2]);
    const stt::XunfeiCredentials creds{"app", "key", "secret"};
    std::size_t bytes = 0;
    std::shared_ptr<std::string> buffer;
    for (std::uint64_t k = 0; k * stt::kXunfeiSliceBytes < size; ++k) {
      auto form = stt::xunfei_slice_upload_form_from_file(fd, k, size, creds.app_id, "req", "up", buffer);
      if (!form) return 1;
      const auto req = stt::xunfei_upload_form_request("upload.example", "/file/mpupload/upload", form->body,
                                                       form->content_type, creds);
      bytes += req.headers.size();
    }
    ::close(fd);
    if (bytes == 0) return 1;
  } else {
    return 2;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return 0;
}
