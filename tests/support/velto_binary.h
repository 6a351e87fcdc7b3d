/*
 * Runs the built program to its end and returns its exit code and both output streams. run_velto
 * points it at the caller's data folder through the environment, and invoke builds on that for
 * single commands.
 */
#pragma once
// Runs build/bin/velto-desktop against a temporary data root.
#include "core/process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velto::test {

inline std::string velto_binary() { return std::string(VELTO_TEST_BIN_DIR) + "/velto-desktop"; }

// A run that run_process reports as an error has exit code -1, empty out and the error text in
// err, so callers check one type.
struct BinaryResult {
  int exit_code;
  std::string out;
  std::string err;
};

inline BinaryResult run_velto(const std::filesystem::path& xdg_data_home, std::vector<std::string> args,
                              std::optional<std::string> stdin_data = std::nullopt,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
  core::ProcessOptions o;
  o.argv = {velto_binary()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  // Appended after the caller's own entries, so the data folder is set whatever else the test
  // passes.
  env.emplace_back("XDG_DATA_HOME", xdg_data_home.string());
  o.env = std::move(env);
  o.stdin_data = std::move(stdin_data);
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  if (!r) return {-1, "", r.error()};
  return {r->exit_code, r->out, r->err};
}

// `invoke CMD JSON`, stdout without the trailing newline.
inline BinaryResult invoke(const std::filesystem::path& xdg, const std::string& cmd, const std::string& json = "{}",
                           std::vector<std::pair<std::string, std::string>> env = {}) {
  auto r = run_velto(xdg, {"invoke", cmd, json}, std::nullopt, std::move(env));
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r;
}

}  // namespace velto::test
