/*
 * Looks up the bundled guide anew on each request and answers it as text. The headers are set
 * before the lookup, so the 404 for a missing or empty guide carries them as well.
 */
#include "shell/served_guide_route.h"

#include "core/build_info.h"

#include "shell/http_server.h"

#include <string>

namespace velto::shell {

void register_guide_route(http::Server& server) {
  server.route("GET", std::string(kGuideRoute), 0, [](http::Request&, http::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    // Shown as it is: nothing in it runs, loads or embeds.
    res.set_header("Content-Security-Policy", "default-src 'none'");
    const std::string guide = core::read_bundled_text_resource("user-guide-zh.md", "");
    if (guide.empty()) {
      res.text(404, "未找到随包 user-guide-zh.md；开发构建请确认 resources/ 已同步。");
      return;
    }
    res.text(200, guide);
  });
}

}  // namespace velto::shell
