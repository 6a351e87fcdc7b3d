#pragma once
// Reading a stage-B reply: the proposals that carry a uid, a text and an
// evidence record, the rationale, and how many proposals were present but
// unusable. Forgiving: a reply cut off by the token limit or wrapped in
// prose still yields every proposal that can be read on its own.
#include "core/json.h"
#include "postprocess/payloads.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::postprocess {

struct StageBReplyOp {
  std::string op;  // "update_text" when the model gave none
  std::string uid;
  std::string text;
  LexiconEvidence evidence;
};

struct StageBReply {
  std::vector<StageBReplyOp> ops;
  std::optional<std::string> rationale;
  std::uint64_t malformed_count = 0;
};

inline constexpr std::string_view kStageBReplyIncomplete = "智能改稿返回格式不完整，已跳过该批次中无法解析的部分。";

// One proposal, or nothing when it lacks a uid, a text or an evidence type.
std::optional<StageBReplyOp> read_stage_b_op(const Json& value);

std::expected<StageBReply, std::string> parse_stage_b_reply(std::string_view content);

}  // namespace velto::postprocess
