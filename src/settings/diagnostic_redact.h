#pragma once
// Masking of what the diagnostics bundle carries: secrets (the desktop
// log's redactor), URL credentials and query values, and the string values
// of JSON members that hold transcript text.
#include <string>
#include <string_view>

namespace velto::settings {

inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

// Replaces the string value of every `"member":` in the text with
// ` "[REDACTED]"`. A scan, not a parse: it works on whole documents and on
// log lines holding fragments; values that are not strings, and strings
// without a closing quote, stay. Linear in the length of the text.
std::string redact_json_text_fields(std::string_view text, std::string_view member);

// Every http:// or https:// URL in the text with its userinfo and query
// values masked.
std::string mask_urls_in_text(std::string_view text);

// Secrets, URLs, then the "detail", "text" and "annotation" members.
std::string redact_diagnostic_text(std::string_view text);

// A cell of the recent edit-log table: blank details stay, every other
// detail is the marker (details hold names and texts in many members).
std::string edit_log_detail_cell(std::string_view detail);

}  // namespace velto::settings
