#pragma once
#include <string>

namespace velto {

// Random UUID version 4, 36 characters, lower-case and hyphenated.
std::string new_uuid_v4();

// True for the canonical 36-character hyphenated form (any version, either case).
bool is_uuid_text(std::string_view text);

}  // namespace velto
