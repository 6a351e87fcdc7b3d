#pragma once
// The vendors' API hosts: installation settings. Each has a build default
// (a CMake cache entry) that an environment variable can override, so a
// deployment behind a regional gateway, or a test fake, needs no rebuild.
#include <string>

namespace velto::stt {

// VELTO_DEEPGRAM_API_HOST, else the build default (api.deepgram.com).
std::string deepgram_api_host();

// The environment's value when it is a plain host name (with an optional
// port), else the build default.
std::string vendor_host_setting(const char* env_name, const char* build_default);

}  // namespace velto::stt
