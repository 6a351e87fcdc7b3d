// Application-level commands: version, build information, licences, data
// root and the front end's log lines.
#include "core/app_state.h"
#include "core/build_info.h"
#include "core/desktop_log.h"
#include "ipc/commands/registry.h"

namespace velto::ipc {

// The handlers capture nothing: each one that needs a path looks AppState up in its own
// CommandContext at the time of the call, so no state pointer is held between calls.
void register_app_commands(CommandTable& t) {
  t.add_sync("app_version", [](CommandContext&) { return reply::ok(OJson(core::kAppVersion)); });

  t.add_sync("app_build_info", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    return reply::ok(core::to_json(core::build_app_build_info(st->app_data_root, st->db_path)));
  });

  t.add_sync("read_third_party_licenses",
             [](CommandContext&) { return reply::ok(core::to_json(core::read_third_party_licenses())); });

  // Opening the guide can fail, so its result goes through answer instead of being wrapped in
  // reply::ok like the plain values around it.
  t.add_sync("open_bundled_user_guide", [](CommandContext&) { return answer(core::open_bundled_user_guide()); });

  t.add_sync("get_app_data_root_path", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    return reply::ok(OJson(core::path_display_text(st->app_data_root)));
  });

  t.add_sync("ui_desktop_log", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    // Both arguments are decoded before the logger is called, so a bad message argument cannot
    // leave a half-made entry behind.
    const auto level = c.arg<std::string>("level");
    const auto message = c.arg<std::string>("message");
    core::ui_desktop_log(st->app_data_root, level, message);
    return reply::null();
  });
}

}  // namespace velto::ipc
