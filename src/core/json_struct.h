#pragma once
// Structure readers and writers built from one descriptor table.
//
// A record gets a strict reader (`Reader<T>`, so it also works as a command
// argument, a list element or a nested member) and its writer (`Writer<T>`,
// `to_json`) by declaring, next to the record and in the record's own
// namespace, one constexpr function found by argument-dependent lookup:
//
//   struct CorrectionExplicitPairDto {
//     std::string before_text;
//     std::string after_text;
//   };
//   constexpr auto json_struct(core::jr::Tag<CorrectionExplicitPairDto>) {
//     using S = CorrectionExplicitPairDto;
//     namespace jr = core::jr;
//     return jr::describe<S>("CorrectionExplicitPairDto", jr::UnknownKeys::kIgnore,
//                            jr::required<&S::before_text>("beforeText"),
//                            jr::required<&S::after_text>("afterText"));
//   }
//
// Records sharing one layout under different names (as the error texts name
// them) derive from one base and each return a spec of the base:
//   struct SttSaveApiKeyRequest : ApiKeySaveFields {};
//   constexpr auto json_struct(core::jr::Tag<SttSaveApiKeyRequest>) {
//     return save_fields_spec("SttSaveApiKeyRequest");  // describe<ApiKeySaveFields>(name, ...)
//   }
//
// Field helpers (each takes the key and an optional alias; the second template
// argument picks another kind reader, e.g. jr::Usize for a "usize" count):
//   required<&S::m>     must be present; "missing field `key`" otherwise.
//   optional<&S::m>     may be absent (the member keeps its initialiser); in the
//                       array form it has no default, so a short array fails.
//   with_default<&S::m> may be absent in both forms; the member's initialiser is
//                       the default (write it in the record: `= "manifest"`).
// Null is accepted only where the member's reader accepts it (std::optional
// members, jr::Nullable<R>).
//
// Writing (jr::to_json(v), or `using core::jr::to_json;` in the record's
// namespace so that to_json(v) finds it): an object with every field in
// declaration order under its key (never the alias). A value is written by its
// kind (the field's second template argument, when it writes) or else by
// Writer<M>: texts, booleans and integers as themselves, floating point as the
// shortest decimal with NaN and infinities as null, 32-bit floats through
// widen_f32, std::optional as null when unset, lists as arrays, text maps as
// objects, nested records by their own tables. A field is left out instead
// when it is declared `.omit_when_absent()` and its value is absent (an unset
// optional, an empty list, an enumeration whose name is empty). A record
// written by hand joins in through a Writer<T> specialization; a table with a
// field that cannot be read (or written) gives no reader (or writer) at all.
//
// Reading rules (one pass, the first failure ends it, nothing partly applied):
// - an object's members are visited in container order: key order for Json
//   arguments, document order for jr::parse_document values;
// - keys and aliases match exactly; an unmatched key is skipped, or refused with
//   "unknown field `k`, expected one of `a`, `b`" when the structure says kRefuse;
// - a key met a second time (directly or through its alias) is
//   "duplicate field `key`" (the declared key);
// - after all members the first missing required key in declaration order is
//   "missing field `key`";
// - an array holds the values in declaration order: a short one fails with
//   "invalid length N, expected struct X with K elements" at the first field
//   that has no default (N is that field's position), a long one with
//   "invalid length N, expected fewer elements in array";
// - any other value is "invalid type: ..., expected struct X".
#include "core/json_reader.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velto::core::jr {

enum class Presence : std::uint8_t { kRequired, kOptional, kDefault };
enum class UnknownKeys : std::uint8_t { kIgnore, kRefuse };

// One declared key, type-erased: the two read thunks read a value into the
// member, `write` gives the member's value, `absent` tells whether it is
// absent (null: never). A thunk is null where the member's kind cannot do it
// (a record written by hand has no reader, say); a table with such a field
// does not read, or write, at all.
struct FieldDesc {
  std::string_view key;
  std::string_view alias;  // empty: none
  Presence presence;
  void (*read_json)(void* object, const Json& value);
  void (*read_ojson)(void* object, const OJson& value);
  OJson (*write)(const void* object) = nullptr;
  bool (*absent)(const void* object) = nullptr;
  bool omit = false;

  // Written only when present: an unset optional or an empty list leaves the
  // key out instead of writing null or [].
  constexpr FieldDesc omit_when_absent() const {
    if (absent == nullptr) throw "omit_when_absent: this member's value is never absent";
    FieldDesc f = *this;
    f.omit = true;
    return f;
  }
};

struct StructDesc {
  std::string_view name;  // as it appears in "struct X"
  UnknownKeys unknown;
  std::span<const FieldDesc> fields;
};

template <class S, std::size_t N>
struct StructSpec {
  using type = S;
  std::string_view name;
  UnknownKeys unknown;
  std::array<FieldDesc, N> fields;
  constexpr StructDesc desc() const { return StructDesc{name, unknown, std::span<const FieldDesc>(fields)}; }
  constexpr bool readable() const {
    for (const auto& f : fields) {
      if (f.read_json == nullptr || f.read_ojson == nullptr) return false;
    }
    return true;
  }
  constexpr bool writable() const {
    for (const auto& f : fields) {
      if (f.write == nullptr) return false;
    }
    return true;
  }
};

// Reads `v` into *object by `desc`; throws ReadError.
void read_struct_into(void* object, const StructDesc& desc, const Json& v);
void read_struct_into(void* object, const StructDesc& desc, const OJson& v);
// *object as a JSON object by `desc` (every field must have a writer).
OJson write_struct(const void* object, const StructDesc& desc);

// Writer<T>::write(const T&) -> OJson for the kinds listed at the top, and
// absent(const T&) where a value can be absent.
template <class T>
struct Writer;
template <class T>
concept Writable = requires(const T& v) {
  { Writer<T>::write(v) } -> std::same_as<OJson>;
};
template <class W, class T>
concept WritesAs = requires(const T& v) {
  { W::write(v) } -> std::same_as<OJson>;
};
template <class W, class T>
concept TellsAbsent = requires(const T& v) {
  { W::absent(v) } -> std::same_as<bool>;
};
// The field kind R when it writes T itself, else T's own writer; a
// Nullable<R> writes null or the value as R (or T's writer) writes it.
template <class W, class T>
struct NullableWriter {
  static OJson write(const std::optional<T>& v) { return v ? W::write(*v) : OJson(nullptr); }
  static bool absent(const std::optional<T>& v) { return !v; }
};
template <class R, class T>
struct WriterForKind {
  using type = std::conditional_t<WritesAs<R, T>, R, Writer<T>>;
};
template <class R, class T>
struct WriterForKind<Nullable<R>, std::optional<T>> {
  using type = NullableWriter<typename WriterForKind<R, T>::type, T>;
};
template <class R, class T>
using WriterFor = typename WriterForKind<R, T>::type;

template <>
struct Writer<std::string> {
  static OJson write(const std::string& v) { return OJson(v); }
};
template <class T>
  requires std::is_integral_v<T>
struct Writer<T> {
  static OJson write(const T& v) { return OJson(v); }
};
template <>
struct Writer<double> {
  static OJson write(const double& v) { return std::isfinite(v) ? OJson(v) : OJson(nullptr); }
};
template <>
struct Writer<float> {
  static OJson write(const float& v) { return Writer<double>::write(widen_f32(v)); }
};
template <>
struct Writer<Json> {
  static OJson write(const Json& v) { return OJson(v); }
};
template <>
struct Writer<OJson> {
  static OJson write(const OJson& v) { return v; }
};
template <>
struct Writer<std::map<std::string, std::string>> {
  static OJson write(const std::map<std::string, std::string>& v) { return OJson(v); }
  static bool absent(const std::map<std::string, std::string>& v) { return v.empty(); }
};
template <Writable T>
struct Writer<std::optional<T>> {
  static OJson write(const std::optional<T>& v) { return v ? Writer<T>::write(*v) : OJson(nullptr); }
  static bool absent(const std::optional<T>& v) { return !v; }
};
template <Writable T>
struct Writer<std::vector<T>> {
  static OJson write(const std::vector<T>& v) {
    OJson out = OJson::array();
    auto& items = *out.get_ptr<OJson::array_t*>();
    items.reserve(v.size());
    for (const auto& e : v) items.push_back(Writer<T>::write(e));
    return out;
  }
  static bool absent(const std::vector<T>& v) { return v.empty(); }
};

// The value as JSON: the one writer of every described record (and of the
// lists, optionals and plain values around them).
template <Writable T>
OJson to_json(const T& v) {
  return Writer<T>::write(v);
}

template <class>
struct MemberOf;
template <class S, class M>
struct MemberOf<M S::*> {
  using object = S;
  using value = M;
};
template <auto Member>
using ReaderOf = Reader<typename MemberOf<decltype(Member)>::value>;

template <class R, class J>
concept ReadsAs = requires(const J& v) { R::read(v); };

template <auto Member, class R>
constexpr FieldDesc make_field(std::string_view key, std::string_view alias, Presence presence) {
  using S = typename MemberOf<decltype(Member)>::object;
  using M = typename MemberOf<decltype(Member)>::value;
  using W = WriterFor<R, M>;
  FieldDesc f{key, alias, presence, nullptr, nullptr};
  if constexpr (ReadsAs<R, Json>) {
    f.read_json = [](void* o, const Json& v) { static_cast<S*>(o)->*Member = R::read(v); };
  }
  if constexpr (ReadsAs<R, OJson>) {
    f.read_ojson = [](void* o, const OJson& v) { static_cast<S*>(o)->*Member = R::read(v); };
  }
  if constexpr (WritesAs<W, M>) {
    f.write = [](const void* o) { return W::write(static_cast<const S*>(o)->*Member); };
  }
  if constexpr (TellsAbsent<W, M>) {
    f.absent = [](const void* o) { return W::absent(static_cast<const S*>(o)->*Member); };
  }
  return f;
}

template <auto Member, class R = ReaderOf<Member>>
constexpr FieldDesc required(std::string_view key, std::string_view alias = {}) {
  return make_field<Member, R>(key, alias, Presence::kRequired);
}
template <auto Member, class R = ReaderOf<Member>>
constexpr FieldDesc optional(std::string_view key, std::string_view alias = {}) {
  return make_field<Member, R>(key, alias, Presence::kOptional);
}
template <auto Member, class R = ReaderOf<Member>>
constexpr FieldDesc with_default(std::string_view key, std::string_view alias = {}) {
  return make_field<Member, R>(key, alias, Presence::kDefault);
}

template <class S, class... F>
constexpr StructSpec<S, sizeof...(F)> describe(std::string_view name, UnknownKeys unknown, F... fields) {
  return StructSpec<S, sizeof...(F)>{name, unknown, {fields...}};
}

// Reader for a spec held in a namespace-scope constexpr variable; for records
// read by more than one layout (pick one per field with it).
template <const auto& Spec>
struct Using {
  using T = typename std::remove_cvref_t<decltype(Spec)>::type;
  template <JsonValue J>
    requires(Spec.readable())
  static T read(const J& v) {
    T out{};
    read_struct_into(&out, Spec.desc(), v);
    return out;
  }
  static OJson write(const T& v)
    requires(Spec.writable())
  {
    return write_struct(&v, Spec.desc());
  }
};

template <class T>
struct Tag {};

template <class T>
concept Described = requires { json_struct(Tag<T>{}); };

// The tables of Reader<T> and Writer<T> are copied into place when first
// used: a table built at compile time holds pointers (names, thunks), so the
// loader would relocate, and thus copy, every page of them at each start,
// most of which a run never reads.
template <class Spec>
[[gnu::noinline]] Spec first_use_copy(const Spec& spec) {
  return spec;
}

// The spec may describe a base of T: records that share one layout under
// different names derive from a common base and each name their own spec.
template <class T>
concept ReadableTable = Described<T> && json_struct(Tag<T>{}).readable();
template <ReadableTable T>
struct Reader<T> {
  template <JsonValue J>
  static T read(const J& v) {
    static const auto spec = first_use_copy(json_struct(Tag<T>{}));
    using S = typename std::remove_cvref_t<decltype(spec)>::type;
    static_assert(std::is_base_of_v<S, T>, "the spec must describe T or a base of T");
    T out{};
    read_struct_into(static_cast<S*>(&out), spec.desc(), v);
    return out;
  }
};
// A record whose every field has a writer is written by its table.
template <class T>
concept WritableTable = Described<T> && json_struct(Tag<T>{}).writable();
template <WritableTable T>
struct Writer<T> {
  static OJson write(const T& v) {
    static const auto spec = first_use_copy(json_struct(Tag<T>{}));
    using S = typename std::remove_cvref_t<decltype(spec)>::type;
    return write_struct(static_cast<const S*>(&v), spec.desc());
  }
};

// A field of an enumeration E written as its name, Name(e), and read back
// by comparing the names of its first N values; a value whose name is empty
// is absent (left out by omit_when_absent, never read).
template <class E, std::string_view (*Name)(E), std::size_t N>
struct EnumText {
  static OJson write(const E& e) { return OJson(std::string(Name(e))); }
  static bool absent(const E& e) { return Name(e).empty(); }
  template <JsonValue J>
  static E read(const J& v) {
    const std::string text = Reader<std::string>::read(v);
    for (std::size_t i = 0; i < N; ++i) {
      const auto e = static_cast<E>(i);
      if (!text.empty() && Name(e) == text) return e;
    }
    invalid_value(v, "one of its names");
  }
};

// Parse errors of a document: the reader's syntax message naming line and column.
class SyntaxError : public ReadError {
 public:
  using ReadError::ReadError;
};

// Parses exactly one JSON value into a tree whose objects keep their members
// in document order, repeated keys included, so structure readers visit them
// as written and refuse a repeated key. Only space, tab, line feed and
// carriage return may follow the value; a byte-order mark is refused, and
// so is nesting deeper than kMaxJsonDepth (core/json_parse.h).
// Throws SyntaxError.
OJson parse_document(std::string_view text);

// A stored or imported document read straight from its text.
template <class T>
T read_document(std::string_view text) {
  return Reader<T>::read(parse_document(text));
}

// A document parsed as parse_document does, remembering where each value
// ends in the text, so a reader's fault can be named by line and column.
class LocatedDocument {
 public:
  LocatedDocument(std::string_view text, OJson root, std::vector<std::size_t> ends)
      : text_(text), root_(std::move(root)), ends_(std::move(ends)) {}
  const OJson& root() const { return root_; }
  // " at line L column C" (1-based, columns in bytes) for a value of root():
  // where the parser finished reading it (its closing quote or bracket, the
  // character after a number); empty when `node` is not one of its values.
  std::string where(const void* node) const;

 private:
  std::string_view text_;
  OJson root_;
  std::vector<std::size_t> ends_;  // end offset of every value, in post-order
};

// Throws SyntaxError. The text must outlive the result.
LocatedDocument parse_document_located(std::string_view text);

// read_document whose reader faults end with the line and column of the
// value at fault ("duplicate field `version` at line 3 column 15").
template <class T>
T read_document_located(std::string_view text) {
  const LocatedDocument doc = parse_document_located(text);
  try {
    return Reader<T>::read(doc.root());
  } catch (const ReadError& e) {
    throw ReadError(std::string(e.what()) + doc.where(e.node()));
  }
}

}  // namespace velto::core::jr
