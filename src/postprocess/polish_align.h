#pragma once
// A batch reply with more or fewer lines than were sent, placed on the sent
// lines by what they say: a model that merged, dropped or split a line
// shifts every later line, so placing them by position would give each later
// line its neighbour's polish.
#include <optional>
#include <string>
#include <vector>

namespace velto::postprocess {

// One text per sent line, in order. A reply line goes to the sent line it
// is the polish of; one that covers several sent lines is cut between them
// only where their words show the cut, else they keep their own texts; two
// reply lines of one sent line are read as one running text; a sent line
// that nothing answers keeps its own text, and a reply line that answers
// none is left out. Nothing when the reply is too far from the sent lines in
// number to be aligned.
std::optional<std::vector<std::string>> align_polish_lines_by_content(const std::vector<std::string>& reply,
                                                                      const std::vector<std::string>& sent);

}  // namespace velto::postprocess
