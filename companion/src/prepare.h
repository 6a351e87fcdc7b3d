#pragma once
// Model preparation: downloads a model's files from the model hub into the
// ModelScope cache. The hub names the files of an id; each file goes
// through a temporary ".part" name, resumes with an HTTP range after a
// broken connection, and must reach the size (and SHA-256, when the hub
// gives one) the hub announced. One preparation runs at a time; a cancel
// stops it and keeps what finished.
#include "engine.h"

#include "core/cancel.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velto::companion {

struct HubFile {
  std::string path;  // relative, validated
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex or empty
};

// The files of the hub's listing reply, or why it is unusable. Paths that
// would leave the model folder are refused.
std::expected<std::vector<HubFile>, std::string> parse_hub_file_list(const std::string& body);
// The files a model needs before it counts as cached, as names.
std::vector<std::string> missing_model_files(const std::filesystem::path& dir, const std::string& model_id);

class Preparer {
 public:
  explicit Preparer(Engine& engine);
  ~Preparer();
  Json start(const std::string& model_id, bool force);
  Json status();
  Json cancel();

 private:
  struct State;
  void run(std::shared_ptr<State> st, std::string model_id, bool force);
  Engine& engine_;
  std::mutex mu_;
  std::shared_ptr<State> current_;
};

}  // namespace velto::companion
