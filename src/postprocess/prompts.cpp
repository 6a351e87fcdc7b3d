/*
 * Hands out copies of the built-in prompt texts and chooses between a user's override and the
 * default.
 */
#include "postprocess/prompts.h"

#include "core/text.h"

namespace velto::postprocess {

LlmPromptDefaults get_llm_prompt_defaults() {
  // Filled by position: the members are all strings, so a swapped pair would still compile.
  return {std::string(kDefaultStageBSystem),        std::string(kDefaultStageBInstructions),
          std::string(kDefaultAutoPunctuateSystem), std::string(kDefaultAutoPunctuateInstructions),
          std::string(kDefaultExportPolishSystem),  std::string(kDefaultExportPolishInstructions)};
}

std::string prompt_or_default(const std::optional<std::string>& override_text, std::string_view default_text) {
  if (override_text) {
    const auto t = text::trim(*override_text);
    if (!t.empty()) return std::string(t);
  }
  return std::string(default_text);
}

}  // namespace velto::postprocess
