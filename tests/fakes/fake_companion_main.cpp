// fake_companion [--host H] [--port N] [--script FILE] [--require-token T]
// Serves until SIGTERM or SIGINT; prints "listening <port>" once bound.
// Started by the application as its companion program (no arguments), it
// takes what the supervisor hands a companion: ASR_HOST, ASR_PORT and
// VELTO_LOCAL_TOKEN, and its scenario from VELTO_FAKE_COMPANION_SCENARIO.
#include "fakes/fake_companion.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <pthread.h>

int main(int argc, char** argv) {
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
  };
  std::string host = env("ASR_HOST").empty() ? "127.0.0.1" : env("ASR_HOST");
  int port = env("ASR_PORT").empty() ? 8741 : std::stoi(env("ASR_PORT"));
  std::string script_file = env("VELTO_FAKE_COMPANION_SCENARIO");
  std::string token = env("VELTO_LOCAL_TOKEN");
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
