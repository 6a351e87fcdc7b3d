#pragma once
// A cpp-httplib server on a loopback address and a free port, started on its
// own thread and stopped when it goes out of scope. Handlers that must hang
// wait on `wait_released()`, which the destructor releases first so the
// server can stop promptly.
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace velto::testing {

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
    server_ = std::make_unique<httplib::Server>();
  }
  // HTTPS with the given certificate chain and key (PEM files).
  LoopbackHttpServer(std::string host, const std::string& cert_pem, const std::string& key_pem)
      : host_(std::move(host)) {
    server_ = std::make_unique<httplib::SSLServer>(cert_pem.c_str(), key_pem.c_str());
    if (!server_->is_valid()) throw std::runtime_error("test TLS server did not accept its certificate");
    tls_ = true;
  }
  ~LoopbackHttpServer() {
    released_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& on() { return *server_; }

  // Binds and serves; call after the handlers are registered.
  void start() {
    // Clients keep connections open; a short keep-alive lets stop() return
    // without waiting out the default five seconds.
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port(host_.c_str());
    if (port_ <= 0) throw std::runtime_error("cannot bind the test server to " + host_);
    // The socket already listens after binding; early connections queue.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return std::string(tls_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_) + path;
  }

  // Blocks a handler until the server is torn down (or `limit` passes).
  void wait_released(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!released_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::string host_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::atomic<bool> released_{false};
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline int dead_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace velto::testing
