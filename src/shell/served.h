#pragma once
// The served mode's HTTP server: the page bridge over HTTP on 127.0.0.1,
// guarded by the run's token and Host/Origin checks, with the push stream
// under /__events.
#include "shell/bridge.h"
#include "shell/event_stream.h"
#include "shell/served_dialogs.h"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velto::shell {

class ServedServer {
 public:
  // With `dialogs`, the page's dialog routes are served under /__dialog/.
  ServedServer(const PageBridge& bridge, EventStream& events, ServedDialogs* dialogs = nullptr);
  ~ServedServer();
  ServedServer(const ServedServer&) = delete;
  ServedServer& operator=(const ServedServer&) = delete;

  // Binds 127.0.0.1:`port` (0: any free port); the bound port or the error.
  std::expected<int, std::string> bind(int port);
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string address() const;

  // The window's close request without a window: POST /__window/close-request
  // raises it and answers {"answered":true,"allow":…} with the page's answer,
  // or {"answered":false} when the page did not answer in time. Tests and
  // scripts use it; without a handler the route is not found.
  using CloseRequestHandler = std::function<std::optional<bool>()>;
  void set_close_request_handler(CloseRequestHandler handler);

  // Serves until stop(); call after bind().
  void run();
  // From any thread; ends the push streams and waiting calls too.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  const PageBridge& bridge_;
  EventStream& events_;
  std::string token_;
  int port_ = 0;
  CloseRequestHandler close_request_;
  std::atomic<bool> stopping_{false};
};

}  // namespace velto::shell
