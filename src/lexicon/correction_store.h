#pragma once
// The correction memory as the user maintains it: the recent pairs, the
// stable rules, saving (or replacing) a pair and deleting one.
#include "core/app_state.h"
#include "core/sqlite.h"
#include "lexicon/correction_requests.h"
#include "lexicon/correction_rows.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::lexicon {

// The 200 most recently updated pairs, without blank or equal ones.
std::expected<std::vector<CorrectionMemoryEntryRow>, std::string> correction_memory_list(db::Connection& c);
// The 80 stable rules (accepted, or 3 hits and more), longest wrong form first.
std::expected<std::vector<CorrectionRuleRow>, std::string> correction_stable_rules_list(db::Connection& c);

// Removes the replaced pair, counts one hit and, when asked, accepts the pair,
// all in one transaction: a failure leaves the memory as it was.
std::expected<void, std::string> save_correction_memory(const core::AppState& state,
                                                        const CorrectionMemorySavePayload& payload);
std::expected<void, std::string> delete_correction_memory(const core::AppState& state, std::string_view wrong,
                                                          std::string_view right);

}  // namespace velto::lexicon
