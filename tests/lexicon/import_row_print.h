#pragma once
// Readable glossary rows in test failures.
#include "lexicon/glossary_terms.h"

#include <ostream>

namespace velto::lexicon {

inline void PrintTo(const GlossaryImportRow& r, std::ostream* os) {
  *os << "{term=\"" << r.term << "\" aliases=\"" << r.aliases << "\" domain=\"" << r.domain << "\" note=\"" << r.note
      << "\" hot=" << r.hotword_enabled << "}";
}

}  // namespace velto::lexicon
