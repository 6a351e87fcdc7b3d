#include "app/invoke.h"

#include "core/json_parse.h"
#include "media/peaks_generate.h"
#include "shell/push.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <istream>
#include <mutex>
#include <string_view>

namespace velto::app {

namespace {

// Writes `head`, `body`, `tail` and a line break to standard output without
// first copying a body that may be a whole transcript, and in one write where
// the pipe takes it, so the reader wakes once for the line. Written straight
// to the descriptor: the program sets up no C++ streams for its output.
void write_line(std::string_view head, std::string_view body, std::string_view tail) {
  std::string end(tail);
  end.push_back('\n');
  std::array<std::string_view, 3> parts{head, body, end};
  std::size_t first = 0;
  while (first < parts.size()) {
    std::array<iovec, 3> iov{};
    int n = 0;
    for (std::size_t i = first; i < parts.size(); ++i) {
      iov[n++] = iovec{const_cast<char*>(parts[i].data()), parts[i].size()};
    }
    const ssize_t wrote = ::writev(STDOUT_FILENO, iov.data(), n);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return;  // the reader is gone, as a failed stream write would find
    }
    // Drop what was written; a part written in full is skipped.
    auto left = static_cast<std::size_t>(wrote);
    while (first < parts.size() && left >= parts[first].size()) left -= parts[first++].size();
    if (first < parts.size()) parts[first].remove_prefix(left);
  }
}

// One writer for reply lines and pushes, so lines never interleave and
// appear in the order they were produced (the order the page would see).
class LineOut final : public shell::PushSink {
 public:
  void push(std::string json) override { line(json); }
  void line(const std::string& text) { framed({}, text, {}); }
  // A reply line: the reply's text between `head` and `tail`.
  void framed(std::string_view head, const std::string& body, std::string_view tail) {
    std::lock_guard lock(mu_);
    write_line(head, body, tail);
  }

 private:
  std::mutex mu_;
};

// Counts commands whose reply has not been printed yet.
class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mu_);
    ++n_;
  }
  void done() {
    std::lock_guard lock(mu_);
    if (--n_ == 0) cv_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return n_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

// Where a body runs: as the application runs it; on this thread, the only
// one running commands (dispatch_here); or, for an asynchronous body, on
// this thread while it waits for the reply (dispatch_waited).
enum class RunOn { kDispatcher, kHere, kWaited };

// Dispatches `command`; `respond` runs once with its reply (on whichever
// thread answers). Pushes of channels named in the arguments go to `out`.
void dispatch(Application& app, const std::string& command, Json payload, std::shared_ptr<LineOut> out,
              std::optional<std::string> only_channel, std::function<void(ipc::Reply)> respond,
              RunOn run_on = RunOn::kDispatcher) {
  ipc::Invocation inv;
  inv.command = command;
  inv.payload = std::move(payload);
  if (out) {
    inv.channel = [out, only_channel](const std::string& id) -> std::shared_ptr<ipc::ChannelSink> {
      if (only_channel && *only_channel != id) return nullptr;
      return shell::make_channel(out, id);
    };
  }
  auto once = std::make_shared<std::once_flag>();
  inv.respond = [once, respond](ipc::Reply r) { std::call_once(*once, [&] { respond(std::move(r)); }); };
  auto fallback = inv.respond;
  ipc::Dispatcher& d = *app.dispatcher;
  const bool known = run_on == RunOn::kHere     ? d.dispatch_here(std::move(inv))
                     : run_on == RunOn::kWaited ? d.dispatch_waited(std::move(inv))
                                                : d.dispatch_invoke(std::move(inv));
  if (!known) {
    fallback(ipc::reply::text(ipc::Dispatcher::not_found_text(command)));
  }
}

// A single command: nothing else runs meanwhile, so its body runs on this
// thread instead of a command thread started for it.
ipc::Reply call(Application& app, const std::string& command, Json payload) {
  std::promise<ipc::Reply> done;
  auto fut = done.get_future();
  dispatch(
      app, command, std::move(payload), nullptr, std::nullopt,
      [&done](ipc::Reply r) { done.set_value(std::move(r)); }, RunOn::kHere);
  return fut.get();
}

// {"ok":…} or {"err":…}, with "id" when the request carried one, as its own line.
void print_reply(LineOut& out, const ipc::Reply& r, const std::optional<std::string>& id) {
  const std::string tail = id ? ",\"id\":" + Json(*id).dump() + "}" : std::string("}");
  out.framed(r.ok ? "{\"ok\":" : "{\"err\":", r.json, tail);
}

int fail_start(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return kExitStartFailure;
}

// Pipes of a megabyte each way when the system allows it (a failure keeps
// the default): a transcript-sized request or reply then crosses in a few
// system calls instead of one blocking round per 64 KiB.
void widen_pipes() {
  constexpr int kPipeBytes = 1 << 20;
  for (const int fd : {0, 1}) (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

// `invoke -`: one request per line. A request waits for its reply before the
// next line is read, unless it carries "id": then it runs on while later
// lines are read (a cancel can reach a running job), and its reply line
// carries the id. Events and channel messages print as their own lines
// exactly as the page would receive them.
void run_stream(Application& app) {
  auto out = std::make_shared<LineOut>();
  app.attach_transport(ipc::AppHandle{
      .emit = [out](const std::string& event,
                    const std::string& payload) { out->push(shell::event_message(event, payload)); },
      .exit = nullptr,
      .restart = nullptr});
  Outstanding pending;
  // Request lines can be megabytes (a whole transcript): they are read through
  // a buffer of the pipe's size, in blocks.
  widen_pipes();
  __gnu_cxx::stdio_filebuf<char> in_buffer(STDIN_FILENO, std::ios::in, std::size_t{1} << 20);
  std::istream in(&in_buffer);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json req = core::parse_json(line).value_or(Json());
    if (!req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
      print_reply(*out, ipc::reply::text("invalid request line: expected {\"cmd\":\"…\",\"args\":{…}}"),
                  std::nullopt);
      continue;
    }
    Json payload = req.contains("args") ? std::move(req["args"]) : Json::object();
    std::optional<std::string> id;
    if (req.contains("id") && req["id"].is_string()) id = req["id"].get<std::string>();
    std::optional<std::string> channel;
    if (req.contains("channel") && req["channel"].is_string()) channel = req["channel"].get<std::string>();
    const std::string cmd = req["cmd"].get<std::string>();
    pending.add();
    if (id) {
      dispatch(app, cmd, std::move(payload), out, channel, [out, id, &pending](ipc::Reply r) {
        print_reply(*out, r, id);
        pending.done();
      });
    } else {
      std::promise<void> answered;
      auto fut = answered.get_future();
      dispatch(app, cmd, std::move(payload), out, channel, [out, &answered, &pending](ipc::Reply r) {
        print_reply(*out, r, std::nullopt);
        pending.done();
        answered.set_value();
      }, RunOn::kWaited);
      fut.wait();
    }
  }
  pending.wait_all();
}

}  // namespace

int run_invoke(const std::vector<std::string>& args) {
  if (args.empty()) return fail_start("usage: velto-desktop invoke CMD [JSON] | invoke -");
  Json single_payload = Json::object();
  const bool streaming = args[0] == "-";
  if (!streaming && args.size() > 1) {
    auto parsed = core::parse_json(args[1]);
    if (!parsed) return fail_start("invalid JSON arguments: " + args[1]);
    single_payload = std::move(*parsed);
  }
  // A single command's table holds that command alone.
  Application app(streaming ? std::nullopt : std::optional<std::string>(args[0]));
  // A single command never starts the companion nor the import back-fill;
  // `invoke -` runs as the application does.
  app.start_companion = streaming;
  app.whole_pool_up_front = streaming;
  app.import_backfill = streaming;
  app.preload_http = streaming;
  // A single command opens the database when it first uses it; a failed
  // opening ends the run as a failed start-up would.
  app.deferred_database = !streaming;
  app.deferred_failure = [](const std::string& error) {
    std::fflush(nullptr);
    std::_Exit(fail_start("Failed to setup app: " + error));
  };
  if (auto r = app_setup(app); !r) return fail_start("Failed to setup app: " + r.error());

  int code = 0;
  if (!streaming) {
    const ipc::Reply r = call(app, args[0], std::move(single_payload));
    write_line({}, r.json, {});
    code = r.ok ? 0 : 1;
  } else {
    run_stream(app);
  }
  // A peaks worker ended by the exit would leave its lock file behind and
  // block the next generation of that file until the lock grows stale.
  media::wait_for_peaks_workers();
  handle_exit(app);
  // The back-fill may still run; SQLite and our temp-then-rename writes
  // make ending it here safe.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace velto::app
