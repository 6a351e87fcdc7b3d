#pragma once
// Edit operations that refinement and stage-B proofreading propose on the
// segments they were sent: replace a segment's text, merge neighbours in
// time, or split one segment at a point in time. The reader takes them out
// of a model reply; the check holds a whole list against the input segments.
#include "core/json.h"
#include "core/json_struct.h"
#include "postprocess/requests.h"

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velto::postprocess {

// Lists of operations are written by the descriptor writer.
using core::jr::to_json;

struct SegmentRefineOp {
  struct UpdateText {
    std::string uid;
    std::string text;
    bool operator==(const UpdateText&) const = default;
  };
  struct Merge {
    std::vector<std::string> uids;
    bool operator==(const Merge&) const = default;
  };
  struct Split {
    std::string uid;
    double at_sec = 0;
    std::string left_text;
    std::string right_text;
    bool operator==(const Split&) const = default;
  };
  std::variant<UpdateText, Merge, Split> op;
  bool operator==(const SegmentRefineOp&) const = default;
};

// An object with "op" "update_text" | "merge" | "split" and every field of
// the variant with its JSON type, or an array of the tag and the fields in
// order; nothing for any other value.
std::optional<SegmentRefineOp> read_segment_refine_op(const Json& value);

// Compact order: "op" first, then the fields in declaration order. Written
// by hand: its shape depends on the variant held.
OJson to_json(const SegmentRefineOp& op);

// A time as the texts show it: fixed point with three decimals.
std::string format_sec3(double seconds);

// Checks the segments (non-empty list, non-blank unique uids, start before
// end) and then each operation against them; the first failure's text.
std::expected<void, std::string> validate_refine_ops(const std::vector<RefineSegmentItem>& segments,
                                                     const std::vector<SegmentRefineOp>& ops);

}  // namespace velto::postprocess

namespace velto::core::jr {
// So that lists of operations and the records holding them are written by
// their tables.
template <>
struct Writer<postprocess::SegmentRefineOp> {
  static OJson write(const postprocess::SegmentRefineOp& op) { return postprocess::to_json(op); }
};
}  // namespace velto::core::jr
