#pragma once
// Installing an update package (the portable .tar.gz) over a portable
// installation: <root>/bin/velto-desktop, <root>/lib/velto-desktop/... with
// the marker file that only the portable archive carries.
//
// The package is extracted into a fresh sibling folder of <root> (entry
// names confined, links and special files refused, sizes capped), checked,
// then swapped in by renames. The previous tree stays beside it until the
// restarted program has answered its first command, then it is removed. Any
// failure before the swap leaves <root> untouched.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::shell {

// Relative to the installation root.
inline constexpr std::string_view kInstalledExecutable = "bin/velto-desktop";
inline constexpr std::string_view kPortableMarker = "lib/velto-desktop/portable-installation.txt";
// Written into the new tree; names the previous tree (a sibling) to remove.
inline constexpr std::string_view kPreviousTreeMarker = ".velto-previous-installation";

struct ExtractLimits {
  std::uint64_t max_entry_bytes = 2ull << 30;
  std::uint64_t max_total_bytes = 4ull << 30;
  std::uint64_t max_entries = 100'000;
};

// The installation the executable belongs to, when it may update itself:
// a portable tree the current user can write, including its parent folder.
// Otherwise the user-facing reason (update through the package manager).
std::expected<std::filesystem::path, std::string> updatable_installation(const std::filesystem::path& executable);

// The running executable (/proc/self/exe resolved).
std::filesystem::path current_executable();

// Extracts `archive` into a new folder beside `root` and checks that it is a
// complete installation. Returns that folder's tree root (the archive's one
// top-level folder, or the new folder itself). Nothing is left behind on failure.
struct StagedTree {
  std::filesystem::path staging;  // the folder created beside root
  std::filesystem::path tree;     // the installation inside it
};
std::expected<StagedTree, std::string> stage_update(const std::filesystem::path& archive,
                                                    const std::filesystem::path& root,
                                                    const ExtractLimits& limits = {});

// Swaps the staged tree in: afterwards `root` holds the new installation and
// the previous one lies in a sibling folder named by the marker. On failure
// `root` is as before and the staging folder is removed.
std::expected<void, std::string> swap_in_update(const StagedTree& staged, const std::filesystem::path& root);

// A fresh private folder beside `root`, named "." + root's name + "." +
// `kind` + a random suffix (the only siblings this updater ever removes).
std::expected<std::filesystem::path, std::string> make_sibling_folder(const std::filesystem::path& root,
                                                                      std::string_view kind);

// Removes the previous tree named by `root`'s marker, when there is one.
// Returns whether something was removed. Safe to call on every start.
bool remove_previous_installation(const std::filesystem::path& root);

// The running program's installation: removes the tree an update left
// beside it. Called once the restarted program has answered a command.
void finish_update_after_restart();

// Set after a successful install: the program to run on restart (the new
// installation's executable; /proc/self/exe still names the old file).
void set_restart_executable(std::filesystem::path exe);
std::optional<std::filesystem::path> restart_executable();

}  // namespace velto::shell
