/*
 * Reads the companion's settings from environment variables over the defaults in the struct, and
 * tells whether a host is a loopback address. Values are trimmed on the way in, and blank ones
 * count as unset.
 */
#include "config.h"

#include "pocketsphinx_recognizer.h"
#include "sherpa_onnx.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace velto::companion {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string s = v;
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::nullopt;
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

CompanionConfig CompanionConfig::from_env() {
  CompanionConfig c;
  if (auto h = env("ASR_HOST")) c.host = *h;
  if (auto p = env("ASR_PORT")) {
    try {
      c.port = std::stoi(*p);
    } catch (...) {
      // A port that isn't a number becomes -1 rather than the default, so the mistake stays
      // visible to the caller.
      c.port = -1;
    }
  }
  c.token = env("VELTO_LOCAL_TOKEN");
  const char* home = std::getenv("HOME");
  const fs::path default_root = fs::path(home != nullptr ? home : "/tmp") / ".cache" / "velto-asr" / "models";
  // Settled before the two caches below, whose defaults are folders under it.
  c.models_root = env("VELTO_MODELS_ROOT").value_or(default_root.string());
  c.modelscope_cache = env("MODELSCOPE_CACHE").value_or((c.models_root / "modelscope").string());
  c.hf_home = env("HF_HOME").value_or((c.models_root / "huggingface").string());
  if (auto m = env("VELTO_FUNASR_MODEL")) {
    c.model_id = *m;
    c.model_from_env = true;
  }
  if (auto l = env("VELTO_FUNASR_LANGUAGE")) c.language = *l;
  if (auto u = env("VELTO_ASR_HUB_URL")) {
    c.hub_url = *u;
    while (!c.hub_url.empty() && c.hub_url.back() == '/') c.hub_url.pop_back();
  }
  c.pocketsphinx_dir = env("VELTO_POCKETSPHINX_MODEL_DIR").value_or(kDefaultPocketsphinxModelDir);
  c.sherpa_library = sherpa_onnx_library_path();
  // Values below 1 are raised to 1; text that isn't a number leaves the default of 2.
  if (auto t = env("VELTO_ASR_THREADS")) {
    try {
      c.threads = std::max(1, std::stoi(*t));
    } catch (...) {
    }
  }
  return c;
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
  return false;
}

}  // namespace velto::companion
