/*
 * Finds the processes behind a listening TCP port and signals them to end. The socket tables give
 * inode numbers for the port, and a walk over the processes' open descriptors matches those inodes
 * to pids, because the tables name no process. The clean-up runs that search twice, once for
 * SIGTERM and, after the grace, again for SIGKILL, so the second signal goes by who listens then.
 * It reaches the system only through the interface passed to it.
 */
#include "platform/port_listeners.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace velto::platform {

namespace {

constexpr const char* kListenState = "0A";

// Local addresses through which 127.0.0.1:port reaches the socket: the
// loopback address itself and the wildcard ones, as /proc prints them.
bool reachable_on_loopback(const std::string& addr, bool ipv6) {
  if (!ipv6) return addr == "0100007F" || addr == "00000000";
  return addr == "00000000000000000000000000000000" ||  // ::
         addr == "0000000000000000FFFF00000100007F" ||  // ::ffff:127.0.0.1
         addr == "0000000000000000FFFF000000000000";    // ::ffff:0.0.0.0
}

std::expected<std::string, std::string> read_all(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::unexpected(path + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::vector<unsigned long> parse_listening_inodes(const std::string& table, int port, bool ipv6) {
  std::vector<unsigned long> out;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    // Accepted connections have the listener's local port too; without this test their sockets
    // would count as well.
    if (state != kListenState) continue;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    unsigned long p = 0;
    try {
      // The port is hexadecimal in plain digit order: 0100007F:1F90 is port 8080.
      p = std::stoul(local.substr(colon + 1), nullptr, 16);
    } catch (...) {
      continue;
    }
    if (static_cast<int>(p) != port || !reachable_on_loopback(local.substr(0, colon), ipv6)) continue;
    try {
      const unsigned long ino = std::stoul(inode);
      if (ino != 0) out.push_back(ino);
    } catch (...) {
    }
  }
  return out;
}

// A socket inherited over fork is held by several processes, and each holder that can be read is
// returned. Processes whose fd folder cannot be read are left out, so an empty result does not
// prove the port free.
std::expected<std::vector<PortListener>, std::string> ProcPortListeners::listeners(int port) {
  std::set<unsigned long> inodes;
  auto v4 = read_all(root_ + "/net/tcp");
  if (!v4) return std::unexpected(v4.error());
  for (auto i : parse_listening_inodes(*v4, port, false)) inodes.insert(i);
  // A kernel without IPv6 has no tcp6 table.
  if (auto v6 = read_all(root_ + "/net/tcp6")) {
    for (auto i : parse_listening_inodes(*v6, port, true)) inodes.insert(i);
  }
  std::vector<PortListener> out;
  // No match spares the walk over the processes.
  if (inodes.empty()) return out;
  DIR* proc = ::opendir(root_.c_str());
  if (proc == nullptr) return std::unexpected(root_ + ": " + std::strerror(errno));
  while (dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const std::string fd_dir = root_ + "/" + name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (fds == nullptr) continue;  // gone, or not ours to read
    bool holds = false;
    while (dirent* f = ::readdir(fds)) {
      char target[128];
      const std::string link = fd_dir + "/" + f->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      unsigned long ino = 0;
      // Links to files and pipes do not match the pattern; "socket:[48213]" gives inode 48213.
      if (std::sscanf(target, "socket:[%lu]", &ino) == 1 && inodes.count(ino) != 0) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    if (!holds) continue;
    struct stat st {};
    // The folder's owner is normally the process's effective user, the same kind of id that
    // self_uid() returns. A process that has ended since its descriptors were read is dropped
    // here.
    if (::stat((root_ + "/" + name).c_str(), &st) != 0) continue;
    out.push_back({std::stoi(name), static_cast<unsigned>(st.st_uid)});
  }
  ::closedir(proc);
  return out;
}

void ProcPortListeners::send_signal(int pid, int sig) { ::kill(pid, sig); }
void ProcPortListeners::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }
int ProcPortListeners::self_pid() { return static_cast<int>(::getpid()); }
unsigned ProcPortListeners::self_uid() { return static_cast<unsigned>(::geteuid()); }

std::expected<ListenerCleanup, std::string> end_port_listeners(PortListenerSystem& system, int port,
                                                               std::chrono::milliseconds grace) {
  ListenerCleanup done;
  const int me = system.self_pid();
  const unsigned my_uid = system.self_uid();
  auto pass = [&](int sig, std::vector<int>& acted) -> std::expected<void, std::string> {
    auto found = system.listeners(port);
    if (!found) return std::unexpected(found.error());
    for (const auto& l : *found) {
      if (l.pid == me || l.pid <= 0) continue;
      if (l.uid != my_uid) {
        // Both passes can meet the same foreign listener; it is listed once.
        if (std::find(done.skipped.begin(), done.skipped.end(), l.pid) == done.skipped.end()) {
          done.skipped.push_back(l.pid);
        }
        continue;
      }
      // Each pass has its own list, so a pid that outlives SIGTERM appears in both terminated and
      // killed.
      if (std::find(acted.begin(), acted.end(), l.pid) != acted.end()) continue;
      system.send_signal(l.pid, sig);
      acted.push_back(l.pid);
    }
    return {};
  };
  if (auto r = pass(SIGTERM, done.terminated); !r) return std::unexpected(r.error());
  system.sleep_for(grace);
  // An error here comes back after the SIGTERMs have gone out.
  if (auto r = pass(SIGKILL, done.killed); !r) return std::unexpected(r.error());
  return done;
}

}  // namespace velto::platform
