/*
 * Fills and writes C++ records through descriptor tables, and parses document text into the OJson
 * trees those tables read. Parsing first refuses a byte-order mark and deep nesting, then builds a
 * tree that keeps repeated keys, so the struct reader can report them as duplicates. A located
 * parse also stores the end offset of each value in post-order; when a reader throws with a node's
 * address, the same walk over the tree turns that address into a line and column.
 */
#include "core/json_struct.h"

#include "core/json_parse.h"
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace velto::core::jr {

namespace {

constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

// A key and its alias give the same index, which is how the caller notices that both were used for
// one field.
std::size_t find_field(const StructDesc& d, std::string_view key) {
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const auto& f = d.fields[i];
    if (key == f.key || (!f.alias.empty() && key == f.alias)) return i;
  }
  return kNoField;
}

std::string unknown_field_text(std::string_view key, const StructDesc& d) {
  std::string list;
  for (const auto& f : d.fields) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", f.key);
  }
  return fmt::format("unknown field `{}`, expected one of {}", text::echo_cut(key), list);
}

// The thunk is called without a null check: Reader<T> exists only for tables whose readable() is
// true.
void read_field(void* object, const FieldDesc& f, const Json& v) { f.read_json(object, v); }
void read_field(void* object, const FieldDesc& f, const OJson& v) { f.read_ojson(object, v); }

// The object must already be constructed and be of the type the table describes, as the thunks
// cast the void pointer back to it. Fields that are not met keep the value they had, which is how
// defaults work.
template <class J>
void read_struct_impl(void* object, const StructDesc& d, const J& v) {
  if (v.is_object()) {
    std::vector<bool> seen(d.fields.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      const std::size_t i = find_field(d, key);
      if (i == kNoField) {
        if (d.unknown == UnknownKeys::kRefuse) throw ReadError(unknown_field_text(key, d), &it.value());
        continue;
      }
      // Json has already folded equal keys, but a key together with its alias can still arrive
      // here from either tree type.
      if (seen[i]) throw ReadError(fmt::format("duplicate field `{}`", d.fields[i].key), &it.value());
      seen[i] = true;
      read_field(object, d.fields[i], it.value());
    }
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      if (!seen[i] && d.fields[i].presence == Presence::kRequired) {
        throw ReadError(fmt::format("missing field `{}`", d.fields[i].key), &v);
      }
    }
    return;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      if (i < n) {
        read_field(object, d.fields[i], v[i]);
      } else if (d.fields[i].presence != Presence::kDefault) {
        // Reports the field's position, not the array's size: with fields required, default,
        // required and an array of one element, field 1 is skipped and field 2 fails with "invalid
        // length 2".
        throw ReadError(
            fmt::format("invalid length {}, expected struct {} with {} elements", i, d.name, d.fields.size()), &v);
      }
    }
    if (n > d.fields.size()) {
      throw ReadError(fmt::format("invalid length {}, expected fewer elements in array", n), &v);
    }
    return;
  }
  invalid_type(v, fmt::format("struct {}", d.name));
}

// SAX handler building an OJson tree whose objects keep every member in
// document order, a repeated key included (the library's own DOM builder
// would fold it into the first occurrence).
class DocumentBuilder {
 public:
  using number_integer_t = OJson::number_integer_t;
  using number_unsigned_t = OJson::number_unsigned_t;
  using number_float_t = OJson::number_float_t;
  using string_t = OJson::string_t;
  using binary_t = OJson::binary_t;

  bool null() { return put(OJson(nullptr)); }
  bool boolean(bool b) { return put(OJson(b)); }
  bool number_integer(number_integer_t n) { return put(OJson(n)); }
  bool number_unsigned(number_unsigned_t n) { return put(OJson(n)); }
  bool number_float(number_float_t d, const string_t&) { return put(OJson(d)); }
  bool string(string_t& s) { return put(OJson(std::move(s))); }
  bool binary(binary_t& b) { return put(OJson::binary(std::move(b))); }
  bool start_object(std::size_t) {
    // An open container stays on the stack and joins its parent when it closes; the size hint is
    // not used.
    stack_.push_back(Frame{OJson::object(), {}});
    return true;
  }
  bool key(string_t& k) {
    // The key waits in the object's frame until put() attaches its value; a nested container in
    // between has its own frame.
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    stack_.push_back(Frame{OJson::array(), {}});
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // Keeps the message for the caller, and returning false stops the parser.
    error_ = ex.what();
    return false;
  }

  OJson take_root() { return std::move(root_); }
  std::vector<std::size_t> take_ends() { return std::move(ends_); }
  const std::string& error() const { return error_; }

  // Records, for every value, how far the parser had read when it completed.
  void track(const char* base, const char* const* mark) {
    base_ = base;
    mark_ = mark;
  }

 private:
  struct Frame {
    OJson value;
    std::string key;
  };

  bool close() {
    // The value is moved out before its frame is destroyed, and the frame is popped before put(),
    // so that put() sees the parent on top, or an empty stack for the root.
    OJson done = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(done));
  }

  bool put(OJson v) {
    // Children complete before their container, so the offsets come in post-order. For `[1,2]`
    // they are 3, 5 and 5, since the end of a number is known only after reading the next
    // character.
    if (mark_ != nullptr) ends_.push_back(static_cast<std::size_t>(*mark_ - base_));
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.value.is_array()) {
      top.value.push_back(std::move(v));
    } else {
      // Appending through the underlying vector avoids ordered_map's own insertion, which searches
      // for the key and would drop a repeated one.
      auto& members = static_cast<OJson::object_t::Container&>(*top.value.get_ptr<OJson::object_t*>());
      members.emplace_back(std::move(top.key), std::move(v));
    }
    return true;
  }

  std::vector<Frame> stack_;
  OJson root_;
  std::string error_;
  const char* base_ = nullptr;
  const char* const* mark_ = nullptr;
  std::vector<std::size_t> ends_;
};

// A character iterator that publishes how far the parser has read.
class MarkingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  MarkingIterator() = default;
  // The parser works on copies of the iterator; they share the mark through this pointer, so the
  // builder sees their progress.
  MarkingIterator(const char* p, const char** mark) : p_(p), mark_(mark) {}
  reference operator*() const { return *p_; }
  MarkingIterator& operator++() {
    ++p_;
    if (mark_ != nullptr) *mark_ = p_;
    return *this;
  }
  MarkingIterator operator++(int) {
    MarkingIterator old = *this;
    ++*this;
    return old;
  }
  // Compares positions alone, so the end iterator can go without a mark.
  bool operator==(const MarkingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  const char** mark_ = nullptr;
};

// Post-order position of `node` among the values of `v`, counting from `next`.
bool find_post_order(const OJson& v, const void* node, std::size_t& next) {
  if (v.is_object() || v.is_array()) {
    for (const auto& child : v) {
      if (find_post_order(child, node, next)) return true;
    }
  }
  if (&v == node) return true;
  ++next;
  return false;
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
std::string strip_exception_tag(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace

OJson write_struct(const void* object, const StructDesc& desc) {
  OJson out = OJson::object();
  // Keys of a table are distinct: members go straight into the object's
  // list, without the per-key search of operator[].
  auto& members = static_cast<OJson::object_t::Container&>(*out.get_ptr<OJson::object_t*>());
  members.reserve(desc.fields.size());
  for (const auto& f : desc.fields) {
    // The absent thunk cannot be null here, because omit_when_absent() refuses a field without
    // one.
    if (f.omit && f.absent(object)) continue;
    members.emplace_back(std::string(f.key), f.write(object));
  }
  return out;
}

void read_struct_into(void* object, const StructDesc& desc, const Json& v) { read_struct_impl(object, desc, v); }
void read_struct_into(void* object, const StructDesc& desc, const OJson& v) { read_struct_impl(object, desc, v); }

namespace {

void refuse_byte_order_mark(std::string_view text) {
  // nlohmann's lexer skips a UTF-8 byte-order mark by itself, so it has to be caught before
  // parsing.
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw SyntaxError("parse error at line 1, column 1: syntax error while parsing value - byte-order mark not allowed");
  }
}

// Checked before parsing, with the byte-order mark.
void refuse_deep_nesting(std::string_view text) {
  if (json_nesting_exceeds(text)) throw SyntaxError(fmt::format("nesting deeper than {} levels", kMaxJsonDepth));
}

}  // namespace

OJson parse_document(std::string_view text) {
  refuse_byte_order_mark(text);
  refuse_deep_nesting(text);
  // Replies and stored documents run to hundreds of kilobytes: the fast
  // lexer builds the same tree; refused texts get the reference parser and
  // its syntax message.
  if (auto fast = parse_document_exact(text)) return std::move(*fast);
  DocumentBuilder builder;
  // The last argument makes the parse strict: anything but whitespace after the value is an error.
  const bool ok = OJson::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) throw SyntaxError(strip_exception_tag(builder.error()));
  return builder.take_root();
}

// Uses the reference parser for texts of every size, because the end offsets come from its reads
// through MarkingIterator.
LocatedDocument parse_document_located(std::string_view text) {
  refuse_byte_order_mark(text);
  refuse_deep_nesting(text);
  DocumentBuilder builder;
  const char* mark = text.data();
  builder.track(text.data(), &mark);
  const MarkingIterator first(text.data(), &mark);
  const MarkingIterator last(text.data() + text.size(), nullptr);
  const bool ok = OJson::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) throw SyntaxError(strip_exception_tag(builder.error()));
  OJson root = builder.take_root();
  // Moving the tree gives the root a new address, so nodes passed to where() must be reached
  // through the result's root().
  return LocatedDocument(text, std::move(root), builder.take_ends());
}

std::string LocatedDocument::where(const void* node) const {
  if (node == nullptr) return {};
  std::size_t ordinal = 0;
  // An address outside the tree, such as that of a copied value, gives an empty string and the
  // error text stays without a position.
  if (!find_post_order(root_, node, ordinal) || ordinal >= ends_.size()) return {};
  const std::size_t end = std::min(ends_[ordinal], text_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, end - line_start);
}

}  // namespace velto::core::jr
