#pragma once
// Build settings of the runtime installation: the Ed25519 public key that
// manifests must be signed with (64 hexadecimal digits) and the default
// manifest URL. Each program links exactly one definition; nothing at run
// time changes them.
#include <string_view>

namespace velto::runtime {

std::string_view runtime_release_key_hex();
std::string_view default_runtime_manifest_url();

}  // namespace velto::runtime
