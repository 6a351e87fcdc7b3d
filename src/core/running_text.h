#pragma once
// Where two pieces of text meet in running text for a reader: one space
// between words of scripts written with spaces, nothing beside Chinese or
// Japanese text. The same rule as the page's own (services/text/runningText).
#include <string>
#include <string_view>

namespace velto::text {

// A character of writing without spaces between words (Chinese, Japanese,
// Thai and their neighbours) or a mark set in that writing's width.
bool is_tight_char(char32_t c);

// "" or " ": what goes between `left` and `right` read as one text.
std::string_view running_text_separator(std::string_view left, std::string_view right);

// Appends `piece` to `text` with that separator.
void append_running_text(std::string& text, std::string_view piece);

}  // namespace velto::text
