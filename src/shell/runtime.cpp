#include "shell/runtime.h"

#include "shell/bridge.h"
#include "shell/event_stream.h"
#include "shell/served.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace velto::shell {

AppContext build_app_context() { return AppContext{build_app_config(), Acl::builtin()}; }

namespace {

class ServedControl final : public ShellControl {
 public:
  void attach(ServedServer* server) { server_ = server; }
  void close_response(bool) override {}  // no window to close
  void exit(int code) override { end(code, false); }
  void restart() override { end(0, true); }

  int code() const { return code_; }
  bool restarting() const { return restart_; }

 private:
  void end(int code, bool restart) {
    bool expected = false;
    if (!ended_.compare_exchange_strong(expected, true)) return;
    code_ = code;
    restart_ = restart;
    if (server_ != nullptr) server_->stop();
  }

  ServedServer* server_ = nullptr;
  std::atomic<bool> ended_{false};
  std::atomic<int> code_{0};
  std::atomic<bool> restart_{false};
};

}  // namespace

RunOutcome run_served(const AppContext& ctx, ShellHost& host, int port) {
  RunOutcome out;
  auto setup = host.setup();
  if (!setup) {
    out.exit_code = 101;
    out.setup_error = setup.error();
    return out;
  }

  AssetHandler assets(core::asset_scope());
  assets.set_data_root(*setup);
  auto events = std::make_shared<EventStream>();
  ServedControl control;
  PageBridge bridge(ctx.config, ctx.acl, host.dispatcher, assets, events, control,
                    BridgeOptions{.gzip_passthrough = true, .max_range_bytes = 0});
  ServedServer server(bridge, *events);
  control.attach(&server);
  host.attach(ipc::AppHandle{
      .emit = [events](const std::string& e, const std::string& p) { events->push(event_message(e, p)); },
      .exit = [&control](int code) { control.exit(code); },
      .restart = [&control] { control.restart(); },
  });

  auto bound = server.bind(port);
  if (!bound) {
    out.exit_code = 101;
    out.start_error = bound.error();
    host.attach({});
    return out;
  }
  std::printf("Velto serving at %s\n", server.address().c_str());
  std::fflush(stdout);

  // SIGINT/SIGTERM are blocked in every thread; this one takes them.
  std::atomic<bool> done{false};
  std::thread signals([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    const timespec slice{0, 200'000'000};
    while (!done) {
      if (sigtimedwait(&set, nullptr, &slice) > 0) {
        control.exit(0);
        return;
      }
    }
  });

  server.run();
  server.stop();
  done = true;
  signals.join();
  host.attach({});
  out.exit_code = control.code();
  out.restart = control.restarting();
  return out;
}

}  // namespace velto::shell
