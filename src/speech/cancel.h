#pragma once
// Cancellation of transcription runs. A run with a request id registers a
// shared token under the trimmed id; project_cancel_transcribe removes the
// id and fires the token. A run notices either way: its HTTP transfers
// carry the token, and its checks and waits find the id gone.
#include "core/cancel.h"
#include "speech/cancel_state.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::speech {

inline constexpr std::string_view kCancelStateUnavailableText = "转写取消状态不可用。";
inline constexpr std::string_view kMissingRequestIdText = "缺少转写请求 id。";
inline constexpr std::chrono::milliseconds kCancelCheckSlice{250};

// A cancellable run: the registry, its id as registered and its token.
struct CancelPair {
  const TranscribeCancelState* state = nullptr;
  std::string request_id;
  core::CancelTokenPtr token;
};

// Trims the id; removes it and fires its token. True when it was registered.
std::expected<bool, std::string> project_cancel_transcribe(TranscribeCancelState& state, std::string_view request_id);

// Without a pair: never cancelled. With one: "转写已取消" once the id is gone.
std::expected<void, std::string> check_transcribe_cancelled(const std::optional<CancelPair>& pair);

// Waits for `d`; with a pair, checks before the first slice and after each
// slice of at most 250 ms (waking early when the token fires).
std::expected<void, std::string> cancellable_sleep(std::chrono::milliseconds d, const std::optional<CancelPair>& pair);

// The registration of one run under a non-blank request id: registered on
// construction (firing a token already under that id), and on destruction
// removed only when the entry is still this run's own.
class RunCancelRegistration {
 public:
  RunCancelRegistration(TranscribeCancelState& state, const std::optional<std::string>& request_id);
  ~RunCancelRegistration();
  RunCancelRegistration(const RunCancelRegistration&) = delete;
  RunCancelRegistration& operator=(const RunCancelRegistration&) = delete;

  const std::optional<CancelPair>& pair() const { return pair_; }
  bool fired() const { return pair_ && pair_->token->cancelled(); }

 private:
  TranscribeCancelState& state_;
  std::optional<CancelPair> pair_;
};

}  // namespace velto::speech
