#pragma once
// The desktop's file manager: open a folder, or show a file selected in its
// folder. Programs are started from argument vectors and reaped; nothing
// waits for the file manager itself.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace velto::platform {

// Opens a folder with the desktop's default handler; the caller supplies it
// (it knows the opener settings), so this layer depends on nothing above it.
using FolderOpener = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Shows the file selected: the org.freedesktop.FileManager1 ShowItems call
// on the session bus; where no file manager answers it, the file's folder
// is given to `open_folder` instead. With VELTO_OPENER set, the folder goes
// to `open_folder` and the bus is not used.
std::expected<void, std::string> show_file(const std::filesystem::path& file, const FolderOpener& open_folder);

// The ShowItems call alone; false when the bus or the service is missing or
// the call fails.
bool show_items_over_dbus(const std::filesystem::path& file);

}  // namespace velto::platform
