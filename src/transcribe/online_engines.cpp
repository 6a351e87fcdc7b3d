#include "transcribe/online_engines.h"

#include "core/text.h"

#include <mutex>

namespace velto::transcribe {

namespace {

OnlineEngineHooks defaults() {
  OnlineEngineHooks h;
  h.dispatch = [](OnlineDispatchRequest&) -> std::expected<Json, std::string> {
    return std::unexpected(std::string(kOnlineEngineUnavailableText));
  };
  h.vocabulary_warnings = [](EngineClass, const RunHotwords&, bool truncated) {
    std::vector<std::string> out;
    if (truncated) out.emplace_back("hotwords_truncated_12k");
    return out;
  };
  h.segments_from_timed_words = [](Json&, const std::string&) -> std::optional<std::size_t> { return std::nullopt; };
  h.segments_normalize = [](Json&, std::optional<double>) { return std::vector<std::string>{}; };
  return h;
}

std::mutex g_mu;
OnlineEngineHooks g_hooks = defaults();

}  // namespace

RunHotwords run_hotwords_from(const lexicon::GlossaryHotwords& hotwords) {
  RunHotwords r;
  r.text = hotwords.text;
  std::string current;
  for (char32_t c : text::decode_utf8(hotwords.text)) {
    if (text::is_white_space(c)) {
      if (!current.empty()) r.terms.push_back(std::move(current));
      current.clear();
    } else {
      text::append_utf8(current, c);
    }
  }
  if (!current.empty()) r.terms.push_back(std::move(current));
  return r;
}

EngineClass engine_class_of_adapter(const std::optional<std::string>& native_adapter) {
  if (!native_adapter) return EngineClass::kGenericEndpoint;
  const std::string& a = *native_adapter;
  if (a == "openaiAudio") return EngineClass::kOpenaiAudio;
  if (a == "assemblyai") return EngineClass::kAssemblyai;
  if (a == "deepgramListen") return EngineClass::kDeepgramListen;
  if (a == "dashscopeAsr") return EngineClass::kDashscopeAsr;
  if (a == "xunfeiSpeedAsr") return EngineClass::kXunfeiSpeedAsr;
  return EngineClass::kGenericEndpoint;
}

void set_online_engine_hooks(OnlineEngineHooks hooks) {
  const OnlineEngineHooks d = defaults();
  if (!hooks.dispatch) hooks.dispatch = d.dispatch;
  if (!hooks.vocabulary_warnings) hooks.vocabulary_warnings = d.vocabulary_warnings;
  if (!hooks.segments_from_timed_words) hooks.segments_from_timed_words = d.segments_from_timed_words;
  if (!hooks.segments_normalize) hooks.segments_normalize = d.segments_normalize;
  std::lock_guard lock(g_mu);
  g_hooks = std::move(hooks);
}

OnlineEngineHooks online_engine_hooks() {
  std::lock_guard lock(g_mu);
  return g_hooks;
}

}  // namespace velto::transcribe
