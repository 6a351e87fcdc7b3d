#pragma once
// The served mode's push stream: every push goes to each connected
// server-sent-events client in order; the last pushes are kept so a client
// that reconnects with Last-Event-ID misses nothing.
#include "shell/push.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace velto::shell {

class EventStream final : public PushSink {
 public:
  explicit EventStream(std::size_t backlog = 512) : backlog_(backlog) {}

  void push(std::string json) override;

  struct Event {
    std::uint64_t id;
    std::string json;
  };
  // Events after `after_id` (0: only those pushed from now on, unless
  // `replay`), waiting up to `wait` for one. Empty when none came or the
  // stream closed.
  std::deque<Event> next(std::uint64_t& cursor, std::chrono::milliseconds wait);
  // The cursor a new client starts from: the newest id, or `last_event_id`
  // when the client resumes and that id is still in the backlog.
  std::uint64_t start_cursor(std::optional<std::uint64_t> last_event_id) const;

  void close();
  bool closed() const;

  // "id: N\ndata: JSON\n\n"
  static std::string frame(const Event& e);

 private:
  const std::size_t backlog_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace velto::shell
