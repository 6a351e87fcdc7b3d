#pragma once
// One YAML document read into a generic tree. yaml-cpp supplies the events
// (and resolves only nulls); scalars are typed here by the YAML 1.2 core
// schema, so "yes", "0x1F" in quotes or "1_000" stay what 1.2 says they are.
// Aliases are refused (no expansion, no billion laughs), nesting is capped,
// and a stream of more than one document is refused.
#include "core/json.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::settings {

inline constexpr std::size_t kYamlMaxDepth = 128;

struct YamlNode {
  enum class Kind : std::uint8_t { kScalar, kSequence, kMapping };
  Kind kind = Kind::kScalar;
  // Explicit tag as yaml-cpp reports it ("!foo", "tag:yaml.org,2002:str");
  // empty when the node has none. Typed reading ignores it.
  std::string tag;
  // Scalars: null, boolean, integer, floating point or string.
  OJson scalar;
  std::vector<YamlNode> items;                          // sequences
  std::vector<std::pair<YamlNode, YamlNode>> entries;  // mappings, in document order

  bool is_text() const { return kind == Kind::kScalar && scalar.is_string(); }
};

// The texts of failures follow the serde family of readers the profile
// format grew up with: "EOF while parsing a value" (no document),
// "deserializing from YAML containing more than one document is not
// supported", "recursion limit exceeded", or the parser's own message.
std::expected<YamlNode, std::string> parse_yaml_document(std::string_view text);

// The YAML 1.2 core reading of an untagged plain scalar.
OJson resolve_plain_scalar(std::string_view text);

}  // namespace velto::settings
