/*
 * Drives a data root the way a user would and lets a test look at the result. Installation puts
 * rows and files straight into the root, invoke() runs a command on that same root through
 * root_.xdg(), and sql() and stored_files() read back what the command left. Outside programs go
 * through run_tool(), which turns a run that gave no result into an ordinary ToolOutput.
 */
#pragma once
// Bundles between two installations: data roots with projects, recordings
// and peaks inserted directly, the commands run through `velto-desktop
// invoke` with queued dialog answers, crafted ZIPs written by Python's
// zipfile, and the outside tools (zipinfo, unzip, sqlite3) that check them.
#include "core/json.h"
#include "core/process.h"
#include "projects/fixture.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velto::test {

namespace fs = std::filesystem;

struct ToolOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// When run_process() gives no result, the answer is exit code -1 with the reason in err, so one
// check for exit code 0 covers that case and a tool that failed by itself.
inline ToolOutput run_tool(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.stdin_data = std::move(input);
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  if (!r) return {-1, "", r.error()};
  return {r->exit_code, r->out, r->err};
}

// A final newline adds no empty last line, but blank lines inside are kept: "a\n\nb\n" gives "a",
// "" and "b". Empty text gives an empty list.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// With -1 zipinfo prints bare names, one to a line, without header or totals, so its output splits
// straight into entry names.
inline std::vector<std::string> zip_names(const fs::path& zip) { return lines_of(run_tool({"zipinfo", "-1", zip.string()}).out); }

// Writes a ZIP from {"entries": [...]} (see craft_bundle.py) at `out`.
inline void craft_zip(const fs::path& out, OJson spec) {
  // `spec` is a copy, so the caller's object does not gain this key.
  spec["out"] = out.string();
  auto r = run_tool({"/usr/bin/python3", std::string(VELTO_TEST_SOURCE_DIR) + "/tests/bundles/craft_bundle.py"},
                    spec.dump());
  // A failed ASSERT returns from this helper only; the calling test carries on unless it checks
  // HasFatalFailure().
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// One installation: its data root, and commands run against it.
class Installation {
 public:
  const testing::DataRoot& root() const { return root_; }
  const fs::path& data() const { return root_.root(); }

  // The reply as JSON (a rejection's value too); `ok` tells which.
  struct Reply {
    bool ok = false;
    OJson value;
    std::string err;
  };
  Reply invoke(const std::string& cmd, const OJson& args, std::optional<std::string> dialog_answer = std::nullopt,
               std::vector<std::pair<std::string, std::string>> env = {}) const {
    // Emptied so that a command started from a desktop session does not inherit that session's
    // display.
    env.emplace_back("DISPLAY", "");
    env.emplace_back("WAYLAND_DISPLAY", "");
    if (dialog_answer) {
      // The answers sit in script_, outside the data root, so stored_files() does not list them.
      write_file(script_.path() / "answers", *dialog_answer + "\n");
      env.emplace_back("VELTO_DIALOG_SCRIPT", (script_.path() / "answers").string());
    }
    auto r = test::invoke(root_.xdg(), cmd, args.dump(), env);
    Reply out;
    out.ok = r.exit_code == 0;
    out.err = r.err;
    try {
      out.value = OJson::parse(r.out);
    } catch (const std::exception&) {
      // Output that is not JSON is kept whole as a JSON string, so `value` can be a string
      // whatever `ok` says.
      out.value = r.out;
    }
    return out;
  }

  std::string sql(const std::string& statement) const {
    auto r = run_tool({"sqlite3", root_.state().db_path.string(), statement});
    // EXPECT, because ASSERT needs a function that returns void.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  void add_project(const std::string& id, const std::string& name, std::int64_t updated_at = 1) const {
    root_.run("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, 1, ?3)", id, name,
              updated_at);
  }

  // A recording in the project's folder, its row, and `segments` segments.
  fs::path add_recording(const std::string& project, const std::string& file_id, const std::string& name,
                         const std::string& ext = "mp3", int segments = 2, std::int64_t created_at = 1) const {
    // The absolute path is for writing and returning; the row below stores the same path relative
    // to the data root.
    const fs::path audio = data() / "projects" / project / (file_id + "." + ext);
    testing::make_recording(audio, 1);
    root_.run("INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES "
              "(?1, ?2, ?3, 'paired', ?4, ?5, ?5)",
              file_id, project, name, "projects/" + project + "/" + file_id + "." + ext, created_at);
    // Segment 1 of file "f" gets the uid "f-u1", runs from 1.0 to 2.0 s and reads "第1句".
    for (int i = 0; i < segments; ++i) {
      root_.run("INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                file_id, file_id + "-u" + std::to_string(i), i, static_cast<double>(i), i + 1.0,
                "第" + std::to_string(i) + "句");
    }
    return audio;
  }

  fs::path peaks_dir(const std::string& project) const { return data() / "projects" / project / "peaks"; }

  // Every regular file under the data root's projects/ and tmp/ folders.
  std::vector<std::string> stored_files() const {
    std::vector<std::string> out;
    for (const char* top : {"projects", "tmp"}) {
      // A folder that does not exist sets ec, which skips the loop and leaves the other folder to
      // be listed. Directory order is unspecified, so sort the result before comparing it with a
      // fixed list.
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(data() / top, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), data()).string());
      }
    }
    return out;
  }

 private:
  testing::DataRoot root_;
  TempDir script_;
};

inline std::string sha256_of(const fs::path& p) {
  auto r = run_tool({"sha256sum", p.string()});
  // sha256sum prints 64 hex digits before the file name.
  return r.out.substr(0, 64);
}

}  // namespace velto::test
