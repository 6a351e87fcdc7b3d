#include "settings/settings_profile.h"

namespace velto::settings {

namespace jr = core::jr;

namespace {

using Stt = OnlineSttProfile;
constexpr auto kOnlineSttV1 = jr::describe<Stt>(
    "OnlineSttProfile", jr::UnknownKeys::kRefuse, jr::required<&Stt::enabled>("enabled"),
    jr::required<&Stt::provider_id>("provider_id"), jr::with_default<&Stt::endpoint>("endpoint"),
    jr::with_default<&Stt::app_key>("app_key"), jr::required<&Stt::timeout_ms>("timeout_ms"));
constexpr auto kOnlineSttV2 = jr::describe<Stt>(
    "OnlineSttProfile", jr::UnknownKeys::kRefuse, jr::required<&Stt::enabled>("enabled"),
    jr::required<&Stt::provider_id>("provider_id"), jr::with_default<&Stt::endpoint>("endpoint"),
    jr::with_default<&Stt::app_key>("app_key"), jr::with_default<&Stt::api_key_id>("api_key_id"),
    jr::required<&Stt::timeout_ms>("timeout_ms"));

using P = SettingsProfileV1;
constexpr auto kProfileV1 = jr::describe<P>(
    "SettingsProfileV1", jr::UnknownKeys::kRefuse, jr::required<&P::version>("version"),
    jr::with_default<&P::llm>("llm"),
    jr::with_default<&P::online_stt, jr::Nullable<jr::Using<kOnlineSttV1>>>("online_stt"));
constexpr auto kProfileV2 = jr::describe<P>(
    "SettingsProfileV1", jr::UnknownKeys::kRefuse, jr::required<&P::version>("version"),
    jr::with_default<&P::llm>("llm"),
    jr::with_default<&P::online_stt, jr::Nullable<jr::Using<kOnlineSttV2>>>("online_stt"),
    jr::with_default<&P::editor>("editor"), jr::with_default<&P::local_asr>("local_asr"));

// The version decides the layout before anything else is read; a document
// whose version is missing or not 2 reads by the version-1 rules.
template <class J>
bool declares_version_2(const J& v) {
  const J* version = nullptr;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "version") version = &it.value();
    }
  } else if (v.is_array() && !v.empty()) {
    version = &v[0];
  }
  return version != nullptr && version->is_number_integer() && !version->is_number_float() &&
         version->template get<std::int64_t>() == 2;
}

template <class J>
SettingsProfileV1 read_profile(const J& v) {
  SettingsProfileV1 out;
  jr::read_struct_into(&out, declares_version_2(v) ? kProfileV2.desc() : kProfileV1.desc(), v);
  return out;
}

template <class J>
OnlineSttProfile read_online_stt(const J& v) {
  return jr::Using<kOnlineSttV1>::read(v);
}

}  // namespace

OJson settings_profile_to_json(const SettingsProfileV1& p) {
  OJson j;
  j["version"] = p.version;
  if (p.llm) {
    OJson llm;
    llm["provider_id"] = p.llm->provider_id;
    llm["base_url"] = p.llm->base_url;
    llm["model"] = p.llm->model;
    put_if_set(llm, "api_key_id", p.llm->api_key_id);
    if (p.llm->prompt) {
      const auto& pr = *p.llm->prompt;
      OJson prompt = OJson::object();
      put_if_set(prompt, "stage_b_system", pr.stage_b_system);
      put_if_set(prompt, "stage_b_instructions", pr.stage_b_instructions);
      put_if_set(prompt, "auto_punctuate_system", pr.auto_punctuate_system);
      put_if_set(prompt, "auto_punctuate_instructions", pr.auto_punctuate_instructions);
      put_if_set(prompt, "export_polish_system", pr.export_polish_system);
      put_if_set(prompt, "export_polish_instructions", pr.export_polish_instructions);
      llm["prompt"] = std::move(prompt);
    }
    j["llm"] = std::move(llm);
  }
  if (p.online_stt) {
    const auto& s = *p.online_stt;
    OJson stt;
    stt["enabled"] = s.enabled;
    stt["provider_id"] = s.provider_id;
    put_if_set(stt, "endpoint", s.endpoint);
    put_if_set(stt, "app_key", s.app_key);
    put_if_set(stt, "api_key_id", s.api_key_id);
    stt["timeout_ms"] = s.timeout_ms;
    j["online_stt"] = std::move(stt);
  }
  if (p.editor) {
    const auto& e = *p.editor;
    OJson ed = OJson::object();
    put_if_set(ed, "tab_advance_loops_segment", e.tab_advance_loops_segment);
    put_if_set(ed, "waveform_minimap", e.waveform_minimap);
    put_if_set(ed, "playback_scroll_follow", e.playback_scroll_follow);
    put_if_set(ed, "transcript_playback_follow", e.transcript_playback_follow);
    put_if_set(ed, "global_playback_rate", e.global_playback_rate);
    put_if_set(ed, "transcript_font_px", e.transcript_font_px);
    put_if_set(ed, "waveform_height_px", e.waveform_height_px);
    put_if_set(ed, "shell_theme", e.shell_theme);
    put_if_set(ed, "accent_color", e.accent_color);
    put_if_set(ed, "accent_theme", e.accent_theme);
    j["editor"] = std::move(ed);
  }
  if (p.local_asr) {
    OJson asr = OJson::object();
    put_if_set(asr, "hub_model_id", p.local_asr->hub_model_id);
    put_if_set(asr, "recognition_language", p.local_asr->recognition_language);
    j["local_asr"] = std::move(asr);
  }
  return j;
}

}  // namespace velto::settings

namespace velto::core::jr {

settings::OnlineSttProfile Reader<settings::OnlineSttProfile>::read(const Json& v) {
  return settings::read_online_stt(v);
}
settings::OnlineSttProfile Reader<settings::OnlineSttProfile>::read(const OJson& v) {
  return settings::read_online_stt(v);
}
settings::SettingsProfileV1 Reader<settings::SettingsProfileV1>::read(const Json& v) {
  return settings::read_profile(v);
}
settings::SettingsProfileV1 Reader<settings::SettingsProfileV1>::read(const OJson& v) {
  return settings::read_profile(v);
}

}  // namespace velto::core::jr
