#pragma once
// The window's close request: the page may keep the window open (unsaved
// edits, a running transcription); a page that is gone or does not answer
// within the grace period cannot.
#include <chrono>

namespace velto::shell {

class CloseGate {
 public:
  static constexpr std::chrono::milliseconds kAnswerTimeout{2000};

  enum class Decision {
    kClose,    // let the window close now
    kAskPage,  // ask the page, start the answer timer, keep the window
    kWait,     // a question is already pending; keep the window
  };

  // The user asked to close the window.
  Decision on_close_request();
  // The page could not be asked (no bridge, script failed): true = close now.
  bool on_ask_failed();
  // The page answered; true = close now.
  bool on_page_answer(bool allow);
  // The answer timer fired; true = close now.
  bool on_timeout();
  // The page's process ended; later requests close at once.
  void on_page_gone() { page_gone_ = true; }

  bool closing() const { return closing_; }
  bool pending() const { return pending_; }

 private:
  bool pending_ = false;
  bool closing_ = false;
  bool page_gone_ = false;
};

}  // namespace velto::shell
