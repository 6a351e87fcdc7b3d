#pragma once
// Strict reading of JSON values into typed values, with the error texts the
// command layer and the document readers report ("invalid type: null,
// expected a string"). Structures specialise `Reader<T>`; the basic kinds
// are here. Errors are thrown as ReadError and caught by the caller that
// frames them (the command layer, or a document's owner).
#include "core/json.h"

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
  using std::runtime_error::runtime_error;
};

// How a found value is named in error texts: null, boolean `true`,
// integer `7`, floating point `1.5`, string "x", sequence, map.
std::string describe_found(const Json& v);
[[noreturn]] void invalid_type(const Json& v, std::string_view expected);
[[noreturn]] void invalid_value(const Json& v, std::string_view expected);

// Unsigned integer of at most `max`, named `kind` ("u64", "usize", "u32", "u16").
std::uint64_t read_unsigned(const Json& v, std::uint64_t max, std::string_view kind);
std::int64_t read_signed(const Json& v, std::int64_t min, std::int64_t max, std::string_view kind);

template <typename T>
struct Reader;  // T read(const Json&)

template <>
struct Reader<std::string> {
  static std::string read(const Json& v);
};
template <>
struct Reader<bool> {
  static bool read(const Json& v);
};
template <>
struct Reader<double> {
  static double read(const Json& v);
};
template <>
struct Reader<float> {
  static float read(const Json& v);
};
template <>
struct Reader<std::uint64_t> {
  static std::uint64_t read(const Json& v) { return read_unsigned(v, UINT64_MAX, "u64"); }
};
template <>
struct Reader<std::uint32_t> {
  static std::uint32_t read(const Json& v) {
    return static_cast<std::uint32_t>(read_unsigned(v, UINT32_MAX, "u32"));
  }
};
template <>
struct Reader<std::uint16_t> {
  static std::uint16_t read(const Json& v) {
    return static_cast<std::uint16_t>(read_unsigned(v, UINT16_MAX, "u16"));
  }
};
template <>
struct Reader<std::int64_t> {
  static std::int64_t read(const Json& v) { return read_signed(v, INT64_MIN, INT64_MAX, "i64"); }
};
template <>
struct Reader<std::int32_t> {
  static std::int32_t read(const Json& v) {
    return static_cast<std::int32_t>(read_signed(v, INT32_MIN, INT32_MAX, "i32"));
  }
};
template <>
struct Reader<Json> {
  static Json read(const Json& v) { return v; }
};
template <typename T>
struct Reader<std::optional<T>> {
  static std::optional<T> read(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return Reader<T>::read(v);
  }
};
template <typename T>
struct Reader<std::vector<T>> {
  static std::vector<T> read(const Json& v) {
    if (!v.is_array()) invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(Reader<T>::read(e));
    return out;
  }
};
template <>
struct Reader<std::map<std::string, std::string>> {
  static std::map<std::string, std::string> read(const Json& v);
};

template <typename T>
T read(const Json& v) {
  return Reader<T>::read(v);
}

}  // namespace velto::core::jr
