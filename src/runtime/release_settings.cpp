/*
 * Hands out the two values the build passes as macros and stops the compile when either is
 * undefined, leaving no silent default.
 */
#include "runtime/release_settings.h"

#ifndef VELTO_RUNTIME_RELEASE_KEY
#error "VELTO_RUNTIME_RELEASE_KEY must be set by the build"
#endif
#ifndef VELTO_RUNTIME_MANIFEST_URL
#error "VELTO_RUNTIME_MANIFEST_URL must be set by the build"
#endif

namespace velto::runtime {

std::string_view runtime_release_key_hex() { return VELTO_RUNTIME_RELEASE_KEY; }
std::string_view default_runtime_manifest_url() { return VELTO_RUNTIME_MANIFEST_URL; }

}  // namespace velto::runtime
