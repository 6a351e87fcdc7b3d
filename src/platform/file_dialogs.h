#pragma once
// Native open-file, save-file and folder dialogs (GTK file chooser). A dialog is shown
// on the thread that runs the GTK loop and awaited by the calling thread:
// the window hands its loop over with set_ui_invoker; without a window (the
// served mode, the invoke harness) a GTK thread of our own is started when a
// display is there. The environment variable VELTO_DIALOG_SCRIPT names a
// file of queued answers that replaces the dialogs (tests, headless use).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velto::platform {

inline constexpr const char* kDialogScriptEnv = "VELTO_DIALOG_SCRIPT";

// Runs a function on the UI thread, without waiting for it.
using UiInvoker = std::function<void(std::function<void()>)>;

// Set by the window once its GTK loop runs; an empty invoker when the loop
// ends, which answers every dialog still open as cancelled.
void set_ui_invoker(UiInvoker invoker);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; matched ignoring ASCII case
};

enum class DialogKind { kOpenFile, kOpenFiles, kPickFolder, kSaveFile };

struct DialogRequest {
  DialogKind kind = DialogKind::kOpenFile;
  std::string title;  // empty: the toolkit's default
  std::optional<FileFilter> filter;
  // Save dialogs: the name pre-filled in the file-name box, as given.
  std::string suggested_name;
};

struct DialogResult {
  // The chosen paths as the file system names them (bytes, not necessarily
  // UTF-8); empty when the user cancelled or no dialog could be shown.
  std::vector<std::filesystem::path> paths;
  // Set when no dialog could be shown: an English reason for the log.
  std::optional<std::string> unavailable;
};

// Shows the dialog and waits until it closes.
DialogResult run_file_dialog(const DialogRequest& request);

// The dialog-script queue on its own (one answer per line: a path, several
// paths separated by tabs, or "cancel"): takes the first line under an
// exclusive lock and writes the rest back.
DialogResult take_scripted_answer(const std::filesystem::path& script);

}  // namespace velto::platform
