// Listeners of a port from /proc tables, and the clean-up that ends them.
#include "platform/port_listeners.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace velto::platform {
namespace {

// The tables start with this title line, which the parser has to pass over without taking it for a
// socket.
constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(PortListeners, ParsesListeningSocketsReachableOnLoopback) {
  // Ports are plain hex, so 2225 is 8741, while IPv4 addresses have their bytes reversed: 0100007F
  // is 127.0.0.1. State 0A is LISTEN, and the inode is the tenth column.
  const std::string v4 = std::string(kHeader) +
                         // 127.0.0.1:8741 LISTEN
                         "   0: 0100007F:2225 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111\n"
                         // 0.0.0.0:8741 LISTEN (python -m http.server)
                         "   1: 00000000:2225 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 222\n"
                         // 10.0.0.5:8741 LISTEN: not reachable on loopback
                         "   2: 0500000A:2225 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 333\n"
                         // 127.0.0.1:8741 ESTABLISHED
                         "   3: 0100007F:2225 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 444\n"
                         // 127.0.0.1:8742 LISTEN
                         "   4: 0100007F:2226 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 555\n";
  // Each rejected row breaks a single condition: 333 the address, 444 the state, 555 the port.
  // Dropping one of the checks therefore adds exactly one inode to the result.
  EXPECT_EQ(parse_listening_inodes(v4, 8741, false), (std::vector<unsigned long>{111, 222}));
  const std::string v6 = std::string(kHeader) +
                         "   0: 00000000000000000000000000000000:2225 00000000000000000000000000000000:0000 0A "
                         "00000000:00000000 00:00000000 00000000     0        0 666\n"
                         "   1: 00000000000000000000000001000000:2225 00000000000000000000000000000000:0000 0A "
                         "00000000:00000000 00:00000000 00000000     0        0 777\n";
  // [::]:8741 accepts 127.0.0.1 too; [::1] does not.
  EXPECT_EQ(parse_listening_inodes(v6, 8741, true), (std::vector<unsigned long>{666}));
}

class FakeSystem final : public PortListenerSystem {
 public:
  std::vector<std::vector<PortListener>> passes;
  std::vector<std::pair<int, int>> signals;
  std::vector<long> sleeps;
  std::expected<std::vector<PortListener>, std::string> listeners(int) override {
    if (passes.empty()) return std::unexpected(std::string("no /proc"));
    auto p = passes.front();
    // The last pass is kept and repeats for later scans. With no passes at all the scan fails.
    if (passes.size() > 1) passes.erase(passes.begin());
    return p;
  }
  void send_signal(int pid, int sig) override { signals.emplace_back(pid, sig); }
  void sleep_for(std::chrono::milliseconds d) override { sleeps.push_back(static_cast<long>(d.count())); }
  int self_pid() override { return 10; }
  unsigned self_uid() override { return 1000; }
};

TEST(PortListeners, EndsOwnListenersPolitelyThenForcefully) {
  FakeSystem sys;
  // In the first scan 10 is the caller itself and 30 belongs to another user, so only 20 and 40
  // get SIGTERM. The second scan still shows 20, which is then killed. 30 is listed as skipped, 10
  // nowhere.
  sys.passes = {{{10, 1000}, {20, 1000}, {30, 0}, {40, 1000}}, {{20, 1000}, {30, 0}}};
  auto done = end_port_listeners(sys, 8741, std::chrono::milliseconds(400));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->terminated, (std::vector<int>{20, 40}));
  EXPECT_EQ(done->killed, (std::vector<int>{20}));
  EXPECT_EQ(done->skipped, (std::vector<int>{30}));
  // The order counts too: both SIGTERMs go out before the single wait of 400 ms, and SIGKILL
  // follows only after it.
  EXPECT_EQ(sys.signals, (std::vector<std::pair<int, int>>{{20, SIGTERM}, {40, SIGTERM}, {20, SIGKILL}}));
  EXPECT_EQ(sys.sleeps, (std::vector<long>{400}));

  FakeSystem broken;
  // A failed scan comes back as the error text unchanged.
  EXPECT_EQ(end_port_listeners(broken, 8741, std::chrono::milliseconds(400)).error(), "no /proc");
}

}  // namespace
}  // namespace velto::platform
