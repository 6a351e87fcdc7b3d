// fake_companion [--host H] [--port N] [--script FILE] [--require-token T]
// Serves until SIGTERM or SIGINT; prints "listening <port>" once bound.
#include "fakes/fake_companion.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <pthread.h>

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8741;
  std::string script_file;
  std::string token;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--host") host = argv[i + 1];
    if (a == "--port") port = std::stoi(argv[i + 1]);
    if (a == "--script") script_file = argv[i + 1];
    if (a == "--require-token") token = argv[i + 1];
  }
  // Blocked before any thread starts, so only sigwait below receives them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  velto::testing::FakeCompanion fake(host, port);
  if (!token.empty()) fake.require_token(token);
  if (!script_file.empty()) {
    std::ifstream in(script_file);
    fake.script(nlohmann::json::parse(in));
  }
  if (!fake.start()) {
    std::fprintf(stderr, "fake_companion: cannot bind %s:%d\n", host.c_str(), port);
    return 1;
  }
  std::printf("listening %d\n", fake.port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  fake.stop();
  return 0;
}
