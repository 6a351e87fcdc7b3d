#pragma once
// Strict reading of JSON values into typed values, with the error texts the
// command layer and the document readers report ("invalid type: null,
// expected a string"). The basic kinds are here; structures are declared
// with the descriptor machinery of core/json_struct.h. Errors are thrown as
// ReadError and caught by the caller that frames them (the command layer, or
// a document's owner).
//
// Two value types are read: Json (argument objects; members sorted by key, a
// repeated key keeps its last value) and OJson as built by
// jr::parse_document (members in document order, repeated keys kept, so a
// structure reader can refuse them).
#include "core/json.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::jr {

class ReadError : public std::runtime_error {
 public:
  explicit ReadError(const std::string& what, const void* node = nullptr) : std::runtime_error(what), node_(node) {}
  explicit ReadError(const char* what, const void* node = nullptr) : std::runtime_error(what), node_(node) {}
  // The value of a parsed document at fault, when the reader knows it, so
  // the document's owner can name where it lies (jr::read_document_located).
  const void* node() const { return node_; }

 private:
  const void* node_ = nullptr;
};

template <class J>
concept JsonValue = std::same_as<J, Json> || std::same_as<J, OJson>;

// How a found value is named in error texts: null, boolean `true`,
// integer `7`, floating point `1.5`, string "x", sequence, map.
std::string describe_found(const Json& v);
std::string describe_found(const OJson& v);
[[noreturn]] void invalid_type(const Json& v, std::string_view expected);
[[noreturn]] void invalid_type(const OJson& v, std::string_view expected);
[[noreturn]] void invalid_value(const Json& v, std::string_view expected);
[[noreturn]] void invalid_value(const OJson& v, std::string_view expected);

// Unsigned integer of at most `max`, named `kind` ("u64", "usize", "u32", "u16", "u8").
// Only a JSON integer counts: a number written with a fraction or an exponent
// is an invalid type even when whole; a negative or too large one an invalid value.
std::uint64_t read_unsigned(const Json& v, std::uint64_t max, std::string_view kind);
std::uint64_t read_unsigned(const OJson& v, std::uint64_t max, std::string_view kind);
std::int64_t read_signed(const Json& v, std::int64_t min, std::int64_t max, std::string_view kind);
std::int64_t read_signed(const OJson& v, std::int64_t min, std::int64_t max, std::string_view kind);

template <typename T>
struct Reader;  // template <JsonValue J> static T read(const J&)

// T has a reader for argument values (most also read parsed documents).
template <typename T>
concept Readable = requires(const Json& v) { Reader<T>::read(v); };

template <>
struct Reader<std::string> {
  template <JsonValue J>
  static std::string read(const J& v) {
    if (!v.is_string()) invalid_type(v, "a string");
    return v.template get<std::string>();
  }
};
template <>
struct Reader<bool> {
  template <JsonValue J>
  static bool read(const J& v) {
    if (!v.is_boolean()) invalid_type(v, "a boolean");
    return v.template get<bool>();
  }
};
// Any JSON number; an integer becomes its floating-point value.
template <>
struct Reader<double> {
  template <JsonValue J>
  static double read(const J& v) {
    if (!v.is_number()) invalid_type(v, "f64");
    return v.template get<double>();
  }
};
template <>
struct Reader<float> {
  template <JsonValue J>
  static float read(const J& v) {
    if (!v.is_number()) invalid_type(v, "f32");
    return static_cast<float>(v.template get<double>());
  }
};
template <>
struct Reader<std::uint64_t> {
  template <JsonValue J>
  static std::uint64_t read(const J& v) {
    return read_unsigned(v, UINT64_MAX, "u64");
  }
};
template <>
struct Reader<std::uint32_t> {
  template <JsonValue J>
  static std::uint32_t read(const J& v) {
    return static_cast<std::uint32_t>(read_unsigned(v, UINT32_MAX, "u32"));
  }
};
template <>
struct Reader<std::uint16_t> {
  template <JsonValue J>
  static std::uint16_t read(const J& v) {
    return static_cast<std::uint16_t>(read_unsigned(v, UINT16_MAX, "u16"));
  }
};
template <>
struct Reader<std::uint8_t> {
  template <JsonValue J>
  static std::uint8_t read(const J& v) {
    return static_cast<std::uint8_t>(read_unsigned(v, UINT8_MAX, "u8"));
  }
};
template <>
struct Reader<std::int64_t> {
  template <JsonValue J>
  static std::int64_t read(const J& v) {
    return read_signed(v, INT64_MIN, INT64_MAX, "i64");
  }
};
template <>
struct Reader<std::int32_t> {
  template <JsonValue J>
  static std::int32_t read(const J& v) {
    return static_cast<std::int32_t>(read_signed(v, INT32_MIN, INT32_MAX, "i32"));
  }
};
// Any JSON value, taken whole (a key repeated in a document keeps its last value).
Json plain_value(const OJson& v);
template <>
struct Reader<Json> {
  static Json read(const Json& v) { return v; }
  static Json read(const OJson& v) { return plain_value(v); }
};
template <>
struct Reader<OJson> {
  template <JsonValue J>
  static OJson read(const J& v) {
    return OJson(v);
  }
};
// Null reads as nothing; anything else as T.
template <Readable T>
struct Reader<std::optional<T>> {
  template <JsonValue J>
  static std::optional<T> read(const J& v) {
    if (v.is_null()) return std::nullopt;
    return Reader<T>::read(v);
  }
};
// Elements in array order; the first bad element fails the whole list.
template <Readable T>
struct Reader<std::vector<T>> {
  template <JsonValue J>
  static std::vector<T> read(const J& v) {
    if (!v.is_array()) invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(Reader<T>::read(e));
    return out;
  }
};
// Text map; a key met twice keeps its last value.
template <>
struct Reader<std::map<std::string, std::string>> {
  template <JsonValue J>
  static std::map<std::string, std::string> read(const J& v) {
    if (!v.is_object()) invalid_type(v, "a map");
    std::map<std::string, std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = Reader<std::string>::read(it.value());
    return out;
  }
};

// Kind readers for values whose C++ type does not name their kind.
// A count that is named "usize" in error texts (std::size_t is std::uint64_t here).
struct Usize {
  template <JsonValue J>
  static std::uint64_t read(const J& v) {
    return read_unsigned(v, SIZE_MAX, "usize");
  }
};
// R's value, or nothing for null.
template <class R>
struct Nullable {
  template <JsonValue J>
  static auto read(const J& v) -> std::optional<decltype(R::read(v))> {
    if (v.is_null()) return std::nullopt;
    return R::read(v);
  }
};

template <typename T, JsonValue J>
T read(const J& v) {
  return Reader<T>::read(v);
}

}  // namespace velto::core::jr
