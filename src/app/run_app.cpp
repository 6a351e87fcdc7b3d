#include "app/run_app.h"

#include "app/application.h"
#include "core/build_info.h"
#include "shell/runtime.h"
#include "shell/update_install.h"

#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velto::app {

namespace {

constexpr std::size_t kConfigStackBytes = 8u * 1024 * 1024;

struct Options {
  bool serve = false;
  int port = 0;
  bool help = false;
  bool version = false;
};

constexpr const char* kUsage =
    "usage: velto-desktop               open the main window\n"
    "       velto-desktop --serve [--port N]\n"
    "                                   serve the application on 127.0.0.1 (no window)\n"
    "       velto-desktop invoke CMD [JSON] | invoke -\n"
    "       velto-desktop --version | --help\n";

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  bool port_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--serve") {
      o.serve = true;
    } else if (a == "--port" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      int port = -1;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      if (ec != std::errc() || p != v.data() + v.size() || port < 0 || port > 65535) return std::nullopt;
      o.port = port;
      port_given = true;
    } else {
      return std::nullopt;
    }
  }
  if (port_given && !o.serve) return std::nullopt;
  return o;
}

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  // Detached workers (back-fill, peaks) may still run; SQLite and the
  // temp-then-rename writes make ending them here safe.
  std::_Exit(code);
}

[[noreturn]] void restart_process(char** argv) {
  std::fflush(nullptr);
  // The new image inherits no descriptor of this one (listening socket,
  // database, pipes).
  ::close_range(3, ~0U, 0);
  // After an update /proc/self/exe names the previous tree's file; the
  // installation's own path holds the new program.
  const auto updated = shell::restart_executable();
  ::execv(updated ? updated->c_str() : "/proc/self/exe", argv);
  std::perror("velto-desktop: restart failed");
  std::_Exit(1);
}

// Builds the configuration on a thread with an 8 MiB stack.
std::optional<shell::AppContext> build_context() {
  struct Job {
    std::optional<shell::AppContext> ctx;
    std::string error;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->ctx.emplace(shell::build_app_context());
        } catch (const std::exception& e) {
          j->error = e.what();
        } catch (...) {
          j->error = "unknown failure";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!job.ctx) std::fprintf(stderr, "velto-desktop: building the application configuration panicked: %s\n", job.error.c_str());
  return std::move(job.ctx);
}

}  // namespace

int run_app(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Asked for: the answer goes to standard output and is no failure.
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("velto-desktop %s\n", core::kAppVersion);
    return 0;
  }

  auto ctx = build_context();
  if (!ctx) end_process(kExitStartFailure);

  Application app;
  shell::ShellHost host{
      *app.dispatcher,
      [&app](ipc::AppHandle h) { app.attach_transport(std::move(h)); },
      [&app]() -> std::expected<std::filesystem::path, std::string> {
        if (auto r = app_setup(app); !r) return std::unexpected(r.error());
        return app.app_state->app_data_root;
      },
  };

  const shell::RunOutcome out =
      options->serve ? shell::run_served(*ctx, host, options->port) : shell::run_window(*ctx, host);
  if (out.setup_error) {
    std::fprintf(stderr, "Failed to setup app: %s\n", out.setup_error->c_str());
    end_process(kExitStartFailure);
  }
  if (out.start_error) {
    std::fprintf(stderr, "velto-desktop: %s\n", out.start_error->c_str());
    end_process(kExitStartFailure);
  }
  handle_exit(app);
  if (out.restart) restart_process(argv);
  end_process(out.exit_code);
}

}  // namespace velto::app
