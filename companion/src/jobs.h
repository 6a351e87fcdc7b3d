#pragma once
// Asynchronous transcription jobs: each runs on its own thread, reports its
// window progress and the segments found so far (cumulatively), can be
// cancelled, and is kept for 30 minutes after it ends.
#include "engine.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velto::companion {

class Jobs {
 public:
  explicit Jobs(Engine& engine, std::chrono::milliseconds keep = std::chrono::minutes(30));
  ~Jobs();
  // Takes over the uploaded file (removed when the job ends).
  std::string start(std::filesystem::path upload);
  // The status document; phase "unknown" for an id it does not know.
  Json status(const std::string& id);
  // True when the job was still running and is now asked to stop.
  bool cancel(const std::string& id);
  std::size_t size();

 private:
  struct Job;
  void purge_locked();
  Engine& engine_;
  std::chrono::milliseconds keep_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
};

std::string new_job_id();

}  // namespace velto::companion
