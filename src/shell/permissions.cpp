/*
 * Defines the main window's command permissions and resolves them into the tables that answer each
 * call. builtin_manifests() expands the static name lists into permissions and sets; the Acl
 * constructor follows the identifiers a capability names through those sets down to commands and
 * records the windows each is allowed or denied for. allows() and knows() only read these tables,
 * which stay unchanged after construction. Plain strings link lists, manifests and capability, so
 * renaming an identifier at one end alone makes the constructor throw.
 */
#include "shell/permissions.h"

#include <array>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace velto::shell {

namespace {

using namespace std::string_view_literals;

// A command listed here needs no further entry: builtin_manifests() derives its allow and deny
// permissions and its place in the set "project" from the name. A command in none of the five
// lists gets no application permission, so the built-in Acl refuses it, framework and shell
// commands aside.
constexpr std::array kProject{
    "check_project_import_duplicate"sv, "copy_file_to_project"sv, "create_empty_project"sv,
    "create_empty_text_file"sv, "create_project_from_text"sv, "delete_file"sv, "ensure_waveform_peaks"sv,
    "export_library_bundle"sv, "export_project_bundle"sv, "export_text_file"sv,
    "file_restore_segments_from_edit_log"sv, "file_save_segments"sv, "get_last_transcribe_timeline"sv,
    "import_audio_to_project"sv, "import_exchange_bundle_apply"sv, "import_exchange_bundle_preview"sv,
    "import_project_bundle"sv, "import_text_to_project"sv, "import_transcript_to_project"sv, "list_files"sv,
    "load_file"sv, "move_file_to_project"sv, "native_audio_load"sv, "native_audio_pause"sv,
    "native_audio_play"sv, "native_audio_seek"sv, "native_audio_set_rate"sv, "native_audio_snapshot"sv,
    "native_audio_stop"sv, "pick_audio_path"sv, "pick_audio_paths"sv, "pick_text_path"sv,
    "project_cancel_transcribe"sv, "project_create_from_audio"sv, "project_delete"sv, "project_list"sv,
    "project_list_edit_log"sv, "project_load"sv, "project_record_edit_log"sv, "project_run_transcribe"sv,
    "project_transcribe_async_finalize"sv, "project_transcribe_async_start"sv,
    "record_transcribe_timeline_poll_failure"sv, "record_transcribe_timeline_poll_progress"sv, "rename_file"sv,
    "rename_project"sv, "reveal_file_in_file_manager"sv, "reveal_project_in_file_manager"sv,
    "scoped_waveform_file_meta"sv, "ui_desktop_log"sv, "update_project_metadata"sv, "waveform_peaks_status"sv,
    "welcome_search_content"sv, "welcome_search_files"sv};

constexpr std::array kGlossary{
    "correction_accept_rule"sv, "correction_glossary_learn_prompts"sv, "correction_glossary_mine_candidates"sv,
    "correction_memory_delete"sv, "correction_memory_list"sv, "correction_memory_save"sv,
    "correction_stable_rules_list"sv, "glossary_add"sv, "glossary_add_batch"sv, "glossary_delete"sv,
    "glossary_delete_batch"sv, "glossary_hotwords_preview"sv, "glossary_import_from_file"sv, "glossary_list"sv,
    "glossary_set_hotword_batch"sv, "glossary_update"sv, "lexicon_bundle_export"sv,
    "lexicon_bundle_export_preview"sv, "lexicon_bundle_import_apply"sv, "lexicon_bundle_import_preview"sv};

constexpr std::array kLlm{
    "get_llm_prompt_defaults"sv, "llm_delete_api_key"sv, "llm_has_stored_api_key"sv,
    "llm_migrate_legacy_api_key"sv, "llm_probe_connection"sv, "llm_save_api_key"sv, "ollama_detect_status"sv,
    "postprocess_auto_punctuate"sv, "postprocess_cancel_auto_punctuate"sv, "postprocess_cancel_export_polish"sv,
    "postprocess_export_polish"sv, "postprocess_refine_segments"sv, "postprocess_stage_b_proofread"sv};

constexpr std::array kAsr{
    "asr_app_manages_bundled_sidecar"sv, "asr_cancel_cuda_sidecar_download"sv, "asr_cuda_sidecar_status"sv,
    "asr_download_cuda_sidecar"sv, "asr_loopback_request"sv, "asr_model_cache_info"sv, "asr_setup_diagnose"sv,
    "asr_supervisor_snapshot"sv, "bundled_asr_launch_report"sv, "clear_asr_model_cache"sv,
    "clear_orphan_waveform_peaks_cache"sv, "clear_waveform_peaks_for_file"sv, "get_asr_runtime_paths"sv,
    "get_local_asr_hub_model_pref"sv, "get_local_asr_recognition_language_pref"sv,
    "install_funasr_deps_interactive"sv, "kill_loopback_asr_listeners_cmd"sv, "local_runtime_cancel_download"sv,
    "local_runtime_clear_install"sv, "local_runtime_diagnose"sv, "local_runtime_download_sidecar"sv,
    "local_runtime_restore_previous"sv, "local_runtime_revalidate_install"sv, "retry_bundled_asr_sidecar"sv,
    "seed_bundled_asr_models_if_needed"sv, "set_local_asr_hub_model_pref"sv,
    "set_local_asr_recognition_language_pref"sv, "stt_delete_api_key"sv, "stt_has_stored_api_key"sv,
    "stt_probe_online_health"sv, "stt_probe_xunfei_credentials"sv, "stt_read_api_key"sv, "stt_save_api_key"sv,
    "try_start_bundled_asr_sidecar"sv, "waveform_peaks_cache_info"sv};

constexpr std::array kSystem{
    "app_build_info"sv, "app_version"sv, "commit_media_base_dir_change"sv, "export_diagnostic_bundle"sv,
    "export_docx"sv, "export_settings_profile"sv, "get_app_data_root_path"sv, "get_media_base_dir_info"sv,
    "get_media_base_managed_summary"sv, "import_settings_profile"sv, "open_app_data_folder"sv,
    "open_bundled_user_guide"sv, "pick_media_base_dir"sv, "pick_media_base_dir_preview"sv,
    "quality_export_correction_memory_jsonl"sv, "quality_get_baseline_report"sv, "quality_get_last_report"sv,
    "quality_import_report_file"sv, "quality_last_report_path_cmd"sv, "quality_run_eval"sv,
    "quality_set_baseline_from_last"sv, "read_third_party_licenses"sv, "set_media_base_dir_pref"sv};

// "main-window-full" repeats these identifiers by hand in builtin_manifests(). A set added here
// alone would get its permissions and appear in application_commands(), yet the main window would
// not be granted them.
const std::array kSets{
    CommandSet{"project", kProject}, CommandSet{"glossary", kGlossary}, CommandSet{"llm", kLlm},
    CommandSet{"asr", kAsr},         CommandSet{"system", kSystem},
};

// Framework facilities: the commands the window's default permissions grant,
// and further commands of the same facility that stay refused.
struct Facility {
  std::string_view name;
  std::string_view default_permission;
  std::vector<std::string_view> granted;
  std::vector<std::string_view> not_granted;
};

const std::vector<Facility>& facilities() {
  static const std::vector<Facility> kFacilities{
      {"app",
       "core:app:default",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "framework_version"},
       {"set_app_theme", "app_show", "app_hide", "default_window_icon", "remove_data_store"}},
      {"event", "core:event:default", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"image", "core:image:default", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"menu",
       "core:menu:default",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {}},
      {"path",
       "core:path:default",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {}},
      {"process", "process:default", {"exit", "restart"}, {}},
      {"resources", "core:resources:default", {"close"}, {}},
      {"tray",
       "core:tray:default",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"updater", "updater:default", {"check", "download", "download_and_install", "install"}, {}},
      {"webview",
       "core:webview:default",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"create_webview", "create_webview_window", "set_webview_size", "set_webview_position", "set_webview_focus",
        "set_webview_zoom", "webview_close", "print", "clear_all_browsing_data"}},
      {"window",
       "core:window:default",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "theme",
        "title"},
       {"set_title", "set_size", "set_position", "set_focus", "minimize", "unminimize", "maximize", "unmaximize",
        "toggle_maximize", "show", "hide", "set_fullscreen", "set_always_on_top", "set_resizable", "center",
        "start_dragging", "set_min_size", "set_max_size", "set_decorations", "set_icon", "request_user_attention",
        "set_skip_taskbar", "set_cursor_icon", "set_cursor_position"}},
  };
  return kFacilities;
}

// Turns `copy_file_to_project` into "copy-file-to-project". Commands differing only in underscore
// or dash would share one identifier, and the Acl grants only the first permission stored under
// it.
std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// The full name a framework command is looked up by: "window" and "destroy" give
// "plugin:window|destroy". shell_command_permission_name() spells out the same form, so a change
// here must be made there too.
std::string plugin_command(std::string_view facility, std::string_view command) {
  std::string out = "plugin:";
  out.append(facility);
  out += '|';
  out.append(command);
  return out;
}

// "updater" gives "updater:", while "menu" gives "core:menu:". builtin_manifests() tests the same
// two names for the manifest key, and both tests must agree or key and permission identifiers
// would diverge.
std::string facility_prefix(std::string_view facility) {
  if (facility == "process" || facility == "updater") return std::string(facility) + ":";
  return "core:" + std::string(facility) + ":";
}

}  // namespace

std::span<const CommandSet> application_command_sets() { return kSets; }

std::vector<std::string> application_commands() {
  std::vector<std::string> out;
  for (const auto& set : kSets) {
    for (auto c : set.commands) out.emplace_back(c);
  }
  return out;
}

std::string allow_permission_id(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission_id(std::string_view command) { return "deny-" + dashed(command); }

std::vector<Manifest> builtin_manifests() {
  std::vector<Manifest> out;

  Manifest app{"__app-acl__", {}, {}};
  for (const auto& set : kSets) {
    PermissionSet ps{std::string(set.identifier), {}};
    for (auto c : set.commands) {
      // Each command yields a pair with one filled side: `delete_file` gives "allow-delete-file"
      // with only commands_allow and "deny-delete-file" with only commands_deny. Only the allow
      // half joins the set; a deny permission takes effect once a capability or set names it.
      app.permissions.push_back({allow_permission_id(c), std::nullopt, {std::string(c)}, {}});
      app.permissions.push_back({deny_permission_id(c), std::nullopt, {}, {std::string(c)}});
      ps.permissions.push_back(allow_permission_id(c));
    }
    app.sets.push_back(std::move(ps));
  }
  app.sets.push_back({"main-window-full", {"project", "glossary", "llm", "asr", "system"}});
  out.push_back(std::move(app));

  Manifest core{"core", {}, {}};
  PermissionSet core_default{"default", {}};
  for (const auto& f : facilities()) {
    const bool plugin = f.name == "process" || f.name == "updater";
    Manifest m{plugin ? std::string(f.name) : "core:" + std::string(f.name), {}, {}};
    Permission def{std::string(f.default_permission), "Default permissions of " + std::string(f.name), {}, {}};
    for (auto c : f.granted) {
      def.commands_allow.push_back(plugin_command(f.name, c));
    }
    m.permissions.push_back(std::move(def));
    // These get permissions but stay outside the facility's default, so in the built-in table
    // knows() is true and allows() false. For `set_title` of "window" the pair is
    // "core:window:allow-set-title" and "core:window:deny-set-title", both on
    // "plugin:window|set_title".
    for (auto c : f.not_granted) {
      m.permissions.push_back(
          {facility_prefix(f.name) + "allow-" + dashed(c), std::nullopt, {plugin_command(f.name, c)}, {}});
      m.permissions.push_back(
          {facility_prefix(f.name) + "deny-" + dashed(c), std::nullopt, {}, {plugin_command(f.name, c)}});
    }
    // Process and updater are left out of the shared "default" set, which is why the capability
    // names their default permissions itself.
    if (!plugin) core_default.permissions.emplace_back(f.default_permission);
    out.push_back(std::move(m));
  }
  core.sets.push_back(std::move(core_default));
  out.push_back(std::move(core));
  return out;
}

// Mixes the two levels the Acl accepts: "main-window-full" and "default" are sets, the other two
// single permissions. An identifier that no manifest defines would make Acl::builtin() throw.
Capability main_window_capability() {
  return {"main-capability",
          {std::string(kMainWindowLabel)},
          {"main-window-full", "default", "process:default", "updater:default"}};
}

// All three targets are in the granted lists of process and window, so the main window may use
// these shell commands. Dropping `destroy` from the window list would also refuse
// `__shell_close_response`.
std::optional<std::string_view> shell_command_permission_name(std::string_view command) {
  if (command == "__shell_exit") return "plugin:process|exit";
  if (command == "__shell_restart") return "plugin:process|restart";
  if (command == "__shell_close_response") return "plugin:window|destroy";
  return std::nullopt;
}

// Works in two passes: all manifests are indexed first, so a set may name members from a later
// manifest, then each capability is resolved. The local maps hold pointers into `manifests`, which
// suffices because they end with the constructor and the member tables copy the strings.
Acl::Acl(const std::vector<Manifest>& manifests, const std::vector<Capability>& capabilities) {
  std::unordered_map<std::string, const Permission*> permissions;
  std::unordered_map<std::string, const PermissionSet*> sets;
  for (const auto& m : manifests) {
    for (const auto& p : m.permissions) {
      // emplace keeps the first entry, so a second permission with the same identifier is never
      // granted, though its commands still become known.
      permissions.emplace(p.identifier, &p);
      for (const auto& c : p.commands_allow) known_.insert(c);
      for (const auto& c : p.commands_deny) known_.insert(c);
    }
    for (const auto& s : m.sets) sets.emplace(s.identifier, &s);
  }
  for (const auto& cap : capabilities) {
    // One per capability, since another may give the same permission to other windows. Within a
    // capability it also ends the recursion when sets contain each other.
    std::set<std::string> seen;
    // Resolves one identifier recursively: "main-window-full" leads to "project", that to
    // "allow-delete-file", and this adds "main" to allowed_["delete_file"]. An identifier found
    // among the permissions is not looked up among the sets.
    std::function<void(const std::string&)> grant = [&](const std::string& id) {
      if (!seen.insert(id).second) return;
      if (auto p = permissions.find(id); p != permissions.end()) {
        for (const auto& c : p->second->commands_allow) allowed_[c].insert(cap.windows.begin(), cap.windows.end());
        // Denials are kept apart rather than removed from allowed_, so the outcome does not depend
        // on the order in which identifiers are visited.
        for (const auto& c : p->second->commands_deny) denied_[c].insert(cap.windows.begin(), cap.windows.end());
        return;
      }
      if (auto s = sets.find(id); s != sets.end()) {
        for (const auto& member : s->second->permissions) grant(member);
        return;
      }
      // A misspelled identifier stops construction instead of silently leaving commands ungranted.
      throw std::invalid_argument("unknown permission `" + id + "` in capability `" + cap.identifier + "`");
    };
    for (const auto& id : cap.permissions) grant(id);
  }
}

Acl Acl::builtin() { return Acl(builtin_manifests(), {main_window_capability()}); }

bool Acl::allows(std::string_view window, std::string_view command) const {
  // `__shell_exit` is looked up as "plugin:process|exit" from here on, since the built-in
  // manifests do not name the shell's own spelling.
  if (auto mapped = shell_command_permission_name(command)) command = *mapped;
  auto a = allowed_.find(command);
  // The outer map accepts a string_view through std::less<>; the window sets use the default
  // comparison and so need a std::string.
  if (a == allowed_.end() || !a->second.contains(std::string(window))) return false;
  auto d = denied_.find(command);
  return d == denied_.end() || !d->second.contains(std::string(window));
}

bool Acl::knows(std::string_view command) const {
  if (shell_command_permission_name(command)) return true;
  return known_.contains(command);
}

std::vector<std::string> Acl::allowed_commands() const {
  std::vector<std::string> out;
  for (const auto& [c, _] : allowed_) out.push_back(c);
  return out;
}

bool page_may_use_clipboard(std::string_view page_uri) {
  constexpr std::string_view kAppPage = "velto://localhost/";
  return page_uri.substr(0, kAppPage.size()) == kAppPage;
}

}  // namespace velto::shell
