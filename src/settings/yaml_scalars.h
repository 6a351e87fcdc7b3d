#pragma once
// The YAML 1.2 core schema's typing of scalars, shared by the program and the
// module that parses documents (settings/yaml_parse_module.cpp).
#include "settings/yaml_document.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace velto::settings {

// A document refused with this text.
class YamlRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A scalar as its tag (yaml-cpp's "!" for quoted ones, "?" for plain ones)
// types it; throws YamlRefusal when a core tag does not fit the value.
OJson scalar_for_tag(std::string_view tag, const std::string& value);

// yaml-cpp turns the escapes \_ and \N of a double-quoted scalar into the
// single bytes A0 and 85; this puts back the UTF-8 of U+00A0 and U+0085.
std::string repair_escaped_latin1(const std::string& value);

}  // namespace velto::settings
