#pragma once
// A small writer of block-style YAML mappings whose texts read back as the
// same texts in any YAML reader, 1.1 or 1.2: a text that some reader would
// take for a null, boolean, number or date is single-quoted, a multi-line
// text becomes a literal block where that is exact, and anything a block
// or plain scalar cannot carry is double-quoted with escapes.
#include <cstdint>
#include <string>
#include <string_view>

namespace velto::settings {

enum class YamlScalarStyle : std::uint8_t { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral };

// The style the writer gives a text (the text must be valid UTF-8).
YamlScalarStyle yaml_scalar_style(std::string_view text);

class YamlMappingWriter {
 public:
  // `depth` counts nesting levels; each is indented by two spaces.
  void text(int depth, std::string_view key, std::string_view value);
  void boolean(int depth, std::string_view key, bool value);
  void unsigned_integer(int depth, std::string_view key, std::uint64_t value);
  void floating(int depth, std::string_view key, double value);
  // "key:" followed by the nested members the caller writes at depth + 1.
  void open(int depth, std::string_view key);
  // "key: {}" for a set section without members.
  void empty_mapping(int depth, std::string_view key);

  const std::string& str() const { return out_; }

 private:
  void key(int depth, std::string_view key);
  std::string out_;
};

}  // namespace velto::settings
