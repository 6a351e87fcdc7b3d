#pragma once
// The `invoke` harness: runs commands through the real dispatcher against
// the real data root and prints the replies.
#include "app/application.h"

#include <string>
#include <vector>

namespace velto::app {

// `invoke CMD [JSON]` and `invoke -`; returns the process exit code.
int run_invoke(const std::vector<std::string>& args);

}  // namespace velto::app
