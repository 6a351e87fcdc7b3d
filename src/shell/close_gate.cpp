#include "shell/close_gate.h"

namespace velto::shell {

CloseGate::Decision CloseGate::on_close_request() {
  if (closing_ || page_gone_) {
    closing_ = true;
    return Decision::kClose;
  }
  if (pending_) return Decision::kWait;
  pending_ = true;
  return Decision::kAskPage;
}

bool CloseGate::on_ask_failed() {
  pending_ = false;
  closing_ = true;
  return true;
}

bool CloseGate::on_page_answer(bool allow) {
  pending_ = false;
  // A later "allow" (after the page's own dialog) closes even when no
  // question is pending.
  if (allow) closing_ = true;
  return allow;
}

bool CloseGate::on_timeout() {
  if (!pending_) return false;
  pending_ = false;
  closing_ = true;
  return true;
}

}  // namespace velto::shell
