#include "core/json_reader.h"

#include <fmt/format.h>

#include <cmath>

namespace velto::core::jr {

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      std::string s = fmt::format("{}", d);
      if (std::isfinite(d) && s.find_first_of(".eE") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case Json::value_t::string: return fmt::format("string \"{}\"", v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

void invalid_type(const Json& v, std::string_view expected) {
  throw ReadError(fmt::format("invalid type: {}, expected {}", describe_found(v), expected));
}

void invalid_value(const Json& v, std::string_view expected) {
  throw ReadError(fmt::format("invalid value: {}, expected {}", describe_found(v), expected));
}

std::uint64_t read_unsigned(const Json& v, std::uint64_t max, std::string_view kind) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) invalid_value(v, kind);
    return n;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) invalid_value(v, kind);
    return static_cast<std::uint64_t>(n);
  }
  invalid_type(v, kind);
}

std::int64_t read_signed(const Json& v, std::int64_t min, std::int64_t max, std::string_view kind) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) invalid_value(v, kind);
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < min || n > max) invalid_value(v, kind);
    return n;
  }
  invalid_type(v, kind);
}

std::string Reader<std::string>::read(const Json& v) {
  if (!v.is_string()) invalid_type(v, "a string");
  return v.get<std::string>();
}

bool Reader<bool>::read(const Json& v) {
  if (!v.is_boolean()) invalid_type(v, "a boolean");
  return v.get<bool>();
}

double Reader<double>::read(const Json& v) {
  if (!v.is_number()) invalid_type(v, "f64");
  return v.get<double>();
}

float Reader<float>::read(const Json& v) {
  if (!v.is_number()) invalid_type(v, "f32");
  return static_cast<float>(v.get<double>());
}

std::map<std::string, std::string> Reader<std::map<std::string, std::string>>::read(const Json& v) {
  if (!v.is_object()) invalid_type(v, "a map");
  std::map<std::string, std::string> out;
  for (const auto& [k, val] : v.items()) out[k] = Reader<std::string>::read(val);
  return out;
}

}  // namespace velto::core::jr
