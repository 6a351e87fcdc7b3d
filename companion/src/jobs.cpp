/*
 * Runs each transcription on a detached thread and lets callers poll or cancel it by id. start()
 * puts a shared Job in the map and hands the same pointer to the thread, so a record that leaves
 * the map lives on while the thread uses it. mu_ guards the map and each Job's own mu guards its
 * fields; where both are held, mu_ is taken first. A job goes from queued to running, then to
 * done, cancelled or error.
 */
#include "jobs.h"

#include <openssl/rand.h>

#include <atomic>
#include <thread>

namespace velto::companion {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Jobs::Job {
  std::string id;
  // Atomic because the engine is given a pointer to it and knows nothing of mu.
  std::atomic<bool> cancel{false};
  std::mutex mu;
  std::string phase = "queued";
  std::size_t window_index = 0;
  std::size_t window_count = 0;
  Json segments = Json::array();
  Json result;
  Json error;
  std::string message;
  // Empty until the thread records an outcome, which keeps purge_locked() from dropping a job that
  // is still running.
  std::optional<Clock::time_point> ended;
};

std::string new_job_id() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  static const char* hex = "0123456789abcdef";
  std::string s;
  // High nibble first: 0xa7 becomes "a7", so 16 bytes give a 32-digit id.
  for (unsigned char c : b) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
  }
  return s;
}

Jobs::Jobs(Engine& engine, std::chrono::milliseconds keep) : engine_(engine), keep_(keep) {}

Jobs::~Jobs() {
  std::lock_guard lock(mu_);
  for (auto& [_, j] : jobs_) j->cancel = true;
}

void Jobs::purge_locked() {
  const auto now = Clock::now();
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    std::lock_guard jl(it->second->mu);
    if (it->second->ended && now - *it->second->ended > keep_) {
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string Jobs::start(fs::path upload) {
  auto job = std::make_shared<Job>();
  job->id = new_job_id();
  {
    std::lock_guard lock(mu_);
    purge_locked();
    jobs_[job->id] = job;
  }
  std::thread([this, job, upload = std::move(upload)] {
    {
      std::lock_guard jl(job->mu);
      job->phase = "running";
    }
    auto r = engine_.transcribe(upload, &job->cancel, [&](const TranscribeProgress& p) {
      std::lock_guard jl(job->mu);
      job->window_index = p.window_index;
      job->window_count = p.window_count;
      if (p.segments != nullptr) job->segments = *p.segments;
    });
    std::error_code ec;
    fs::remove(upload, ec);
    std::lock_guard jl(job->mu);
    if (r) {
      job->phase = "done";
      job->result = std::move(*r);
      job->segments = job->result["segments"];
      job->message = "ok";
    } else if (r.error().code == "cancelled" || job->cancel) {
      // A failure of another kind after a cancel request also ends as cancelled, not as an error.
      job->phase = "cancelled";
      job->message = "cancelled";
    } else {
      job->phase = "error";
      job->error = Json{{"code", r.error().code}, {"message", r.error().message}};
      job->message = r.error().message;
    }
    job->ended = Clock::now();
  }).detach();
  return job->id;
}

Json Jobs::status(const std::string& id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mu_);
    purge_locked();
    if (auto it = jobs_.find(id); it != jobs_.end()) job = it->second;
  }
  Json s;
  s["job_id"] = id;
  if (!job) {
    s["phase"] = "unknown";
    return s;
  }
  std::lock_guard jl(job->mu);
  s["phase"] = job->phase;
  s["window_index"] = job->window_index;
  s["window_count"] = job->window_count;
  s["segments_total"] = job->segments.size();
  s["segments_delta"] = job->segments;
  if (!job->message.empty()) s["message"] = job->message;
  if (!job->error.is_null()) s["error"] = job->error;
  if (job->phase == "done") {
    for (auto it = job->result.begin(); it != job->result.end(); ++it) {
      // Keys set above win, so a result cannot replace job_id or phase.
      if (!s.contains(it.key())) s[it.key()] = it.value();
    }
    // A result without its own index reports the window count: after a last progress of 3 of 4, a
    // done job shows 4 of 4.
    s["window_index"] = job->result.value("window_index", job->window_count);
    s["window_count"] = job->result.value("window_count", job->window_count);
  }
  return s;
}

bool Jobs::cancel(const std::string& id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mu_);
    if (auto it = jobs_.find(id); it != jobs_.end()) job = it->second;
  }
  if (!job) return false;
  std::lock_guard jl(job->mu);
  // The outcome is recorded under the same mutex, so true means none was recorded yet; a
  // transcription that has just succeeded can still end as done.
  if (job->ended) return false;
  job->cancel = true;
  return true;
}

std::size_t Jobs::size() {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

}  // namespace velto::companion
