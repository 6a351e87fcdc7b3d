#include "shell/served_guide_route.h"

#include "core/build_info.h"

#include <httplib.h>

#include <string>

namespace velto::shell {

void register_guide_route(httplib::Server& server) {
  server.Get(std::string(kGuideRoute), [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    // Shown as it is: nothing in it runs, loads or embeds.
    res.set_header("Content-Security-Policy", "default-src 'none'");
    const std::string guide = core::read_bundled_text_resource("user-guide-zh.md", "");
    if (guide.empty()) {
      res.status = 404;
      res.set_content("未找到随包 user-guide-zh.md；开发构建请确认 resources/ 已同步。", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(guide, "text/plain; charset=utf-8");
  });
}

}  // namespace velto::shell
