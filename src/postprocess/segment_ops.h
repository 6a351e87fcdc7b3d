#pragma once
// Edit operations that refinement and stage-B proofreading propose on the
// segments they were sent: replace a segment's text, merge neighbours in
// time, or split one segment at a point in time. The reader takes them out
// of a model reply; the check holds a whole list against the input segments.
#include "core/json.h"
#include "postprocess/requests.h"

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velto::postprocess {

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

// Compact order: "op" first, then the fields in declaration order.
OJson to_json(const SegmentRefineOp& op);
OJson to_json(const std::vector<SegmentRefineOp>& ops);

// A time as the texts show it: fixed point with three decimals.
std::string format_sec3(double seconds);

// Checks the segments (non-empty list, non-blank unique uids, start before
// end) and then each operation against them; the first failure's text.
std::expected<void, std::string> validate_refine_ops(const std::vector<RefineSegmentItem>& segments,
                                                     const std::vector<SegmentRefineOp>& ops);

}  // namespace velto::postprocess
