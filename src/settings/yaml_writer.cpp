#include "settings/yaml_writer.h"

#include "core/json.h"
#include "core/text.h"
#include "settings/yaml_document.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <vector>

namespace velto::settings {

namespace {

// Characters a YAML stream may not hold raw, or that a 1.1 reader takes for
// line breaks (NEL, LS, PS), or that readers strip (BOM).
bool needs_escape(char32_t c) {
  if (c == U'\t' || c == U'\n') return false;
  if (c < 0x20 || c == 0x7F) return true;
  if (c >= 0x80 && c <= 0x9F) return true;
  return c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF;
}

bool starts_with_indicator(std::string_view s) {
  constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  return kIndicators.find(s.front()) != std::string_view::npos;
}

// What a YAML 1.1 reader (PyYAML among them) takes for something other than
// a string: its booleans, and anything shaped like its numbers, sexagesimals,
// timestamps, merge and value keys. Broad on purpose: quoting a text that
// would have been read as a text anyway costs nothing.
bool yaml11_special(std::string_view s) {
  static constexpr std::array<std::string_view, 22> kWords = {
      "y",  "Y",  "n",   "N",   "yes", "Yes", "YES", "no", "No", "NO", "on",
      "On", "ON", "off", "Off", "OFF", "<<",  "=",   ".inf", ".Inf", ".INF", "~"};
  for (auto w : kWords) {
    if (s == w) return true;
  }
  std::string_view body = s;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  if (body.empty()) return false;
  const bool leads_numeric = (body[0] >= '0' && body[0] <= '9') ||
                             (body[0] == '.' && body.size() > 1 && body[1] >= '0' && body[1] <= '9');
  if (!leads_numeric) return false;
  constexpr std::string_view kNumberish = "0123456789abcdefABCDEFxXoO_.:+-eE tTzZ";
  return body.find_first_not_of(kNumberish) == std::string_view::npos;
}

bool reads_as_non_string(std::string_view s) { return !resolve_plain_scalar(s).is_string() || yaml11_special(s); }

bool plain_allowed(std::string_view s) {
  if (s.empty() || starts_with_indicator(s)) return false;
  const char first = s.front();
  const char last = s.back();
  if (first == ' ' || first == '\t' || last == ' ' || last == '\t' || last == ':') return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  if (s.find('\t') != std::string_view::npos) return false;
  return s.find(": ") == std::string_view::npos && s.find(" #") == std::string_view::npos;
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(s.substr(start));
      return lines;
    }
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

// The lines a literal block would carry: the text without its one final
// line break (a keep-chomped block writes the others as empty lines).
std::string_view literal_body(std::string_view s) { return s.ends_with('\n') ? s.substr(0, s.size() - 1) : s; }

bool literal_allowed(std::string_view s) {
  bool has_content = false;
  for (auto line : split_lines(literal_body(s))) {
    if (line.empty()) continue;
    if (line.back() == ' ' || line.back() == '\t') return false;
    has_content = true;
  }
  return has_content;
}

void append_double_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char32_t c : text::decode_utf8(s)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      case 0x07: out += "\\a"; break;
      case 0x08: out += "\\b"; break;
      case 0x0B: out += "\\v"; break;
      case 0x0C: out += "\\f"; break;
      case 0x1B: out += "\\e"; break;
      case 0x2028: out += "\\L"; break;
      case 0x2029: out += "\\P"; break;
      default:
        if (needs_escape(c)) {
          out += c <= 0xFF ? fmt::format("\\x{:02X}", static_cast<unsigned>(c))
                           : fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
          text::append_utf8(out, c);
        }
    }
  }
  out += '"';
}

void append_single_quoted(std::string& out, std::string_view s) {
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

void append_literal(std::string& out, int depth, std::string_view s) {
  const std::string_view body = literal_body(s);
  const auto lines = split_lines(body);
  out += '|';
  // A first content line that starts with a blank would be taken for
  // deeper indentation: state the indentation explicitly.
  for (auto line : lines) {
    if (line.empty()) continue;
    if (line.front() == ' ') out += '2';
    break;
  }
  if (!s.ends_with('\n')) {
    out += '-';
  } else if (body.ends_with('\n')) {
    out += '+';
  }
  out += '\n';
  const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) {
      out += indent;
      out += lines[i];
    }
    if (i + 1 < lines.size()) out += '\n';
  }
}

}  // namespace

YamlScalarStyle yaml_scalar_style(std::string_view s) {
  for (char32_t c : text::decode_utf8(s)) {
    if (needs_escape(c)) return YamlScalarStyle::kDoubleQuoted;
  }
  if (s.find('\n') != std::string_view::npos) {
    return literal_allowed(s) ? YamlScalarStyle::kLiteral : YamlScalarStyle::kDoubleQuoted;
  }
  if (reads_as_non_string(s) || !plain_allowed(s)) return YamlScalarStyle::kSingleQuoted;
  return YamlScalarStyle::kPlain;
}

void YamlMappingWriter::key(int depth, std::string_view k) {
  out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  out_ += k;
  out_ += ':';
}

void YamlMappingWriter::text(int depth, std::string_view k, std::string_view value) {
  key(depth, k);
  out_ += ' ';
  switch (yaml_scalar_style(value)) {
    case YamlScalarStyle::kPlain: out_ += value; break;
    case YamlScalarStyle::kSingleQuoted: append_single_quoted(out_, value); break;
    case YamlScalarStyle::kDoubleQuoted: append_double_quoted(out_, value); break;
    case YamlScalarStyle::kLiteral: append_literal(out_, depth, value); break;
  }
  out_ += '\n';
}

void YamlMappingWriter::boolean(int depth, std::string_view k, bool value) {
  key(depth, k);
  out_ += value ? " true\n" : " false\n";
}

void YamlMappingWriter::unsigned_integer(int depth, std::string_view k, std::uint64_t value) {
  key(depth, k);
  out_ += fmt::format(" {}\n", value);
}

void YamlMappingWriter::floating(int depth, std::string_view k, double value) {
  key(depth, k);
  std::string v;
  if (std::isnan(value)) {
    v = ".nan";
  } else if (std::isinf(value)) {
    v = value > 0 ? ".inf" : "-.inf";
  } else {
    // Shortest round trip, with a point in the mantissa and a signed
    // exponent so that 1.1 readers also see a float (1.0e-05, not 1e-05).
    v = format_double(value);
    const auto e = v.find('e');
    const std::string_view mantissa = std::string_view(v).substr(0, e);
    if (mantissa.find('.') == std::string_view::npos) v.insert(e == std::string::npos ? v.size() : e, ".0");
  }
  out_ += ' ';
  out_ += v;
  out_ += '\n';
}

void YamlMappingWriter::open(int depth, std::string_view k) {
  key(depth, k);
  out_ += '\n';
}

void YamlMappingWriter::empty_mapping(int depth, std::string_view k) {
  key(depth, k);
  out_ += " {}\n";
}

}  // namespace velto::settings
