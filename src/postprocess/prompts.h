#pragma once
// The built-in system and instruction texts of the configurable LLM jobs
// (stage-B proofreading, automatic punctuation, export polish), and the rule
// by which a user's override replaces them.
#include "core/json.h"
#include "core/json_struct.h"

#include <optional>
#include <string>
#include <string_view>

namespace velto::postprocess {

// Records below are written through their descriptor tables.
using core::jr::to_json;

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
constexpr auto json_struct(core::jr::Tag<LlmPromptDefaults>) {
  using S = LlmPromptDefaults;
  namespace jr = core::jr;
  return jr::describe<S>("LlmPromptDefaults", jr::UnknownKeys::kIgnore,
                         jr::required<&S::stage_b_system>("stageBSystem"),
                         jr::required<&S::stage_b_instructions>("stageBInstructions"),
                         jr::required<&S::auto_punctuate_system>("autoPunctuateSystem"),
                         jr::required<&S::auto_punctuate_instructions>("autoPunctuateInstructions"),
                         jr::required<&S::export_polish_system>("exportPolishSystem"),
                         jr::required<&S::export_polish_instructions>("exportPolishInstructions"));
}

LlmPromptDefaults get_llm_prompt_defaults();

// The override trimmed when it is present and not blank, else the default.
std::string prompt_or_default(const std::optional<std::string>& override_text, std::string_view default_text);

}  // namespace velto::postprocess
