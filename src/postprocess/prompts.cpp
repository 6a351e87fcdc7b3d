#include "postprocess/prompts.h"

#include "core/text.h"

namespace velto::postprocess {

OJson to_json(const LlmPromptDefaults& d) {
  OJson j;
  j["stageBSystem"] = d.stage_b_system;
  j["stageBInstructions"] = d.stage_b_instructions;
  j["autoPunctuateSystem"] = d.auto_punctuate_system;
  j["autoPunctuateInstructions"] = d.auto_punctuate_instructions;
  j["exportPolishSystem"] = d.export_polish_system;
  j["exportPolishInstructions"] = d.export_polish_instructions;
  return j;
}

LlmPromptDefaults get_llm_prompt_defaults() {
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
