#pragma once
// File names are unique across the whole database; these helpers propose the
// first free "stem (n).ext" and answer one-row existence tests.
#include "core/sqlite.h"

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto::core {

std::pair<std::string, std::string> split_name_extension(std::string_view name);

// True when the query yields a row; errors as their display text.
std::expected<bool, std::string> sql_exists(db::Connection& c, const std::string& sql,
                                            const std::vector<std::string>& params);

// The trimmed desired name when free, else the first free "stem (n).ext",
// n = 2..9999; `exclude_id` names a row that does not count as a conflict.
std::expected<std::string, std::string> unique_file_name(db::Connection& c, std::string_view desired,
                                                         const std::optional<std::string>& exclude_id);

}  // namespace velto::core
