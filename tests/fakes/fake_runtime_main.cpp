// fake_runtime: stands in for the downloadable speech-recognition runtime in
// the installation tests. Serves GET /health on ASR_HOST:ASR_PORT as the
// companion does. What it does is read from "mode.txt" in its working folder
// (the folder it was installed to), so one binary plays every version:
//   healthy      (also when the file is missing) a ready health answer
//   exit N       writes a line to each stream and exits with N
//   http N       answers /health with status N
//   incomplete   answers /health with funasr_ready false
// A second line "record PATH" appends the model environment it was given
// to PATH. It ends with its parent, so a killed test leaves nothing behind.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

}  // namespace

int main() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string mode = "healthy";
  std::string record;
  {
    std::ifstream in("mode.txt");
    std::string line;
    if (std::getline(in, line) && !line.empty()) mode = line;
    if (std::getline(in, line) && line.rfind("record ", 0) == 0) record = line.substr(7);
  }
  if (!record.empty()) {
    std::ofstream out(record, std::ios::app);
    for (const char* name : {"ASR_HOST", "VELTO_MODELS_ROOT", "MODELSCOPE_CACHE", "HF_HOME", "VELTO_FUNASR_MODEL",
                             "VELTO_FUNASR_LANGUAGE"}) {
      out << name << "=" << env_or(name, "<unset>") << "\n";
    }
  }
  std::istringstream words(mode);
  std::string verb;
  int number = 0;
  words >> verb >> number;
  if (verb == "exit") {
    std::fprintf(stdout, "fake runtime starting\n");
    std::fprintf(stderr, "fake runtime: model load failed\nfake runtime: exiting with %d\n", number);
    return number;
  }
  httplib::Server server;
  server.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
    if (verb == "http") {
      res.status = number;
      res.set_content("{\"detail\":\"not ready\"}", "application/json");
      return;
    }
    nlohmann::json body = {{"service", "velto-asr"},
                           {"funasr_import_ok", true},
                           {"ffmpeg_ok", true},
                           {"funasr_ready", verb != "incomplete"}};
    res.set_content(body.dump(), "application/json");
  });
  const std::string host = env_or("ASR_HOST", "127.0.0.1");
  const int port = std::atoi(env_or("ASR_PORT", "0").c_str());
  std::fprintf(stderr, "fake runtime listening on %s:%d\n", host.c_str(), port);
  std::fflush(stderr);
  return server.listen(host.c_str(), port) ? 0 : 3;
}
