#pragma once
// Text cut where a reader sees one character end: Unicode's extended
// grapheme clusters (a letter with its accents, an emoji with its modifiers
// and joiners, CR LF), found by ICU.
#include <string_view>
#include <vector>

namespace velto::text {

// The clusters of UTF-8 text in order, as views into it; together they
// spell the text byte for byte.
std::vector<std::string_view> split_graphemes(std::string_view s);

// The units two versions of a text are compared by, as a reader compares
// them: a word of a script written with spaces (letters, digits and their
// marks, an apostrophe between letters) is one unit; every other cluster (a
// Chinese or Japanese character, a punctuation mark, a space, an emoji) is a
// unit of its own. Together they spell the text byte for byte.
std::vector<std::string_view> split_word_units(std::string_view s);

}  // namespace velto::text
