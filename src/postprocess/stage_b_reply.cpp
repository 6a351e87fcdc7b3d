/*
 * Turns the model's reply into proposals and tolerates damaged output. A reply that parses as a
 * whole is read directly; otherwise the salvage path picks complete proposals out of the raw text.
 * Both paths use read_stage_b_op for each element, so one bad proposal is counted as malformed and
 * the rest survive. Only a reply from which salvage recovers nothing is an error.
 */
#include "postprocess/stage_b_reply.h"

#include "core/text.h"
#include "postprocess/json_extract.h"

namespace velto::postprocess {

namespace {

// The first of `names` that is present decides: its string value, or empty
// when it is not a string.
std::string first_member_text(const Json& object, std::initializer_list<const char*> names) {
  // The search does not go on past a present member of the wrong kind: with "type": 5 and
  // "evidence_type": "rule" the result is empty, and read_stage_b_op then rejects the proposal.
  for (const char* name : names) {
    const auto it = object.find(name);
    if (it == object.end()) continue;
    return it->is_string() ? std::string(text::trim(it->get_ref<const std::string&>())) : std::string();
  }
  return {};
}

std::optional<Json> parse_json(std::string_view text) {
  // The last argument turns exceptions off, so a syntax error gives a discarded value instead of
  // throwing.
  Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

void read_ops_into(const Json& array, StageBReply& out) {
  for (const auto& element : array) {
    if (auto op = read_stage_b_op(element)) {
      out.ops.push_back(std::move(*op));
    } else {
      ++out.malformed_count;
    }
  }
}

// Recovers proposals from the text after the "ops" key, first as one balanced array, then object
// by object. The rationale is not recovered on this path.
std::optional<StageBReply> salvage_stage_b_ops(std::string_view text) {
  const auto key = text.find("\"ops\"");
  if (key == std::string_view::npos) return std::nullopt;
  const auto bracket = text.find('[', key);
  if (bracket == std::string_view::npos) return std::nullopt;
  const std::string_view from = text.substr(bracket);

  StageBReply out;
  if (const auto span = find_balanced_json_array(from)) {
    if (const auto array = parse_json(*span); array && array->is_array()) {
      read_ops_into(*array, out);
      if (!out.ops.empty() || out.malformed_count > 0) return out;
    }
  }
  std::size_t pos = 0;
  while (pos < from.size()) {
    const auto brace = from.find('{', pos);
    if (brace == std::string_view::npos) break;
    const auto span = find_balanced_json_object(from.substr(brace));
    // An object that never closes marks the cut-off end of the reply. In [{A},{B with A complete,
    // A is kept and B is left uncounted.
    if (!span) break;
    if (const auto value = parse_json(*span)) {
      if (auto op = read_stage_b_op(*value)) {
        out.ops.push_back(std::move(*op));
      } else {
        ++out.malformed_count;
      }
    }
    // Jumps past the whole object, so a nested evidence object is not taken for a proposal of its
    // own.
    pos = brace + span->size();
  }
  if (!out.ops.empty() || out.malformed_count > 0) return out;
  return std::nullopt;
}

std::expected<StageBReply, std::string> salvage_or_fail(std::string_view text) {
  if (auto salvaged = salvage_stage_b_ops(text)) return std::move(*salvaged);
  return std::unexpected(std::string(kStageBReplyIncomplete));
}

}  // namespace

// Requires uid and text to be non-blank strings. A missing or non-string "op" counts as
// "update_text"; other names are kept, and apply_stage_b_ops drops them with a warning.
std::optional<StageBReplyOp> read_stage_b_op(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto uid_it = value.find("uid");
  if (uid_it == value.end() || !uid_it->is_string()) return std::nullopt;
  const auto text_it = value.find("text");
  if (text_it == value.end() || !text_it->is_string()) return std::nullopt;
  StageBReplyOp op;
  op.uid = text::trim(uid_it->get_ref<const std::string&>());
  op.text = text::trim(text_it->get_ref<const std::string&>());
  if (op.uid.empty() || op.text.empty()) return std::nullopt;
  const auto op_it = value.find("op");
  op.op = op_it != value.end() && op_it->is_string() ? std::string(text::trim(op_it->get_ref<const std::string&>()))
                                                     : std::string("update_text");
  const auto ev_it = value.find("evidence");
  if (ev_it == value.end()) {
    // Claiming punctuation by default gives no free pass: if letters changed, apply_stage_b_ops
    // still needs a stored rule or a plausible length.
    op.evidence = {"punctuation", "补标点"};
    return op;
  }
  if (!ev_it->is_object()) return std::nullopt;
  op.evidence.type = first_member_text(*ev_it, {"type", "evidence_type", "evidenceType"});
  op.evidence.ref = first_member_text(*ev_it, {"ref", "reference"});
  // An empty ref is let through, unlike an empty type; normalize_evidence fills it in for
  // punctuation.
  if (op.evidence.type.empty()) return std::nullopt;
  return op;
}

std::expected<StageBReply, std::string> parse_stage_b_reply(std::string_view content) {
  const auto extracted = extract_json_object(content);
  // Salvage gets the full content if no object could be extracted, and only the extracted part if
  // that part does not parse.
  if (!extracted) return salvage_or_fail(content);
  const auto value = parse_json(*extracted);
  if (!value) return salvage_or_fail(*extracted);
  StageBReply out;
  // Valid JSON without a usable "ops" array is a successful reply with no proposals, not a
  // failure.
  if (!value->is_object()) return out;
  if (const auto it = value->find("rationale"); it != value->end() && it->is_string()) {
    out.rationale = it->get<std::string>();
  }
  if (const auto it = value->find("ops"); it != value->end() && it->is_array()) read_ops_into(*it, out);
  return out;
}

}  // namespace velto::postprocess
