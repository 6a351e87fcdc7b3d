/*
 * Reads edit operations from untyped JSON, writes them back as JSON, and checks them against the
 * segments they refer to. Reading accepts an object with named members or an array with positional
 * ones; both go through read_fields, which gets its values from a small lookup callback. Reading
 * looks at shape and types alone, so an operation that was read may still name an unknown uid or
 * an impossible time. validate_refine_ops settles that, and stops at the first breach.
 */
#include "postprocess/segment_ops.h"

#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace velto::postprocess {

namespace {

using Op = SegmentRefineOp;

std::optional<std::string> string_of(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// Integers are accepted too and widened to double, so an at_sec of 1 reads as 1.0.
std::optional<double> number_of(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::optional<std::vector<std::string>> strings_of(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v) {
    // One element of the wrong type rejects the whole list; skipping it would turn a merge of
    // three segments into a different merge of two.
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// The variant's fields from `field(i, name)`, which yields the i-th field's
// value (array form) or the member of that name (object form), or nullptr.
template <class Field>
std::optional<Op> read_fields(std::string_view tag, Field field) {
  // A missing field and one of the wrong type both give nullopt, so the branches below need a
  // single test per field.
  auto str = [&](std::size_t i, const char* name) -> std::optional<std::string> {
    const Json* v = field(i, name);
    return v ? string_of(*v) : std::nullopt;
  };
  if (tag == "update_text") {
    auto uid = str(0, "uid");
    auto text = str(1, "text");
    if (!uid || !text) return std::nullopt;
    return Op{Op::UpdateText{std::move(*uid), std::move(*text)}};
  }
  if (tag == "merge") {
    const Json* v = field(0, "uids");
    auto uids = v ? strings_of(*v) : std::nullopt;
    if (!uids) return std::nullopt;
    return Op{Op::Merge{std::move(*uids)}};
  }
  if (tag == "split") {
    auto uid = str(0, "uid");
    const Json* at = field(1, "at_sec");
    auto at_sec = at ? number_of(*at) : std::nullopt;
    auto left = str(2, "left_text");
    auto right = str(3, "right_text");
    if (!uid || !at_sec || !left || !right) return std::nullopt;
    return Op{Op::Split{std::move(*uid), *at_sec, std::move(*left), std::move(*right)}};
  }
  return std::nullopt;
}

// Must agree with the indices used in read_fields. Zero doubles as the mark of an unknown tag,
// which the array reader refuses.
std::size_t field_count(std::string_view tag) {
  if (tag == "update_text") return 2;
  if (tag == "merge") return 1;
  if (tag == "split") return 4;
  return 0;
}

}  // namespace

std::optional<SegmentRefineOp> read_segment_refine_op(const Json& value) {
  if (value.is_object()) {
    const auto tag_it = value.find("op");
    if (tag_it == value.end() || !tag_it->is_string()) return std::nullopt;
    const std::string tag = tag_it->get<std::string>();
    // The callback returns a pointer into value, which outlives the call, so nothing is copied
    // until a field is read.
    return read_fields(tag, [&](std::size_t, const char* name) -> const Json* {
      const auto it = value.find(name);
      return it == value.end() ? nullptr : &*it;
    });
  }
  if (value.is_array()) {
    if (value.empty() || !value[0].is_string()) return std::nullopt;
    const std::string tag = value[0].get<std::string>();
    const std::size_t n = field_count(tag);
    // The tag takes the first slot: ["merge",["a","b"]] has size 2, one field plus the tag. Extra
    // elements are refused here, whereas extra members of an object are ignored.
    if (n == 0 || value.size() != n + 1) return std::nullopt;
    return read_fields(tag, [&](std::size_t i, const char*) -> const Json* { return &value[i + 1]; });
  }
  return std::nullopt;
}

// Writes the object form whichever form was read. The final else stands for Split, so a new
// variant alternative needs its own branch before it.
OJson to_json(const SegmentRefineOp& op) {
  OJson j = OJson::object();
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Op::UpdateText>) {
          j["op"] = "update_text";
          j["uid"] = v.uid;
          j["text"] = v.text;
        } else if constexpr (std::is_same_v<T, Op::Merge>) {
          j["op"] = "merge";
          j["uids"] = v.uids;
        } else {
          j["op"] = "split";
          j["uid"] = v.uid;
          j["at_sec"] = v.at_sec;
          j["left_text"] = v.left_text;
          j["right_text"] = v.right_text;
        }
      },
      op.op);
  return j;
}

std::string format_sec3(double seconds) { return fmt::format("{:.3f}", seconds); }

std::expected<void, std::string> validate_refine_ops(const std::vector<RefineSegmentItem>& segments,
                                                     const std::vector<SegmentRefineOp>& ops) {
  using std::unexpected;
  if (segments.empty()) return unexpected(std::string("缺少语段输入。"));

  // Both containers point into segments, which must stay unchanged while they are in use. Keys are
  // trimmed uids, so "a" and " a" count as duplicates.
  std::unordered_map<std::string, const RefineSegmentItem*> by_uid;
  std::vector<std::pair<std::string, const RefineSegmentItem*>> timeline;
  for (const auto& s : segments) {
    const std::string uid(text::trim(s.uid));
    if (uid.empty()) return unexpected(std::string("语段 uid 为空。"));
    if (s.start_sec >= s.end_sec) return unexpected("语段 " + uid + " 时间范围无效。");
    if (!by_uid.emplace(uid, &s).second) return unexpected("重复 uid：" + uid);
    timeline.emplace_back(uid, &s);
  }
  // Adjacency is judged by start time, not input order. The stable sort keeps segments with equal
  // starts in input order, so their positions are predictable.
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const auto& a, const auto& b) { return a.second->start_sec < b.second->start_sec; });
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < timeline.size(); ++i) position.emplace(timeline[i].first, i);

  // Each operation is checked against the original segments; earlier operations in the list do not
  // alter the timeline.
  for (const auto& op : ops) {
    if (const auto* u = std::get_if<Op::UpdateText>(&op.op)) {
      const std::string uid(text::trim(u->uid));
      if (text::trim(u->text).empty()) return unexpected("update_text(" + uid + ") 正文为空。");
      if (!by_uid.contains(uid)) return unexpected("update_text 引用了未知 uid：" + uid);
    } else if (const auto* m = std::get_if<Op::Merge>(&op.op)) {
      if (m->uids.size() < 2) return unexpected(std::string("merge 至少需要 2 个 uid。"));
      std::vector<std::size_t> at;
      for (const auto& raw : m->uids) {
        const std::string uid(text::trim(raw));
        const auto it = position.find(uid);
        if (it == position.end()) return unexpected("merge 引用了未知 uid：" + uid);
        at.push_back(it->second);
      }
      // Sorting makes the order of uids within a merge irrelevant, and unique needs equal
      // positions side by side. With uids a, b, a the three positions shrink to two, which reveals
      // the repeat.
      std::sort(at.begin(), at.end());
      at.erase(std::unique(at.begin(), at.end()), at.end());
      if (at.size() < m->uids.size()) return unexpected(std::string("merge 含重复 uid。"));
      for (std::size_t i = 1; i < at.size(); ++i) {
        // Positions 2,3,4 pass; 2,4 fail because the segment at 3 would be skipped.
        if (at[i] != at[i - 1] + 1) return unexpected(std::string("merge 的 uid 必须在输入中时间相邻。"));
      }
    } else {
      const auto& s = std::get<Op::Split>(op.op);
      const std::string uid(text::trim(s.uid));
      const auto it = by_uid.find(uid);
      if (it == by_uid.end()) return unexpected("split 引用了未知 uid：" + uid);
      if (text::trim(s.left_text).empty() || text::trim(s.right_text).empty()) {
        return unexpected("split(" + uid + ") 两侧正文不能为空。");
      }
      const double start = it->second->start_sec;
      const double end = it->second->end_sec;
      // The cut must lie more than 0.02 inside both ends: for a segment from 1.0 to 2.0, 1.5
      // passes and 1.01 fails. A segment of 0.04 or shorter has no valid cut. The negated form
      // also rejects NaN, since comparisons with it are false.
      if (!(start + 0.02 < s.at_sec && s.at_sec < end - 0.02)) {
        return unexpected(fmt::format("split({}) 的 at_sec={} 不在有效范围内 ({},{})。", uid, format_sec3(s.at_sec),
                                      format_sec3(start), format_sec3(end)));
      }
    }
  }
  return {};
}

}  // namespace velto::postprocess
