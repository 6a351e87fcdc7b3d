/*
 * Parses a companion reply in one pass of SAX events. Events are routed by container depth and the
 * last key seen: members listed in kHeadMembers become JSON in out_.head, items of the segments
 * array become SegmentDto records one at a time, and the rest is skipped by depth alone. The
 * reader is either skipping, building a head member or reading plain structure, and the handlers
 * test for these in that order. A handler that returns false stops the parse, and
 * read_companion_reply then returns the text left in error_.
 */
#include "transcribe/companion_reply.h"

#include "core/uuid.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace velto::transcribe {

namespace {

// A member to be read from head has to be listed here, since open and scalar drop other names. The
// segments member is absent because it is tested for before this list.
constexpr std::array<std::string_view, 9> kHeadMembers = {
    "error", "engine", "warnings", "segmentation_mode", "job_id", "phase", "window_index", "window_count", "message"};

bool is_head_member(std::string_view key) {
  for (const auto k : kHeadMembers) {
    if (k == key) return true;
  }
  return false;
}

// The members of one segment item that the runs read; anything else, and
// whatever nests below them, is passed over.
struct Item {
  Json start_sec, end_sec, text, confidence, low_confidence, detail, kind;
  // Null for a name that is not read, which tells the caller to drop the value. The fields start
  // as JSON null, so a missing member and an explicit null look the same to finish_item.
  Json* field(std::string_view key) {
    if (key == "start_sec") return &start_sec;
    if (key == "end_sec") return &end_sec;
    if (key == "text") return &text;
    if (key == "confidence") return &confidence;
    if (key == "low_confidence") return &low_confidence;
    if (key == "detail") return &detail;
    if (key == "kind") return &kind;
    return nullptr;
  }
};

// SAX events of nlohmann's parser turned into a CompanionReply. Depth counts
// the containers open: 1 inside the root object, 2 inside "segments", 3
// inside one item.
class ReplyReader {
 public:
  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(std::int64_t v) { return scalar(Json(v)); }
  bool number_unsigned(std::uint64_t v) { return scalar(Json(v)); }
  bool number_float(double v, const std::string&) { return scalar(Json(v)); }
  bool string(std::string& v) { return scalar(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return scalar(Json(nullptr)); }
  // While a head member is being built, its inner keys belong to the innermost open frame. key_
  // must keep the member's own name until then, because put_built stores under it and count_built
  // names it in the refusal.
  bool key(std::string& k) {
    if (skipping()) return true;
    if (building()) {
      build_.back().key = std::move(k);
      return true;
    }
    if (depth_ == 1) {
      key_ = std::move(k);
    } else if (depth_ == 3 && in_item_) {
      item_key_ = std::move(k);
    }
    return true;
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = fmt::format("error decoding response body: {}", e.what());
    return false;
  }

  CompanionReply take() { return std::move(out_); }
  const std::string& error() const { return error_; }

 private:
  enum class Where { kRoot, kMember, kItem, kField, kElsewhere };
  struct Frame {
    Json value;
    std::string key;
  };

  Where where() const {
    if (depth_ == 0) return Where::kRoot;
    if (depth_ == 1 && root_object_) return Where::kMember;
    if (depth_ == 2 && in_segments_) return Where::kItem;
    if (depth_ == 3 && in_item_) return Where::kField;
    return Where::kElsewhere;
  }
  bool skipping() const { return skip_ != 0; }
  bool building() const { return !build_.empty(); }
  bool collecting() const { return out_.segments && !out_.segments_error; }

  // depth_ is raised first, so skip_ = depth_ marks the new container itself. For {"x":[[1]]} the
  // outer array sets skip_ to 2, the inner one raises depth_ to 3, and skipping ends when close
  // brings depth_ down to 1.
  bool open(bool object) {
    ++depth_;
    if (skipping()) return true;
    if (building()) {
      build_.push_back(Frame{object ? Json::object() : Json::array(), {}});
      return count_built();
    }
    switch (where_opening()) {
      case Where::kRoot:
        if (object) {
          root_object_ = true;
          out_.head = Json::object();
        } else {
          // A root array is passed over whole and leaves head null.
          skip_ = depth_;
        }
        return true;
      case Where::kMember:
        // A repeated segments member replaces the earlier one: an array starts again with no items
        // and no error, while an object or a scalar leaves no list.
        if (key_ == "segments") {
          if (object) {
            out_.segments.reset();
            skip_ = depth_;
          } else {
            out_.segments.emplace();
            out_.segments_error.reset();
            items_ = 0;
            in_segments_ = true;
          }
        } else if (is_head_member(key_)) {
          built_values_ = 0;
          build_.push_back(Frame{object ? Json::object() : Json::array(), {}});
          return count_built();
        } else {
          skip_ = depth_;
        }
        return true;
      case Where::kItem:
        if (object && collecting()) {
          in_item_ = true;
          item_ = Item{};
        } else {
          bad_item();
          skip_ = depth_;
        }
        return true;
      case Where::kField:
        // A container where a scalar belongs counts as present but of the wrong kind.
        if (Json* f = item_.field(item_key_)) *f = Json::array();
        skip_ = depth_;
        return true;
      case Where::kElsewhere: skip_ = depth_; return true;
    }
    return true;
  }

  // Where the container being opened sits (depth_ already counts it).
  Where where_opening() {
    --depth_;
    const Where w = where();
    ++depth_;
    return w;
  }

  bool close() {
    if (skipping()) {
      --depth_;
      if (depth_ < skip_) skip_ = 0;
      return true;
    }
    if (building()) {
      Frame done = std::move(build_.back());
      build_.pop_back();
      --depth_;
      return put_built(std::move(done.value));
    }
    --depth_;
    // Containers nested inside an item were skipped and have returned above, so this is the item's
    // own closing brace.
    if (in_item_ && depth_ == 2) {
      in_item_ = false;
      return finish_item();
    }
    if (in_segments_ && depth_ == 1) in_segments_ = false;
    return true;
  }

  bool scalar(Json v) {
    if (skipping()) return true;
    if (building()) return count_built() && put_built(std::move(v));
    switch (where()) {
      case Where::kMember:
        if (key_ == "segments") {
          out_.segments.reset();
        } else if (is_head_member(key_)) {
          out_.head[key_] = std::move(v);
        }
        return true;
      case Where::kItem: bad_item(); return true;
      case Where::kField:
        if (Json* f = item_.field(item_key_)) *f = std::move(v);
        return true;
      default: return true;
    }
  }

  // Counts containers and scalars alike, starting from zero for each member built, so a warnings
  // value of ["a","b"] counts 3. A head member that is a plain scalar is not counted.
  bool count_built() {
    if (++built_values_ <= kMaxReplyMemberValues) return true;
    refuse(fmt::format("error decoding response body: member `{}` holds more than {} values", key_,
                       kMaxReplyMemberValues));
    return false;
  }

  // A finished value of the member being built: into its parent, or the member whole.
  bool put_built(Json v) {
    // close pops a frame before handing its value on, so an empty build_ means the outermost
    // container is done and the value is the whole member.
    if (build_.empty()) {
      out_.head[key_] = std::move(v);
      return true;
    }
    Frame& top = build_.back();
    if (top.value.is_array()) {
      top.value.push_back(std::move(v));
    } else {
      top.value[top.key] = std::move(v);
    }
    return true;
  }

  void refuse(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }

  // An item that is not an object is reported like one without start_sec: [7] gives "segment 0
  // start_sec". The first error is kept, and items_ still advances.
  void bad_item() {
    if (collecting()) out_.segments_error = "segment " + std::to_string(items_) + " start_sec";
    ++items_;
  }

  // The item as parse_local_asr_segments reads it.
  bool finish_item() {
    // While collecting, every earlier item was stored, so i equals segments->size() and is below
    // kMaxReplySegments by the time it is cast to idx.
    const std::size_t i = items_++;
    if (!collecting()) return true;
    // A bad time does not stop the parse: true is returned so that head members after the segments
    // are still read. Exceeding the segment limit does stop it.
    if (!item_.start_sec.is_number()) {
      out_.segments_error = "segment " + std::to_string(i) + " start_sec";
      return true;
    }
    if (!item_.end_sec.is_number()) {
      out_.segments_error = "segment " + std::to_string(i) + " end_sec";
      return true;
    }
    if (out_.segments->size() >= kMaxReplySegments) {
      refuse(fmt::format("error decoding response body: more than {} segments", kMaxReplySegments));
      return false;
    }
    projects::SegmentDto s;
    s.uid = velto::new_uuid_v4();
    s.idx = static_cast<std::int32_t>(i);
    s.start_sec = item_.start_sec.get<double>();
    s.end_sec = item_.end_sec.get<double>();
    if (item_.text.is_string()) s.text = std::move(item_.text.get_ref<std::string&>());
    if (item_.confidence.is_number()) s.confidence = item_.confidence.get<double>();
    if (item_.low_confidence.is_boolean()) s.low_confidence = item_.low_confidence.get<bool>();
    // An empty detail or kind counts as absent. The kind fallback tests s.detail because the
    // string has been moved out of item_.detail by then; the whole-track marker without a kind
    // gives "placeholder", anything else without one "speech".
    if (item_.detail.is_string() && !item_.detail.get_ref<const std::string&>().empty()) {
      s.detail = std::move(item_.detail.get_ref<std::string&>());
    }
    if (item_.kind.is_string() && !item_.kind.get_ref<const std::string&>().empty()) {
      s.kind = std::move(item_.kind.get_ref<std::string&>());
    } else {
      s.kind = s.detail == "funasr_whole_track_fallback" ? "placeholder" : "speech";
    }
    out_.segments->push_back(std::move(s));
    return true;
  }

  CompanionReply out_;
  std::string error_;
  std::size_t depth_ = 0;
  std::size_t skip_ = 0;  // skipping the container opened at this depth
  bool root_object_ = false;
  bool in_segments_ = false;
  bool in_item_ = false;
  std::size_t items_ = 0;
  std::string key_;
  std::string item_key_;
  Item item_;
  std::vector<Frame> build_;
  std::size_t built_values_ = 0;
};

}  // namespace

std::expected<CompanionReply, std::string> read_companion_reply(std::string_view body) {
  ReplyReader reader;
  // The last argument makes the parse strict, so text after the JSON value is an error too.
  const bool ok = Json::sax_parse(body, &reader, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    if (!reader.error().empty()) return std::unexpected(reader.error());
    return std::unexpected(std::string("error decoding response body"));
  }
  return reader.take();
}

std::expected<CompanionReply, std::string> companion_transcribe_request(const speech::MultipartTranscribeArgs& args) {
  auto body = speech::multipart_transcribe_body(args);
  if (!body) return std::unexpected(body.error());
  auto reply = read_companion_reply(*body);
  // A failed request is returned above as it is; this records a reply that arrived but could not
  // be read.
  if (!reply) speech::record_reply_failure(args, reply.error());
  return reply;
}

}  // namespace velto::transcribe
