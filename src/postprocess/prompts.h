#pragma once
// The built-in system and instruction texts of the configurable LLM jobs
// (stage-B proofreading, automatic punctuation, export polish), and the rule
// by which a user's override replaces them.
#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace velto::postprocess {

extern const std::string_view kDefaultStageBSystem;
extern const std::string_view kDefaultStageBInstructions;
extern const std::string_view kDefaultAutoPunctuateSystem;
extern const std::string_view kDefaultAutoPunctuateInstructions;
extern const std::string_view kDefaultExportPolishSystem;
// A template with {line_count} (four times), {batch_note}, {rule_hints} and {body}.
extern const std::string_view kDefaultExportPolishInstructions;

// Result of get_llm_prompt_defaults.
struct LlmPromptDefaults {
  std::string stage_b_system;
  std::string stage_b_instructions;
  std::string auto_punctuate_system;
  std::string auto_punctuate_instructions;
  std::string export_polish_system;
  std::string export_polish_instructions;
};
OJson to_json(const LlmPromptDefaults& d);

LlmPromptDefaults get_llm_prompt_defaults();

// The override trimmed when it is present and not blank, else the default.
std::string prompt_or_default(const std::optional<std::string>& override_text, std::string_view default_text);

}  // namespace velto::postprocess
