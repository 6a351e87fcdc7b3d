#pragma once
// The one application log, logs/desktop.log under the data root, and the
// redactor every logged, shown or exported text passes through.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::core {

inline constexpr std::uintmax_t kDesktopLogRotateBytes = 10'485'760;

// Appends "<ms>\t<redacted message>\n"; never fails, never throws.
void append_desktop_log(const std::filesystem::path& app_data_root, std::string_view message);

std::string redact_log_text(std::string_view text);
// redact_log_text of the first 500 characters.
std::string redact_log_excerpt(std::string_view text);

// Body of the ui_desktop_log command.
void ui_desktop_log(const std::filesystem::path& app_data_root, std::string_view level,
                    std::string_view message);

// Masks userinfo and query values of a URL before it is logged.
std::string mask_url_for_log(std::string_view url);

}  // namespace velto::core
