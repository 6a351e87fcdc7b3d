#pragma once
// The one application log, logs/desktop.log under the data root, and the
// redactor every logged, shown or exported text passes through.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace velto::core {

inline constexpr std::uintmax_t kDesktopLogRotateBytes = 10'485'760;

// Appends "<ms>\t<redacted message>\n"; never fails, never throws.
void append_desktop_log(const std::filesystem::path& app_data_root, std::string_view message);
// The same for several lines at once, in one write (a start's two lines).
void append_desktop_log(const std::filesystem::path& app_data_root, std::initializer_list<std::string_view> messages);

std::string redact_log_text(std::string_view text);
// redact_log_text of the first 500 characters.
std::string redact_log_excerpt(std::string_view text);

// Every occurrence of a request's own secrets (its API key, secret or token)
// in a text, masked as "[REDACTED]"; values under 8 characters are left
// alone. The redactor knows secrets by their shape only; this knows the very
// values a request sent, for texts made on its behalf (a service may echo
// them in its reply).
std::string mask_request_secrets(std::string text, std::span<const std::string> secrets);
std::string mask_request_secrets(std::string text, std::initializer_list<std::string_view> secrets);

// Body of the ui_desktop_log command.
void ui_desktop_log(const std::filesystem::path& app_data_root, std::string_view level,
                    std::string_view message);

// Masks userinfo and query values of a URL before it is logged.
std::string mask_url_for_log(std::string_view url);

}  // namespace velto::core
