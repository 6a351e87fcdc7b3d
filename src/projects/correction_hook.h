#pragma once
// The two learning steps that follow an editor's save, filled in by the
// correction memory at start-up. Until then both succeed without doing
// anything, so a save never depends on the correction memory being present.
#include "core/sqlite.h"
#include "projects/segment.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velto::projects {

struct CorrectionHooks {
  // Records each (before, after) pair that passes the memory's own rules.
  std::function<std::expected<void, std::string>(db::Connection& c,
                                                 const std::vector<std::pair<std::string, std::string>>& pairs,
                                                 std::int64_t now_ms)>
      learn_from_explicit_pairs;
  // Counts one hit for each known rule the edit of a segment applied, but
  // none for the pairs in `counted` (the save's explicit pairs, already
  // counted once).
  std::function<std::expected<void, std::string>(db::Connection& c,
                                                 const std::unordered_map<std::string, std::string>& baseline,
                                                 const std::vector<SegmentDto>& saved,
                                                 const std::vector<std::pair<std::string, std::string>>& counted,
                                                 std::int64_t now_ms)>
      count_rule_hits_in_edits;
};

// Replaces the hooks (a missing function keeps doing nothing).
void set_correction_hooks(CorrectionHooks hooks);
CorrectionHooks correction_hooks();

}  // namespace velto::projects
