#include "lexicon/hotwords.h"

namespace velto::lexicon {

// The glossary tables are not read yet: no hot words, no hints.
std::expected<GlossaryHotwords, std::string> build_glossary_hotwords(db::Connection&) {
  return GlossaryHotwords{};
}

std::expected<std::vector<std::string>, std::string> load_correction_hints(db::Connection&,
                                                                           const std::vector<std::string>&) {
  return std::vector<std::string>{};
}

}  // namespace velto::lexicon
