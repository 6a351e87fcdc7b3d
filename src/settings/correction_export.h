#pragma once
// The correction memory as JSON lines for analysis outside the program:
// one compact object per entry, newest first, optionally with both texts
// replaced by their length.
#include "lexicon/correction_rows.h"

#include <expected>
#include <filesystem>
#include <string>

namespace velto::db {
class Connection;
}

namespace velto::settings {

// One line without its line feed; members in byte order of their names.
std::string correction_memory_jsonl_line(const lexicon::CorrectionMemoryEntryRow& row, bool redact_text);

// Reads the memory, then creates `target` exclusively and writes the lines.
// An existing target is refused and left as it is; a failed line leaves
// the lines before it.
std::expected<void, std::string> export_correction_memory_jsonl(db::Connection& c, const std::filesystem::path& target,
                                                                bool redact_text);

// The refusal of an existing target, checked before anything is read.
inline constexpr const char* kJsonlTargetExists = "目标文件已存在，请另选文件名。";

}  // namespace velto::settings
