#pragma once
// Native open-file, save-file and folder dialogs (GTK file chooser). A dialog is shown
// on the thread that runs the GTK loop and awaited by the calling thread:
// the window hands its loop over with set_ui_invoker; without a window (the
// served mode, the invoke harness) a GTK thread of our own is started when a
// display is there. The environment variable VELTO_DIALOG_SCRIPT names a
// file of queued answers that replaces the dialogs (tests, headless use).
// Where no native dialog can open, an installed DialogProvider answers
// instead (the served mode asks its page).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// Answers the dialogs no native dialog can show, and hears of every
// command's start and end so that what it handed out for a command's
// dialogs can go once the command is done.
class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  virtual DialogResult run(const DialogRequest& request) = 0;
  // `command_id` is the current_dialog_command() of the command's thread;
  // `args_json` dumps the arguments on demand (it is not cheap).
  virtual void command_started(std::uint64_t command_id, std::string_view command,
                               const std::function<std::string()>& args_json) = 0;
  // `reply_json`: the command's answer (success body or rejection value).
  virtual void command_finished(std::uint64_t command_id, std::string_view reply_json) = 0;
};

// Installs the provider (an empty pointer removes it).
void set_dialog_provider(std::shared_ptr<DialogProvider> provider);

// What brackets the wait for a person's answer outside the window (a
// provider's dialog, or one on a dialog thread of our own): held while the
// command waits, so the application can let other work go on meanwhile.
// The window's own dialogs are not bracketed. An empty function removes it.
using DialogWaitScope = std::function<std::shared_ptr<void>()>;
void set_dialog_wait_scope(DialogWaitScope scope);

// Brackets one command body on the thread that runs it; the provider
// installed when it began hears of both ends.
class DialogCommandScope {
 public:
  // `page`: the page that sent the command, where its transport names one.
  DialogCommandScope(std::string_view command, std::function<std::string()> args_json, std::string page = {});
  ~DialogCommandScope();
  DialogCommandScope(const DialogCommandScope&) = delete;
  DialogCommandScope& operator=(const DialogCommandScope&) = delete;
  // Reports the command's answer; the destructor reports an empty one when
  // this was not called.
  void finish(std::string_view reply_json);

 private:
  std::uint64_t id_;
  std::uint64_t outer_;
  std::string outer_page_;
  std::shared_ptr<DialogProvider> provider_;
  bool finished_ = false;
};

// The id of the command running on this thread, 0 outside any.
std::uint64_t current_dialog_command();
// The page that sent it; empty when none was named.
const std::string& current_dialog_page();

// The dialog-script queue on its own (one answer per line: a path, several
// paths separated by tabs, or "cancel"): takes the first line under an
// exclusive lock and writes the rest back.
DialogResult take_scripted_answer(const std::filesystem::path& script);

}  // namespace velto::platform
