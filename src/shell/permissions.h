#pragma once
// The command permissions of the main window: the application's manifest
// (one allow and one deny permission per command, five sets and the set
// that gathers them), the framework permissions the window is granted, and
// the resolved table consulted on every call.
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;  // permission or set identifiers
};

struct Manifest {
  std::string key;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

// Which windows receive which permissions (or sets).
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct CommandSet {
  std::string_view identifier;
  std::span<const std::string_view> commands;
};

// The application's five sets, in the order main-window-full names them.
std::span<const CommandSet> application_command_sets();
// Every application command (145).
std::vector<std::string> application_commands();

// "allow-project-delete" for `project_delete`.
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// Whether the page at `page_uri` may read and write the system clipboard:
// only the application's own page (velto://localhost/…), never a page the
// web view was navigated to elsewhere.
bool page_may_use_clipboard(std::string_view page_uri);

// The application manifest `__app-acl__` and the framework manifests.
std::vector<Manifest> builtin_manifests();
// The one capability of the window "main".
Capability main_window_capability();

// Commands the shell answers itself, and the framework command whose
// permission admits each.
std::optional<std::string_view> shell_command_permission_name(std::string_view command);

// The resolved table: command name -> windows that may call it.
class Acl {
 public:
  Acl(const std::vector<Manifest>& manifests, const std::vector<Capability>& capabilities);

  // The built-in configuration.
  static Acl builtin();

  // The command is admitted for the window: some granted permission allows
  // it and none denies it. Shell commands are checked by their framework
  // permission.
  bool allows(std::string_view window, std::string_view command) const;
  // Some manifest names the command (granted or not).
  bool knows(std::string_view command) const;
  // Number of resolved (allowed) entries.
  std::size_t size() const { return allowed_.size(); }
  std::vector<std::string> allowed_commands() const;

 private:
  std::map<std::string, std::set<std::string>, std::less<>> allowed_;
  std::map<std::string, std::set<std::string>, std::less<>> denied_;
  std::set<std::string, std::less<>> known_;
};

}  // namespace velto::shell
