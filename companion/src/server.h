#pragma once
// The companion's HTTP interface on cpp-httplib.
#include "engine.h"
#include "jobs.h"
#include "prepare.h"

#include <filesystem>
#include <memory>

namespace httplib {
class Server;
}

namespace velto::companion {

inline constexpr std::uint64_t kMaxUploadBytes = 512ull * 1024 * 1024;

class CompanionServer {
 public:
  explicit CompanionServer(CompanionConfig config);
  ~CompanionServer();
  // Binds and serves until stop(); an error text when it cannot bind.
  std::expected<void, std::string> run();
  void stop();
  Engine& engine() { return engine_; }

 private:
  void routes();
  Engine engine_;
  Jobs jobs_;
  Preparer preparer_;
  std::filesystem::path upload_dir_;
  std::unique_ptr<httplib::Server> server_;
};

// The routes GET / lists, as "METHOD /path".
std::vector<std::string> companion_routes();

// What a caller without the token sees of a route open to everyone (health,
// prepare status; GET / lists routes only): every absolute path cut to its last component and
// no job id, only whether a job is there ("job_active").
Json open_route_view(Json reply);

}  // namespace velto::companion
