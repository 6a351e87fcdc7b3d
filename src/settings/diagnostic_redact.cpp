#include "settings/diagnostic_redact.h"

#include "core/desktop_log.h"
#include "core/text.h"

#include <optional>

namespace velto::settings {

namespace {

// The Unicode white-space character starting at `i`, as its byte length;
// 0 when the character there is not white space.
std::size_t white_space_len(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return text::is_white_space(b0) ? 1 : 0;
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (i + len > s.size()) return 0;
  const auto chars = text::decode_utf8(s.substr(i, len));
  return chars.size() == 1 && chars[0] != 0xFFFD && text::is_white_space(chars[0]) ? len : 0;
}

bool ascii_starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::ascii_iequals(s.substr(0, prefix.size()), prefix);
}

bool ends_url(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`' || u == 0x7F;
}

}  // namespace

std::string redact_json_text_fields(std::string_view s, std::string_view member) {
  std::string needle;
  needle.reserve(member.size() + 2);
  needle += '"';
  needle += member;
  needle += '"';

  std::string out;
  std::size_t copied = 0;  // s[copied..] is not yet in `out`
  std::size_t pos = 0;
  // Cursors that only move forward keep the scan linear: needles are met in
  // order, so the colon, the value start and the closing quote they look for
  // never lie before the previous answer.
  std::size_t colon = 0;
  bool colon_known = false;
  std::size_t value_colon = std::string_view::npos;  // the colon the value start was found for
  std::size_t value_start = 0;
  std::size_t quote_from = std::string_view::npos;  // the search start the closing quote was found for
  std::size_t quote = std::string_view::npos;

  while (true) {
    const std::size_t p = s.find(needle, pos);
    if (p == std::string_view::npos) break;
    if (!colon_known || colon < p) {
      colon = s.find(':', p);
      colon_known = true;
    }
    if (colon == std::string_view::npos) break;  // no later needle has a colon either
    if (value_colon != colon) {
      std::size_t v = colon + 1;
      while (v < s.size()) {
        const std::size_t w = white_space_len(s, v);
        if (w == 0) break;
        v += w;
      }
      value_colon = colon;
      value_start = v;
    }
    if (value_start >= s.size() || s[value_start] != '"') {
      pos = p + needle.size();
      continue;
    }
    // The value's first character follows its opening quote, so a run of
    // backslashes before a quote never reaches back beyond the value.
    const std::size_t from = value_start + 1;
    if (quote_from == std::string_view::npos || (quote != std::string_view::npos && quote < from)) {
      quote = std::string_view::npos;
      bool escaped = false;
      for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\\') {
          escaped = !escaped;
        } else if (s[i] == '"' && !escaped) {
          quote = i;
          break;
        } else {
          escaped = false;
        }
      }
      quote_from = from;
    }
    if (quote == std::string_view::npos) {
      pos = p + needle.size();
      continue;
    }
    out.append(s.substr(copied, colon + 1 - copied));
    out += " \"";
    out += kRedactedMarker;
    out += '"';
    copied = quote + 1;
    // Needles between this one and its colon would only rewrite the marker;
    // the closing quote may open the next needle.
    pos = quote;
  }
  out.append(s.substr(copied));
  return out;
}

std::string mask_urls_in_text(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  std::size_t copied = 0;
  while (i < s.size()) {
    const std::size_t h = s.find_first_of("hH", i);
    if (h == std::string_view::npos) break;
    const std::string_view rest = s.substr(h);
    if (!ascii_starts_with_ci(rest, "http://") && !ascii_starts_with_ci(rest, "https://")) {
      i = h + 1;
      continue;
    }
    std::size_t end = h;
    while (end < s.size() && !ends_url(s[end])) ++end;
    out.append(s.substr(copied, h - copied));
    out += core::mask_url_for_log(s.substr(h, end - h));
    copied = end;
    i = end;
  }
  out.append(s.substr(copied));
  return out;
}

std::string redact_diagnostic_text(std::string_view text) {
  std::string s = mask_urls_in_text(core::redact_log_text(text));
  for (std::string_view member : {"detail", "text", "annotation"}) s = redact_json_text_fields(s, member);
  return s;
}

std::string edit_log_detail_cell(std::string_view detail) {
  if (text::trim(detail).empty()) return std::string(detail);
  return std::string(kRedactedMarker);
}

}  // namespace velto::settings
