#pragma once
// The served mode's user guide: the browser has no desktop viewer to hand
// the shipped guide to, so GET /__guide answers it for a tab of its own.
#include <string_view>

namespace velto::shell::http {
class Server;
}

namespace velto::shell {

inline constexpr std::string_view kGuideRoute = "/__guide";

// Registers GET /__guide: the shipped user guide as UTF-8 text, or 404 with
// the text the desktop command fails with when the installation has none.
void register_guide_route(http::Server& server);

}  // namespace velto::shell
