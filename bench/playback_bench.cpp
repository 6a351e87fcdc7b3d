// The player on the fake audio host, drained as fast as it fills.
//   velto-bench-playback stretch FILE RATE   decode + stretch the whole file;
//                                            prints the CPU seconds of the
//                                            player's threads (the draining
//                                            thread's own time left out)
#include "platform/fake_audio_host.h"
#include "playback/native_audio.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace velto;
using namespace std::chrono_literals;

namespace {

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

constexpr std::size_t kBuffer = 4096;  // samples per render call

// One render call when a whole buffer is waiting (or the end is reached),
// so the ring never runs dry and no underrun recovery kicks in.
bool drain_once(platform::FakeAudioHost& host, playback::PlaybackShared& sh, std::vector<float>& buf) {
  if (sh.buffered_samples.load() >= kBuffer || sh.ended.load()) {
    return host.render_f32(buf.data(), buf.size());
  }
  return false;
}

int stretch(const char* file, float rate) {
  platform::FakeAudioHost host;
  auto engine = playback::start_audio_engine(file, 0, nullptr, host);
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().c_str());
    return 1;
  }
  auto& sh = *(*engine)->shared();
  const double cpu0 = process_cpu_seconds();
  const double own0 = thread_cpu_seconds();
  (*engine)->send(playback::EngineCommand::set_rate(rate));
  (*engine)->send(playback::EngineCommand::play());
  std::vector<float> buf(kBuffer);
  // Playing until the ring ran dry after the decoder's end.
  bool started = false;
  while (true) {
    if (!drain_once(host, sh, buf)) std::this_thread::yield();
    if (sh.running.load()) started = true;
    if (started && sh.ended.load() && !sh.running.load()) break;
  }
  const double own = thread_cpu_seconds() - own0;
  const double cpu = process_cpu_seconds() - cpu0 - own;
  playback::native_audio_engine_shutdown(*engine);
  std::printf("%.3f\n", cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "stretch") return stretch(argv[2], std::strtof(argv[3], nullptr));
  std::fprintf(stderr, "usage: velto-bench-playback stretch FILE RATE\n");
  return 2;
}
