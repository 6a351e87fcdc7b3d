/*
 * Builds throwaway environments for tests: a temporary directory, a database opened inside it, and
 * helpers that seed rows, read single values and produce input files. DataRoot owns a TempDir and
 * opens the database beneath it, so one object's lifetime covers both the files and the
 * application state. Its query helpers each open a fresh connection through connect(), so they
 * share nothing but the database on disk. Setup failures in the directory, the database and the
 * ffmpeg tools surface as std::runtime_error.
 */
#pragma once
// Shared test fixture: a fresh data root with a migrated database, rows
// inserted directly, recordings made with ffmpeg, and the velto-desktop
// binary run against the same root.
#include "core/app_state.h"
#include "core/process.h"
#include "core/sqlite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable string,
    // and path_ is taken from it only after the call succeeds.
    std::string tmpl = (fs::temp_directory_path() / "velto-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would share the directory, and the first one destroyed would delete it under the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A data root as the application opens it: $XDG_DATA_HOME/studio.tarnowelde.velto.
class DataRoot {
 public:
  DataRoot() : root_(tmp_.path() / core::kAppIdentifier) {
    auto opened = core::open_database(root_);
    if (!opened) throw std::runtime_error(opened.error());
    state_ = std::move(*opened);
  }

  const core::AppState& state() const { return state_; }
  const fs::path& root() const { return state_.app_data_root; }
  const fs::path& xdg() const { return tmp_.path(); }

  // A connection of the test's own, outside the pool.
  db::Connection connect() const {
    auto c = db::Connection::open(state_.db_path);
    c.exec("PRAGMA foreign_keys = ON");
    c.busy_timeout_ms(5000);
    return c;
  }

  void exec(const std::string& sql) const {
    auto c = connect();
    c.exec(sql);
  }

  template <typename... Args>
  void run(const std::string& sql, const Args&... args) const {
    auto c = connect();
    auto st = c.prepare(sql);
    st.bind_all(args...);
    st.execute();
  }

  // Reads the first column of the first row. An empty param means nothing is bound, and the
  // markers keep a missing row apart from a NULL value.
  std::string text(const std::string& sql, const std::string& param = {}) const {
    auto c = connect();
    auto st = c.prepare(sql);
    if (!param.empty()) st.bind(1, param);
    if (!st.step()) return "<no row>";
    return st.is_null(0) ? "<null>" : st.raw_bytes(0);
  }

  std::int64_t integer(const std::string& sql, const std::string& param = {}) const {
    auto c = connect();
    auto st = c.prepare(sql);
    if (!param.empty()) st.bind(1, param);
    if (!st.step()) return -1;
    return st.integer(0);
  }

  void add_project(const std::string& id, const std::string& name = "项目", std::int64_t at = 1) const {
    // ?3 fills both timestamps, so a new project starts with equal created and updated times.
    run("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?3)", id, name, at);
  }

  void add_file(const std::string& id, const std::string& project, const std::string& type = "text",
                std::optional<std::string> audio_path = std::nullopt, std::int64_t at = 1) const {
    run("INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES (?1, ?2, "
        "?3, ?4, ?5, ?6, ?6)",
        id, project, "name-" + id, type, audio_path, at);
  }

 private:
  // Declaration order matters: root_ is computed from tmp_, and on destruction state_ goes first,
  // before tmp_ deletes the directory holding its database.
  TempDir tmp_;
  fs::path root_;
  core::AppState state_;
};

// A mono sine recording of the given length made by ffmpeg.
inline void make_recording(const fs::path& path, double seconds) {
  fs::create_directories(path.parent_path());
  core::ProcessOptions o;
  o.argv = {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds), "-ac", "1", path.string()};
  auto r = core::run_process(o);
  if (!r || r->exit_code != 0) throw std::runtime_error("ffmpeg failed: " + (r ? r->err : r.error()));
}

// What ffprobe itself reports for a file.
inline double ffprobe_duration(const fs::path& path) {
  core::ProcessOptions o;
  o.argv = {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
            "default=noprint_wrappers=1:nokey=1", path.string()};
  auto r = core::run_process(o);
  if (!r || r->exit_code != 0) throw std::runtime_error("ffprobe failed");
  return std::stod(r->out);
}

// An executable shell script.
inline void write_script(const fs::path& path, const std::string& body) {
  {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body << "\n";
  }
  fs::permissions(path, fs::perms::owner_all);
}

}  // namespace velto::testing
