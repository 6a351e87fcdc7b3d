/*
 * Converts JSON numbers to 64-bit integers within a caller's range, words the errors for values
 * that do not fit, and copies a document tree (OJson) into a sorted one (Json). The overloads that
 * describe and read values share one template per task, so both tree types get the same checks and
 * texts. A wrong kind ends in invalid_type, a number out of range in invalid_value, and both throw
 * ReadError.
 */
#include "core/json_reader.h"

#include "core/text.h"

#include <fmt/format.h>

#include <cmath>

namespace velto::core::jr {

namespace {

template <class J>
std::string describe_found_impl(const J& v) {
  switch (v.type()) {
    case J::value_t::null: return "null";
    case J::value_t::boolean: return fmt::format("boolean `{}`", v.template get<bool>());
    case J::value_t::number_integer: return fmt::format("integer `{}`", v.template get<std::int64_t>());
    case J::value_t::number_unsigned: return fmt::format("integer `{}`", v.template get<std::uint64_t>());
    case J::value_t::number_float: {
      const double d = v.template get<double>();
      std::string s = fmt::format("{}", d);
      // fmt prints 2.0 as `2`, which would look like an integer, so it becomes `2.0`. Text such as
      // `1e+20` already shows its kind.
      if (std::isfinite(d) && s.find_first_of(".eE") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case J::value_t::string: return fmt::format("string \"{}\"", text::echo_cut(v.template get_ref<const std::string&>()));
    case J::value_t::array: return "sequence";
    case J::value_t::object: return "map";
    default: return "unknown";
  }
}

template <class J>
std::uint64_t read_unsigned_impl(const J& v, std::uint64_t max, std::string_view kind) {
  // Tested first because nlohmann's is_number_integer() is also true for unsigned numbers; fetched
  // as int64, one above INT64_MAX would turn negative.
  if (v.is_number_unsigned()) {
    const auto n = v.template get<std::uint64_t>();
    if (n > max) invalid_value(v, kind);
    return n;
  }
  if (v.is_number_integer()) {
    const auto n = v.template get<std::int64_t>();
    // The sign is tested before the cast, or -1 would become UINT64_MAX and pass as a u64.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) invalid_value(v, kind);
    return static_cast<std::uint64_t>(n);
  }
  invalid_type(v, kind);
}

template <class J>
std::int64_t read_signed_impl(const J& v, std::int64_t min, std::int64_t max, std::string_view kind) {
  if (v.is_number_unsigned()) {
    const auto n = v.template get<std::uint64_t>();
    // No test against min, since the signed readers pass a negative one; max must not be negative,
    // or the cast would make it huge. For i32, 2147483648 fails here.
    if (n > static_cast<std::uint64_t>(max)) invalid_value(v, kind);
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.template get<std::int64_t>();
    if (n < min || n > max) invalid_value(v, kind);
    return n;
  }
  invalid_type(v, kind);
}

}  // namespace

std::string describe_found(const Json& v) { return describe_found_impl(v); }
std::string describe_found(const OJson& v) { return describe_found_impl(v); }

void invalid_type(const Json& v, std::string_view expected) {
  throw ReadError(fmt::format("invalid type: {}, expected {}", describe_found(v), expected));
}
// The error carries the address of v for LocatedDocument::where, so v must be the node in the tree
// and not a copy.
void invalid_type(const OJson& v, std::string_view expected) {
  throw ReadError(fmt::format("invalid type: {}, expected {}", describe_found(v), expected), &v);
}

void invalid_value(const Json& v, std::string_view expected) {
  throw ReadError(fmt::format("invalid value: {}, expected {}", describe_found(v), expected));
}
void invalid_value(const OJson& v, std::string_view expected) {
  throw ReadError(fmt::format("invalid value: {}, expected {}", describe_found(v), expected), &v);
}

std::uint64_t read_unsigned(const Json& v, std::uint64_t max, std::string_view kind) {
  return read_unsigned_impl(v, max, kind);
}
std::uint64_t read_unsigned(const OJson& v, std::uint64_t max, std::string_view kind) {
  return read_unsigned_impl(v, max, kind);
}

std::int64_t read_signed(const Json& v, std::int64_t min, std::int64_t max, std::string_view kind) {
  return read_signed_impl(v, min, max, kind);
}
std::int64_t read_signed(const OJson& v, std::int64_t min, std::int64_t max, std::string_view kind) {
  return read_signed_impl(v, min, max, kind);
}

Json plain_value(const OJson& v) {
  switch (v.type()) {
    case OJson::value_t::object: {
      Json out = Json::object();
      // Assignment overwrites, so {"a":1,"a":2} becomes {"a":2}.
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = plain_value(it.value());
      return out;
    }
    case OJson::value_t::array: {
      Json out = Json::array();
      for (const auto& e : v) out.push_back(plain_value(e));
      return out;
    }
    default: return Json(v);
  }
}

}  // namespace velto::core::jr
