/*
 * Numbers each push and keeps the latest in a bounded deque, which every client reads with its own
 * cursor, waiting on a condition variable that push and close wake.
 */
#include "shell/event_stream.h"

namespace velto::shell {

void EventStream::push(std::string json) {
  {
    std::lock_guard lock(mu_);
    events_.push_back({next_id_++, std::move(json)});
    while (events_.size() > backlog_) events_.pop_front();
  }
  cv_.notify_all();
}

std::uint64_t EventStream::start_cursor(std::optional<std::uint64_t> last_event_id) const {
  std::lock_guard lock(mu_);
  const std::uint64_t newest = next_id_ - 1;
  // With ids 5 to 9 kept, a client that saw 4 resumes there; one that saw 3 has lost event 4 and
  // starts at 9.
  if (last_event_id && *last_event_id <= newest && !events_.empty() && *last_event_id + 1 >= events_.front().id) {
    return *last_event_id;
  }
  return newest;
}

std::deque<EventStream::Event> EventStream::next(std::uint64_t& cursor, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, wait, [&] { return closed_ || next_id_ - 1 > cursor; });
  std::deque<Event> out;
  // Closing wins over unread events: the result is empty and the cursor stays put.
  if (closed_) return out;
  for (const auto& e : events_) {
    if (e.id > cursor) out.push_back(e);
  }
  cursor = next_id_ - 1;
  return out;
}

void EventStream::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool EventStream::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::string EventStream::frame(const Event& e) {
  return "id: " + std::to_string(e.id) + "\ndata: " + e.json + "\n\n";
}

}  // namespace velto::shell
