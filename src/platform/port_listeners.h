#pragma once
// Who listens on a local TCP port, and ending them. Linux: the listening
// sockets come from /proc/net/tcp and /proc/net/tcp6, their owners from the
// socket links under /proc/<pid>/fd. Only listeners reachable on the IPv4
// loopback address count (bound to 127.0.0.1 or to a wildcard address).
#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace velto::platform {

struct PortListener {
  int pid = 0;
  unsigned uid = 0;
};

// What the clean-up needs of the system; tests replace it.
class PortListenerSystem {
 public:
  virtual ~PortListenerSystem() = default;
  // Processes listening on the port; an error text when /proc cannot be read.
  virtual std::expected<std::vector<PortListener>, std::string> listeners(int port) = 0;
  virtual void send_signal(int pid, int sig) = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
  virtual int self_pid() = 0;
  virtual unsigned self_uid() = 0;
};

// The real one, reading /proc below `proc_root`.
class ProcPortListeners final : public PortListenerSystem {
 public:
  explicit ProcPortListeners(std::string proc_root = "/proc") : root_(std::move(proc_root)) {}
  std::expected<std::vector<PortListener>, std::string> listeners(int port) override;
  void send_signal(int pid, int sig) override;
  void sleep_for(std::chrono::milliseconds d) override;
  int self_pid() override;
  unsigned self_uid() override;

 private:
  std::string root_;
};

// Socket inodes listening on the port in one /proc/net/tcp{,6} table text.
std::vector<unsigned long> parse_listening_inodes(const std::string& table, int port, bool ipv6);

// What one pass of the clean-up did.
struct ListenerCleanup {
  std::vector<int> terminated;  // sent SIGTERM
  std::vector<int> killed;      // still there after the grace, sent SIGKILL
  std::vector<int> skipped;     // other users' processes, left alone
};

// SIGTERM to every listener of the port (never this process, never another
// user's), `grace` later SIGKILL to those still listening.
std::expected<ListenerCleanup, std::string> end_port_listeners(PortListenerSystem& system, int port,
                                                               std::chrono::milliseconds grace);

}  // namespace velto::platform
