/*
 * Describes the running build and finds the files shipped with it. Lookups walk an ordered list of
 * root folders, so an earlier root wins over a later one. init_resource_roots fixes that list for
 * the process. Until then resource_roots works out a list without a resource folder on each call
 * and does not store it, so an early lookup does not block the later set-up. The text documents
 * fall back to copies built into the program.
 */
#include "core/build_info.h"

#include "core/app_state.h"
#include "core/process.h"
#include "core/text.h"
#include "core/embedded_documents.h"
#include "core/fs_util.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#ifndef VELTO_SOURCE_DIR
// With this default the development candidates are relative to the working directory.
#define VELTO_SOURCE_DIR "."
#endif
#ifndef VELTO_SHELL_PROFILE
#define VELTO_SHELL_PROFILE "release"
#endif

namespace velto::core {

namespace fs = std::filesystem;

namespace {

// Guards g_roots. Readers get a copy of the list, so they search the disk without holding the
// lock.
std::mutex g_roots_mu;
std::optional<std::vector<fs::path>> g_roots;

}  // namespace

std::string platform_os() { return "linux"; }

std::string platform_arch() {
  utsname u{};
  // The running kernel's machine name comes first; the compile-time architecture answers only when
  // uname fails.
  if (::uname(&u) == 0) return u.machine;
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::string shell_profile() { return VELTO_SHELL_PROFILE; }

// The order is the search priority. With no resource folder and a source folder of /w/app, the
// result is /w/app/target/debug/resources, /w/target/debug/resources and /w/app/resources.
std::vector<fs::path> resource_root_candidates(const std::optional<fs::path>& resource_dir,
                                               const fs::path& dev_source_dir) {
  std::vector<fs::path> raw;
  if (resource_dir) {
    raw.push_back(*resource_dir);
    if (resource_dir->filename() != "resources") raw.push_back(*resource_dir / "resources");
  }
  raw.push_back(dev_source_dir / "target" / "debug" / "resources");
  // "/" is its own parent and "." has none. Both then stand in for their parent, and the repeated
  // candidate is dropped below.
  const fs::path parent = dev_source_dir.has_parent_path() && dev_source_dir.parent_path() != dev_source_dir
                              ? dev_source_dir.parent_path()
                              : dev_source_dir;
  raw.push_back(parent / "target" / "debug" / "resources");
  raw.push_back(dev_source_dir / "resources");
  // A folder named twice by different spellings is kept once; each is
  // normalised once (every start runs this).
  std::vector<fs::path> out;
  std::vector<fs::path> normal;
  for (auto& p : raw) {
    // The comparison is on the text alone, without touching the disk, so two symlinked names of
    // one folder both stay. The caller gets the first spelling, not the normalised one.
    fs::path n = p.lexically_normal();
    if (std::find(normal.begin(), normal.end(), n) != normal.end()) continue;
    normal.push_back(std::move(n));
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<fs::path> shell_resource_dir() {
  // Tests point the resource folder elsewhere (an empty one keeps a test
  // from starting the companion built beside the program).
  if (const char* env = std::getenv("VELTO_RESOURCE_DIR"); env != nullptr && *env != '\0') return fs::path(env);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // Installed trees keep the executable in bin/ and the shipped files in
  // lib/velto-desktop/ beside it; a build tree keeps both together.
  const fs::path dir = exe.parent_path();
  if (dir.filename() == "bin") {
    const fs::path installed = dir.parent_path() / kInstalledResourceDir;
    // /usr/bin/velto-desktop leads to /usr/lib/velto-desktop, but only if that folder exists;
    // otherwise the executable's own folder is returned.
    if (fs::is_directory(installed, ec)) return installed;
  }
  return dir;
}

void init_resource_roots(const std::optional<fs::path>& resource_dir) {
  std::lock_guard lock(g_roots_mu);
  if (g_roots) return;
  g_roots = resource_root_candidates(resource_dir, fs::path(VELTO_SOURCE_DIR));
}

std::vector<fs::path> resource_roots() {
  std::lock_guard lock(g_roots_mu);
  if (g_roots) return *g_roots;
  auto all = resource_root_candidates(std::nullopt, fs::path(VELTO_SOURCE_DIR));
  return all;
}

std::optional<fs::path> resolve_bundled_resource(const fs::path& relative) {
  for (const auto& root : resource_roots()) {
    std::error_code ec;
    const fs::path p = root / relative;
    // With the error code form, a missing or unreadable root counts as "not here" and the search
    // goes on instead of throwing.
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::string read_bundled_text_resource(const fs::path& relative, std::string_view fallback) {
  if (auto p = resolve_bundled_resource(relative)) {
    // Only the first root that has the file is consulted: if that copy is unreadable, blank or not
    // UTF-8, the fallback is used and later roots are not tried. A good body is returned
    // untrimmed.
    if (auto body = read_file_text(*p); body && text::is_valid_utf8(*body) && !text::trim(*body).empty()) {
      return *body;
    }
  }
  return std::string(fallback);
}

// Returns the first stamp with any text, going root by root and trying both folders in each. Its
// non-blank lines are joined by single spaces, so "a\r\n\n b\n" becomes "a b".
std::optional<std::string> read_sidecar_build_stamp() {
  for (const auto& root : resource_roots()) {
    for (const char* dir : {"velto-asr-sidecar", "velto-asr-sidecar-cuda"}) {
      auto body = read_file_text(root / "bundled-asr" / dir / "sidecar-build-stamp.txt");
      if (!body || !text::is_valid_utf8(*body)) continue;
      std::string joined;
      std::string_view rest = *body;
      while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty()) {
          if (!joined.empty()) joined.push_back(' ');
          joined.append(line);
        }
        // Without this exit the last line would loop forever: npos + 1 wraps to 0 and nothing
        // would be removed.
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
      if (!joined.empty()) return joined;
    }
  }
  return std::nullopt;
}

AppBuildInfo build_app_build_info(const std::optional<fs::path>& app_data_root, const std::optional<fs::path>& db_path) {
  AppBuildInfo i;
  i.platform_os = platform_os();
  i.platform_arch = platform_arch();
  i.shell_profile = shell_profile();
  const char* skip = std::getenv("VELTO_SKIP_BUNDLED_ASR");
  // Only the exact value "1" clears the flag; an unset variable, "0" or "true" leaves it set.
  i.asr_shell_managed = !(skip != nullptr && std::string_view(skip) == "1");
  i.bundled_sidecar_build = read_sidecar_build_stamp();
  if (app_data_root) i.app_data_root = path_display_text(*app_data_root);
  if (db_path) i.db_path = path_display_text(*db_path);
  return i;
}

ThirdPartyLicenses read_third_party_licenses() {
  ThirdPartyLicenses l;
  l.notices = read_bundled_text_resource("third-party-notices.txt", embedded::kThirdPartyNotices);
  l.license_texts = read_bundled_text_resource("third-party-license-texts.txt", embedded::kThirdPartyLicenseTexts);
  return l;
}

std::expected<void, std::string> open_with_default_handler(const fs::path& target) {
  const char* opener = std::getenv("VELTO_OPENER");
  const std::string program = (opener != nullptr && *opener != '\0') ? opener : "xdg-open";
  return spawn_detached({program, target.string()});
}

std::expected<void, std::string> open_bundled_user_guide() {
  auto path = resolve_bundled_resource("user-guide-zh.md");
  if (!path) return std::unexpected(std::string("未找到随包 user-guide-zh.md；开发构建请确认 resources/ 已同步。"));
  std::error_code ec;
  // Covers a file that vanished after the lookup; a failed check is reported as missing too.
  if (!fs::exists(*path, ec) || ec) return std::unexpected("文件不存在: " + path_display_text(*path));
  return open_with_default_handler(*path);
}

}  // namespace velto::core
