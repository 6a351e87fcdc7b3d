#pragma once
// The LLM settings that the front end sends with every post-processing
// request, as read from the request. Each key also answers to its snake_case
// alias; both at once are refused as a duplicate. Trailing optional members
// may be left off the array form.
#include "core/json_struct.h"

#include <optional>
#include <string>

namespace velto::postprocess {

struct PostprocessPromptOverrides {
  std::optional<std::string> stage_b_system;
  std::optional<std::string> stage_b_instructions;
  std::optional<std::string> auto_punctuate_system;
  std::optional<std::string> auto_punctuate_instructions;
  std::optional<std::string> export_polish_system;
  std::optional<std::string> export_polish_instructions;
};
constexpr auto json_struct(core::jr::Tag<PostprocessPromptOverrides>) {
  using S = PostprocessPromptOverrides;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessPromptOverrides", jr::UnknownKeys::kIgnore,
                         jr::with_default<&S::stage_b_system>("stageBSystem", "stage_b_system"),
                         jr::with_default<&S::stage_b_instructions>("stageBInstructions", "stage_b_instructions"),
                         jr::with_default<&S::auto_punctuate_system>("autoPunctuateSystem", "auto_punctuate_system"),
                         jr::with_default<&S::auto_punctuate_instructions>("autoPunctuateInstructions",
                                                                            "auto_punctuate_instructions"),
                         jr::with_default<&S::export_polish_system>("exportPolishSystem", "export_polish_system"),
                         jr::with_default<&S::export_polish_instructions>("exportPolishInstructions",
                                                                           "export_polish_instructions"));
}

struct PostprocessRuntimeBridge {
  std::string provider;  // empty means "openai-compatible"
  std::string base_url;
  std::string model;
  std::string api_key;  // absent means ""; null refused
  std::optional<std::string> api_key_id;
  bool allow_insecure_http = false;  // null refused
  std::optional<PostprocessPromptOverrides> prompt_overrides;
};
constexpr auto json_struct(core::jr::Tag<PostprocessRuntimeBridge>) {
  using S = PostprocessRuntimeBridge;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessRuntimeBridge", jr::UnknownKeys::kIgnore, jr::required<&S::provider>("provider"),
                         jr::required<&S::base_url>("baseUrl", "base_url"), jr::required<&S::model>("model"),
                         jr::with_default<&S::api_key>("apiKey", "api_key"),
                         jr::with_default<&S::api_key_id>("apiKeyId", "api_key_id"),
                         jr::with_default<&S::allow_insecure_http>("allowInsecureHttp", "allow_insecure_http"),
                         jr::with_default<&S::prompt_overrides>("promptOverrides", "prompt_overrides"));
}

}  // namespace velto::postprocess
