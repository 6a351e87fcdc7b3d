// The updater's build settings, compiled into the program that links this
// file's library (the application its release key, the update tests their
// own key).
#include "shell/app_config.h"

#ifndef VELTO_UPDATER_ENDPOINT
#error "VELTO_UPDATER_ENDPOINT is a build setting"
#endif
#ifndef VELTO_UPDATER_PUBKEY
#error "VELTO_UPDATER_PUBKEY is a build setting"
#endif

namespace velto::shell {

std::string_view updater_endpoint_setting() { return VELTO_UPDATER_ENDPOINT; }
std::string_view updater_pubkey_setting() { return VELTO_UPDATER_PUBKEY; }

}  // namespace velto::shell
