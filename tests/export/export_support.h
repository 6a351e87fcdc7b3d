/*
 * Gives each test its own folder, runs the real binary in it and reads the results with outside
 * programs. A test builds an ExportRun, calls invoke() with the answer the file dialog should
 * give, then passes the written file to unpack(), read_with_python_docx() or tool() directly.
 */
#pragma once
// Runs the export commands through `velto-desktop invoke` with queued
// dialog answers and Asia/Shanghai time, and the outside readers of the
// documents they write.
#include "core/json.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto::test {

struct ExportRun {
  TempDir dir;
  std::filesystem::path script() const { return dir / "answers"; }
  std::filesystem::path out(const std::string& name) const { return dir / "out" / name; }

  ExportRun() { std::filesystem::create_directories(dir / "out"); }

  BinaryResult invoke(const std::string& cmd, const OJson& args, const std::string& answer) {
    // Replaces the whole script, so an answer left over from an earlier refused call cannot reach
    // this one.
    write_file(script(), answer + "\n");
    // The namespace is needed: inside the class, plain invoke would find this member and not the
    // free function.
    return test::invoke(dir / "data", cmd, args.dump(),
                        {{"VELTO_DIALOG_SCRIPT", script().string()}, {"TZ", "Asia/Shanghai"}, {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}});
  }
};

struct ToolResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline ToolResult tool(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {}) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.env = std::move(env);
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  // If the process yields no result, exit code -1 and the error text let the caller's usual check
  // report it.
  if (!r) return {-1, "", r.error()};
  return {r->exit_code, r->out, r->err};
}

// Extracts the package into `into` and gives its entry names.
inline std::vector<std::string> unpack(const std::filesystem::path& docx, const std::filesystem::path& into) {
  auto r = tool({"unzip", "-q", "-o", docx.string(), "-d", into.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto names = tool({"unzip", "-Z1", docx.string()});
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < names.out.size()) {
    const std::size_t nl = names.out.find('\n', start);
    // Without a final line break nl is npos, and the huge count makes substr take the rest.
    out.push_back(names.out.substr(start, nl - start));
    start = nl == std::string::npos ? names.out.size() : nl + 1;
  }
  return out;
}

// python-docx's reading of the document.
inline OJson read_with_python_docx(const std::filesystem::path& docx) {
  auto r = tool({"/usr/bin/python3", std::string(VELTO_TEST_SOURCE_DIR) + "/tests/export/read_docx.py", docx.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The null value avoids parsing the output of a failed run, which could throw.
  return r.exit_code == 0 ? OJson::parse(r.out) : OJson();
}

}  // namespace velto::test
