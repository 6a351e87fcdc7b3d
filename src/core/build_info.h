#pragma once
// The running build's description, the folders shipped files are looked up
// in, and the shipped text documents with their built-in fallbacks.
#include "core/json.h"
#include "core/json_struct.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::core {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr const char* kAppVersion = "1.0.0";
inline constexpr const char* kProductName = "Velto";
// Shown in the About panel and written into the diagnostics bundle.
inline constexpr const char* kCopyrightNotice = "Copyright (c) 2026 Tarnowelde Studio. All rights reserved.";

struct AppBuildInfo {
  std::string product_name = kProductName;
  std::string version = kAppVersion;
  std::string identifier = "studio.tarnowelde.velto";
  std::string platform_os;
  std::string platform_arch;
  std::string shell_profile;
  bool asr_shell_managed = true;
  std::optional<std::string> bundled_sidecar_build;
  std::optional<std::string> app_data_root;
  std::optional<std::string> db_path;
};
constexpr auto json_struct(core::jr::Tag<AppBuildInfo>) {
  using S = AppBuildInfo;
  namespace jr = core::jr;
  return jr::describe<S>("AppBuildInfo", jr::UnknownKeys::kIgnore, jr::required<&S::product_name>("productName"),
                         jr::required<&S::version>("version"), jr::required<&S::identifier>("identifier"),
                         jr::required<&S::platform_os>("platformOs"), jr::required<&S::platform_arch>("platformArch"),
                         jr::required<&S::shell_profile>("shellProfile"),
                         jr::required<&S::asr_shell_managed>("asrShellManaged"),
                         jr::optional<&S::bundled_sidecar_build>("bundledSidecarBuild"),
                         jr::optional<&S::app_data_root>("appDataRoot"), jr::optional<&S::db_path>("dbPath"));
}

struct ThirdPartyLicenses {
  std::string notices;
  std::string license_texts;
};
constexpr auto json_struct(core::jr::Tag<ThirdPartyLicenses>) {
  using S = ThirdPartyLicenses;
  namespace jr = core::jr;
  return jr::describe<S>("ThirdPartyLicenses", jr::UnknownKeys::kIgnore, jr::required<&S::notices>("notices"),
                         jr::required<&S::license_texts>("licenseTexts"));
}

std::string platform_os();
std::string platform_arch();
std::string shell_profile();

std::vector<std::filesystem::path> resource_root_candidates(const std::optional<std::filesystem::path>& resource_dir,
                                                           const std::filesystem::path& dev_source_dir);
// Sets the process-wide list once; later calls are ignored.
void init_resource_roots(const std::optional<std::filesystem::path>& resource_dir);
std::vector<std::filesystem::path> resource_roots();
// Where an installation keeps its shipped files, relative to its root
// (the executable being <root>/bin/velto-desktop).
inline constexpr const char* kInstalledResourceDir = "lib/velto-desktop";
// The installed resource folder: <root>/lib/velto-desktop for an installed
// tree, else the folder of the running executable.
std::optional<std::filesystem::path> shell_resource_dir();

std::optional<std::filesystem::path> resolve_bundled_resource(const std::filesystem::path& relative);
std::string read_bundled_text_resource(const std::filesystem::path& relative, std::string_view fallback);
std::optional<std::string> read_sidecar_build_stamp();

AppBuildInfo build_app_build_info(const std::optional<std::filesystem::path>& app_data_root,
                                  const std::optional<std::filesystem::path>& db_path);
ThirdPartyLicenses read_third_party_licenses();
std::expected<void, std::string> open_bundled_user_guide();

// Opens a file or folder with the desktop's default handler (xdg-open, or the
// program named by VELTO_OPENER for tests and headless use).
std::expected<void, std::string> open_with_default_handler(const std::filesystem::path& target);

}  // namespace velto::core
