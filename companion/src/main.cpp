// velto-asr-sidecar: the local speech-recognition companion of Velto
// Desktop, an HTTP server on the loopback address (ASR_HOST:ASR_PORT).
#include "engine.h"
#include "server.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--check-onnx-model") == 0) {
    return velto::companion::check_onnx_model_main(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velto-asr-sidecar %s\n", VELTO_COMPANION_VERSION);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // SIGTERM and SIGINT are taken by one thread that stops the server; every
  // other thread starts with them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  velto::companion::CompanionServer server(velto::companion::CompanionConfig::from_env());
  std::thread([&server, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.stop();
  }).detach();
  auto r = server.run();
  if (!r) {
    std::fprintf(stderr, "velto-asr-sidecar: %s\n", r.error().c_str());
    return 1;
  }
  return 0;
}
