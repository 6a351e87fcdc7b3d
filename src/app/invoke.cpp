#include "app/invoke.h"

#include <cstdio>
#include <future>
#include <iostream>

namespace velto::app {

namespace {

ipc::Reply call(Application& app, const std::string& command, Json payload) {
  std::promise<ipc::Reply> done;
  auto fut = done.get_future();
  ipc::Invocation inv;
  inv.command = command;
  inv.payload = std::move(payload);
  inv.respond = [&done](ipc::Reply r) { done.set_value(std::move(r)); };
  if (!app.dispatcher->dispatch_invoke(std::move(inv))) {
    return ipc::reply::text(ipc::Dispatcher::not_found_text(command));
  }
  return fut.get();
}

int fail_start(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return kExitStartFailure;
}

}  // namespace

int run_invoke(const std::vector<std::string>& args) {
  if (args.empty()) return fail_start("usage: velto-desktop invoke CMD [JSON] | invoke -");
  Json single_payload = Json::object();
  const bool streaming = args[0] == "-";
  if (!streaming && args.size() > 1) {
    single_payload = Json::parse(args[1], nullptr, false);
    if (single_payload.is_discarded()) return fail_start("invalid JSON arguments: " + args[1]);
  }
  Application app;
  if (auto r = app_setup(app); !r) return fail_start("Failed to setup app: " + r.error());

  int code = 0;
  if (!streaming) {
    const ipc::Reply r = call(app, args[0], std::move(single_payload));
    std::cout << r.json << std::endl;
    code = r.ok ? 0 : 1;
  } else {
    // Request lines can be megabytes (a whole transcript); unsynchronised
    // streams read them in blocks instead of one stdio call per character.
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      Json req = Json::parse(line, nullptr, false);
      ipc::Reply r;
      if (!req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
        r = ipc::reply::text("invalid request line: expected {\"cmd\":\"…\",\"args\":{…}}");
      } else {
        Json payload = req.contains("args") ? req["args"] : Json::object();
        r = call(app, req["cmd"].get<std::string>(), std::move(payload));
      }
      std::cout << (r.ok ? "{\"ok\":" : "{\"err\":") << r.json << "}" << std::endl;
    }
  }
  handle_exit(app);
  std::cout.flush();
  // Detached workers (back-fill, peaks) may still run; SQLite and our
  // temp-then-rename writes make ending them here safe.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace velto::app
