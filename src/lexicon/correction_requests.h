#pragma once
// Correction-memory request structures as the front end sends them: the
// explicit pairs and learning baselines that come with a save, and the
// payload of a manual correction-memory save.
#include "core/json_struct.h"

#include <optional>
#include <string>

namespace velto::lexicon {

// One element of `explicitPairs` of file_save_segments.
struct CorrectionExplicitPairDto {
  std::string before_text;
  std::string after_text;
};
constexpr auto json_struct(core::jr::Tag<CorrectionExplicitPairDto>) {
  using S = CorrectionExplicitPairDto;
  namespace jr = core::jr;
  return jr::describe<S>("CorrectionExplicitPairDto", jr::UnknownKeys::kIgnore,
                         jr::required<&S::before_text>("beforeText"), jr::required<&S::after_text>("afterText"));
}

// One element of `learnBaselineTexts` of file_save_segments.
struct CorrectionLearnBaselineTextDto {
  std::string uid;
  std::string text;
};
constexpr auto json_struct(core::jr::Tag<CorrectionLearnBaselineTextDto>) {
  using S = CorrectionLearnBaselineTextDto;
  namespace jr = core::jr;
  return jr::describe<S>("CorrectionLearnBaselineTextDto", jr::UnknownKeys::kIgnore, jr::required<&S::uid>("uid"),
                         jr::required<&S::text>("text"));
}

// The `payload` of correction_memory_save.
struct CorrectionMemorySavePayload {
  std::string wrong;
  std::string right;
  bool accepted_as_rule = false;
  std::optional<std::string> replace_wrong;
  std::optional<std::string> replace_right;
};
constexpr auto json_struct(core::jr::Tag<CorrectionMemorySavePayload>) {
  using S = CorrectionMemorySavePayload;
  namespace jr = core::jr;
  return jr::describe<S>("CorrectionMemorySavePayload", jr::UnknownKeys::kIgnore, jr::required<&S::wrong>("wrong"),
                         jr::required<&S::right>("right"), jr::required<&S::accepted_as_rule>("acceptedAsRule"),
                         jr::optional<&S::replace_wrong>("replaceWrong"),
                         jr::optional<&S::replace_right>("replaceRight"));
}

}  // namespace velto::lexicon
