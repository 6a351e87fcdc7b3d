/*
 * Runs the served mode: it wires bridge, event stream, dialogs and HTTP server together, blocks in
 * the server's loop and reports how the run ended. A command or the signal thread ends the run
 * through ServedControl, which records the code and stops the server; run_served() reads the
 * result afterwards. The dialog provider, wait scope and host handle refer to objects of this run,
 * so each return after they are installed takes them back first.
 */
#include "shell/runtime.h"

#include "core/desktop_log.h"
#include "core/executors.h"
#include "shell/bridge.h"
#include "shell/close_gate.h"
#include "shell/event_stream.h"
#include "platform/file_dialogs.h"
#include "shell/served.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace velto::shell {

AppContext build_app_context() { return AppContext{build_app_config(), Acl::builtin()}; }

namespace {

int g_signal_pipe = -1;

class ServedControl final : public ShellControl {
 public:
  // Called with null before the server is destroyed. Sharing mu_ with end() makes that call wait
  // for a stop() in progress.
  void attach(ServedServer* server) {
    std::lock_guard lock(mu_);
    server_ = server;
  }
  // Written without a lock, so it must come before the server runs and close_response() may read
  // it.
  void set_data_root(std::filesystem::path root) { root_ = std::move(root); }

  // There is no window: a close request is put to the page like the window
  // does it, and its answer is reported; the served process goes on.
  std::optional<bool> ask_close(EventStream& events) {
    // Held from the reset through the push until the wait releases it, so an answer that comes at
    // once blocks in close_response() rather than being wiped or missed. On a timeout the result
    // is empty.
    std::unique_lock lock(close_mu_);
    answer_.reset();
    events.push(event_message("velto://close-requested", "null"));
    close_cv_.wait_for(lock, CloseGate::kAnswerTimeout, [this] { return answer_.has_value(); });
    return answer_;
  }
  void close_response(bool allow) override {
    if (!root_.empty()) {
      core::append_desktop_log(root_, allow ? "INFO window close: page answered allow=true"
                                            : "INFO window close: page answered allow=false");
    }
    std::lock_guard lock(close_mu_);
    answer_ = allow;
    close_cv_.notify_all();
  }
  void exit(int code) override { end(code, false); }
  void restart() override { end(0, true); }

  int code() const { return code_; }
  bool restarting() const { return restart_; }

 private:
  void end(int code, bool restart) {
    bool expected = false;
    // The first caller wins: exit(3) followed by restart() ends with code 3 and no restart.
    if (!ended_.compare_exchange_strong(expected, true)) return;
    code_ = code;
    restart_ = restart;
    std::lock_guard lock(mu_);
    // Null once detached, so a command that outlives the server does not reach it through here.
    if (server_ != nullptr) server_->stop();
  }

  std::mutex mu_;
  ServedServer* server_ = nullptr;
  std::filesystem::path root_;
  std::mutex close_mu_;
  std::condition_variable close_cv_;
  std::optional<bool> answer_;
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
  // Shared: a command still running after the server has gone may call it.
  auto control_ptr = std::make_shared<ServedControl>();
  ServedControl& control = *control_ptr;
  PageBridge bridge(ctx.config, ctx.acl, host.dispatcher, assets, events, control,
                    BridgeOptions{.gzip_passthrough = true, .max_range_bytes = 0});
  // Without a display the commands' file dialogs are put to the page.
  remove_dialog_leftovers(*setup);
  auto dialogs = std::make_shared<ServedDialogs>(*setup, events);
  platform::set_dialog_provider(dialogs);
  // A command waiting for the page's answer holds no other command up.
  platform::set_dialog_wait_scope([] { return std::make_shared<core::SerialExecutor::StepAside>(); });
  ServedServer server(bridge, *events, dialogs.get());
  control.attach(&server);
  control.set_data_root(*setup);
  // A plain reference to control is enough, as the server is declared later and so destroyed
  // first.
  server.set_close_request_handler([&control, events] { return control.ask_close(*events); });
  host.attach(ipc::AppHandle{
      .emit = [events](const std::string& e, const std::string& p) { events->push(event_message(e, p)); },
      .exit = [control_ptr](int code) { control_ptr->exit(code); },
      .restart = [control_ptr] { control_ptr->restart(); },
  });

  auto bound = server.bind(port);
  if (!bound) {
    out.exit_code = 101;
    out.start_error = bound.error();
    platform::set_dialog_provider(nullptr);
    platform::set_dialog_wait_scope({});
    dialogs->shutdown();
    host.attach({});
    control.attach(nullptr);
    return out;
  }
  // SIGINT/SIGTERM end the run: the handler only writes to a pipe, which
  // this thread watches (whichever thread the signal lands on).
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    out.exit_code = 101;
    out.start_error = "cannot create the signal pipe";
    platform::set_dialog_provider(nullptr);
    platform::set_dialog_wait_scope({});
    dialogs->shutdown();
    host.attach({});
    control.attach(nullptr);
    return out;
  }
  // Set before the handlers are installed, because they write to whatever descriptor it holds.
  g_signal_pipe = fds[1];
  struct sigaction sa {};
  sa.sa_handler = [](int) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe, &b, 1);
  };
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  std::atomic<bool> done{false};
  std::thread signals([&] {
    while (!done) {
      pollfd p{fds[0], POLLIN, 0};
      // The 200 ms limit lets the thread notice `done` when no signal comes, so the join below can
      // finish.
      if (::poll(&p, 1, 200) > 0) {
        control.exit(0);
        return;
      }
    }
  });

  std::printf("Velto serving at %s\n", server.address().c_str());
  // Flushed at once because run() blocks next, and a piped stdout would otherwise hold the address
  // back.
  std::fflush(stdout);
  server.run();
  server.stop();
  platform::set_dialog_provider(nullptr);
  platform::set_dialog_wait_scope({});
  dialogs->shutdown();
  done = true;
  // Joined before the pipe is closed, since the thread polls it. The handlers also return to their
  // defaults before the close, since they write to it.
  signals.join();
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::close(fds[0]);
  ::close(fds[1]);
  host.attach({});
  control.attach(nullptr);
  // A signal yields 0 here unless a command ended the run earlier with its own code.
  out.exit_code = control.code();
  out.restart = control.restarting();
  return out;
}

}  // namespace velto::shell
