#pragma once
// The welcome screen's library search: files by their name, their project's
// name or metadata, and segments by their text with a snippet around the
// first match. The query is matched as a literal substring (ASCII letters
// ignoring case), newest file first.
#include "core/app_state.h"
#include "projects/payloads.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::projects {

inline constexpr std::uint32_t kDefaultFileHits = 30;
inline constexpr std::uint32_t kDefaultContentHits = 40;

// The LIKE pattern (ESCAPE '\') that matches `query` as a literal substring.
std::string like_pattern(std::string_view query);

struct SearchSnippet {
  std::string text;
  std::uint64_t char_start = 0;
  std::uint64_t char_end = 0;
};
// Up to 24 characters on each side of the first match (lower-cased
// comparison), with "…" where text was cut; positions count code points.
SearchSnippet search_snippet(std::string_view text, std::string_view query);

std::expected<std::vector<WelcomeFileSearchHit>, std::string> welcome_search_files(
    const core::AppState& state, std::string_view query, std::optional<std::uint32_t> limit);
std::expected<std::vector<WelcomeContentSearchHit>, std::string> welcome_search_content(
    const core::AppState& state, std::string_view query, std::optional<std::uint32_t> limit);

}  // namespace velto::projects
