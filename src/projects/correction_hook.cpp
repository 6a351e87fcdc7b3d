/*
 * Keeps one process-wide set of correction hooks behind a mutex and hands out copies in which
 * unset functions are replaced by ones that succeed without work.
 */
#include "projects/correction_hook.h"

#include <mutex>

namespace velto::projects {

namespace {

std::mutex g_mu;
CorrectionHooks g_hooks;

}  // namespace

void set_correction_hooks(CorrectionHooks hooks) {
  std::lock_guard lock(g_mu);
  g_hooks = std::move(hooks);
}

CorrectionHooks correction_hooks() {
  CorrectionHooks h;
  {
    // Only the copying happens under the lock, so a hook called later may itself use these
    // functions without deadlocking.
    std::lock_guard lock(g_mu);
    h = g_hooks;
  }
  // Calling an empty std::function throws, so gaps are filled in the copy.
  if (!h.learn_from_explicit_pairs) {
    h.learn_from_explicit_pairs = [](db::Connection&, const std::vector<std::pair<std::string, std::string>>&,
                                     std::int64_t) -> std::expected<void, std::string> { return {}; };
  }
  if (!h.count_rule_hits_in_edits) {
    h.count_rule_hits_in_edits = [](db::Connection&, const std::unordered_map<std::string, std::string>&,
                                    const std::vector<SegmentDto>&,
                                    const std::vector<std::pair<std::string, std::string>>&,
                                    std::int64_t) -> std::expected<void, std::string> {
      return {};
    };
  }
  return h;
}

}  // namespace velto::projects
