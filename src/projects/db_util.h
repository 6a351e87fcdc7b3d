#pragma once
// Small helpers shared by the project queries: the no-row failure of a
// single-row query and the turning of database exceptions into texts.
#include "core/sqlite.h"

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

namespace velto::projects {

inline constexpr std::string_view kNoRowsText = "Query returned no rows";

// Steps a single-row query; no row throws the no-row error.
void step_one_row(db::Statement& st);

// Runs fn, turning a database (or other) exception into its display text.
template <typename Fn>
auto db_call(Fn&& fn) -> std::expected<std::invoke_result_t<Fn>, std::string> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Fn>>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace velto::projects
