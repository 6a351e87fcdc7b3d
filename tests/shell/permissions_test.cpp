/*
 * Checks the table that decides which window may call which command, and the rule for which page
 * may use the clipboard. Most tests build an Acl, either from the built-in data or from manifests
 * plus an edited capability, and then ask it about concrete window and command names. The exact
 * counts are deliberate tripwires: adding or removing a command means changing the numbers here as
 * well.
 */
#include "ipc/command.h"
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velto::shell {
namespace {

TEST(Permissions, MainWindowTableHoldsTheApplicationAndFrameworkCommands) {
  const Acl acl = Acl::builtin();
  // 245 is the 145 application commands plus the 100 framework commands whose names start with
  // "plugin:", both counted below.
  EXPECT_EQ(acl.size(), 245u);

  const auto commands = application_commands();
  EXPECT_EQ(commands.size(), 145u);
  // The set drops duplicates, so equal sizes prove that no name occurs twice.
  EXPECT_EQ(std::set<std::string>(commands.begin(), commands.end()).size(), 145u) << "a command is in two sets";
  for (const auto& c : commands) EXPECT_TRUE(acl.allows("main", c)) << c;

  std::vector<std::pair<std::string, std::size_t>> sizes;
  for (const auto& set : application_command_sets()) sizes.emplace_back(set.identifier, set.commands.size());
  // The comparison covers order as well as sizes; 54 + 20 + 13 + 35 + 23 gives the 145 above.
  const std::vector<std::pair<std::string, std::size_t>> expected{
      {"project", 54}, {"glossary", 20}, {"llm", 13}, {"asr", 35}, {"system", 23}};
  EXPECT_EQ(sizes, expected);

  const auto allowed = acl.allowed_commands();
  EXPECT_EQ(std::count_if(allowed.begin(), allowed.end(), [](const std::string& c) { return c.starts_with("plugin:"); }),
            100);
}

TEST(Permissions, EveryRegisteredCommandHasAPermission) {
  ipc::CommandTable table;
  ipc::register_all_commands(table);
  const auto commands = application_commands();
  // Only this direction is checked: a permission for a command that is not registered would pass.
  for (const auto& name : table.names()) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), name), commands.end())
        << name << " is registered but no permission allows it";
  }
}

TEST(Permissions, ManifestIdentifiers) {
  EXPECT_EQ(allow_permission_id("project_delete"), "allow-project-delete");
  EXPECT_EQ(deny_permission_id("project_delete"), "deny-project-delete");

  const auto manifests = builtin_manifests();
  EXPECT_EQ(manifests.size(), 13u);
  const Manifest& app = manifests.front();
  EXPECT_EQ(app.key, "__app-acl__");
  // 290 is 2 x 145, an allow and a deny permission for each application command; the loop checks
  // that each names exactly one command.
  EXPECT_EQ(app.permissions.size(), 290u);
  for (const auto& p : app.permissions) {
    EXPECT_FALSE(p.description.has_value()) << p.identifier;
    EXPECT_EQ(p.commands_allow.size() + p.commands_deny.size(), 1u) << p.identifier;
  }
  const auto full = std::find_if(app.sets.begin(), app.sets.end(),
                                 [](const PermissionSet& s) { return s.identifier == "main-window-full"; });
  ASSERT_NE(full, app.sets.end());
  EXPECT_EQ(full->permissions, (std::vector<std::string>{"project", "glossary", "llm", "asr", "system"}));
}

TEST(Permissions, ChecksWindowFrameworkAndShellCommands) {
  const Acl acl = Acl::builtin();
  struct Case {
    std::string window, command;
    bool allowed;
  };
  // Names must match exactly, so a change of case or a trailing space is refused.
  const std::vector<Case> cases{
      {"main", "app_version", true},
      {"other", "app_version", false},  // no other window may call anything
      {"main", "plugin:window|destroy", true},
      {"main", "plugin:window|close", true},
      {"main", "plugin:window|internal_toggle_maximize", true},
      {"main", "plugin:window|set_title", false},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:process|restart", true},
      {"main", "plugin:updater|download_and_install", true},
      {"main", "__shell_exit", true},
      {"main", "__shell_restart", true},
      {"main", "__shell_close_response", true},
      {"other", "__shell_exit", false},
      {"main", "App_Version", false},
      {"main", "app_version ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(acl.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;

  // set_title is refused above although the table knows it, so being known and being allowed are
  // separate answers.
  EXPECT_TRUE(acl.knows("plugin:window|set_title"));
  EXPECT_TRUE(acl.knows("__shell_exit"));
  EXPECT_FALSE(acl.knows("no_such_command"));
  EXPECT_FALSE(acl.knows("plugin:nothing|here"));
}

TEST(Permissions, AGrantedDenyPermissionWinsOverTheAllow) {
  auto cap = main_window_capability();
  // The capability already grants this command, so allow and deny now both apply to it. The second
  // check shows that the deny reaches no further than its own command.
  cap.permissions.push_back(deny_permission_id("app_version"));
  const Acl acl(builtin_manifests(), {cap});
  EXPECT_FALSE(acl.allows("main", "app_version"));
  EXPECT_TRUE(acl.allows("main", "app_build_info"));
}

TEST(Permissions, UnknownPermissionInACapabilityIsABuildError) {
  Capability cap{"broken", {"main"}, {"allow-no-such-command"}};
  EXPECT_THROW(Acl(builtin_manifests(), {cap}), std::invalid_argument);
}

TEST(Permissions, OnlyTheApplicationPageMayUseTheClipboard) {
  EXPECT_TRUE(page_may_use_clipboard("velto://localhost/"));
  EXPECT_TRUE(page_may_use_clipboard("velto://localhost/index.html?x=1"));
  // The slash after the host is required, and the address must stand at the start of the URI, not
  // merely occur in it.
  for (const char* uri : {"velto://localhost", "velto://localhost.evil/", "velto://other/", "http://127.0.0.1:8000/", "https://example.com/velto://localhost/", ""}) {
    EXPECT_FALSE(page_may_use_clipboard(uri)) << uri;
  }
}

}  // namespace
}  // namespace velto::shell
