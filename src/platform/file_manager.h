#pragma once
// The desktop's file manager: open a folder, or show a file selected in its
// folder. Programs are started from argument vectors and reaped; nothing
// waits for the file manager itself.
#include <expected>
#include <filesystem>
#include <string>

namespace velto::platform {

// Opens the folder with the desktop's default handler (xdg-open, or the
// program named by VELTO_OPENER).
std::expected<void, std::string> open_folder(const std::filesystem::path& dir);

// Shows the file selected: the org.freedesktop.FileManager1 ShowItems call
// on the session bus; where no file manager answers it, the file's folder
// is opened instead. With VELTO_OPENER set, that program is given the
// folder and the bus is not used.
std::expected<void, std::string> show_file(const std::filesystem::path& file);

// The ShowItems call alone; false when the bus or the service is missing or
// the call fails.
bool show_items_over_dbus(const std::filesystem::path& file);

}  // namespace velto::platform
