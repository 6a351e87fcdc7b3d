// The diagnostics bundle's parts: the member redaction scan, the sanitised
// database copy (checked on a real database with rows still in its
// write-ahead log), and the writer with fixed neighbour answers, read back
// with unzip.
#include "core/process.h"
#include "settings/diagnostic_bundle.h"
#include "settings/diagnostic_db.h"
#include "settings/diagnostic_redact.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "transcribe/timeline_file.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>

namespace velto::settings {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(DiagnosticRedact, JsonMemberValuesByScan) {
  // The scan edits raw text and needs no valid JSON around it. Blanks after the colon, U+3000
  // included, shrink to one space, while those before it stay. Values that are not strings, and
  // strings with no closing quote, are left as they were. In `"text":"a"text":"b"` the quote that
  // closes the first value also opens the next key, so both values go. In `"text" "x" : "v"` the
  // scan passes over `"x"` to reach the colon.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"text":"abc","uid":"u"})", R"({"text": "[REDACTED]","uid":"u"})"},
      {R"({"text" :  "a\"b\\","n":1})", R"({"text" : "[REDACTED]","n":1})"},
      {R"({"text":null,"b":{"text":5},"c":{"text":[1]}})", R"({"text":null,"b":{"text":5},"c":{"text":[1]}})"},
      {R"({"subtext":"x","texts":"y"})", R"({"subtext":"x","texts":"y"})"},
      {R"({"text":{"text":"inner"}})", R"({"text":{"text": "[REDACTED]"}})"},
      {"\"text\":\u3000\"wide space\"", "\"text\": \"[REDACTED]\""},
      {R"("text": "unterminated)", R"("text": "unterminated)"},
      {R"("text" then nothing)", R"("text" then nothing)"},
      {R"({"text":"say \"text\": \"x\"","detail":"d"})", R"({"text": "[REDACTED]","detail":"d"})"},
      {R"("text":"a"text":"b")", R"("text": "[REDACTED]"text": "[REDACTED]")"},
      {R"("text" "x" : "v")", R"("text" "x" : "[REDACTED]")"},
      {"1\tINFO save {\"text\":\"one\"} {\"text\":\"two\"}", "1\tINFO save {\"text\": \"[REDACTED]\"} {\"text\": \"[REDACTED]\"}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_json_text_fields(in, "text"), out) << in;
}

// Puts URL credentials, a query value, a bearer token and transcript members on one line, so the
// masks must work together without spoiling each other's input.
TEST(DiagnosticRedact, DiagnosticTextMasksSecretsUrlsAndTranscriptMembers) {
  const std::string line =
      "1\tWARN fetch url=https://user:pw@host.example/m.json?token=abc&x=1 "
      "auth=Bearer abcdefghijklmnopqrstuvwxyz {\"detail\":\"d\",\"annotation\":\"a\",\"id\":7}";
  const std::string out = redact_diagnostic_text(line);
  // The needles `"d"` and `"a"` carry their quotes so that they match the values, not letters
  // inside the member names.
  for (const char* gone : {"user:pw", "token=abc", "abcdefghijklmnopqrstuvwxyz", "\"d\"", "\"a\""}) {
    EXPECT_EQ(out.find(gone), std::string::npos) << gone << " in " << out;
  }
  // Host, path and parameter name survive, which keeps the line useful for finding a fault.
  EXPECT_NE(out.find("host.example/m.json?token="), std::string::npos) << out;
  EXPECT_NE(out.find("\"id\":7"), std::string::npos) << out;
  EXPECT_EQ(mask_urls_in_text("no url, http://127.0.0.1:8741/health stays"), "no url, http://127.0.0.1:8741/health stays");

  // A blank cell is returned unchanged, tab included; a cell with content is replaced as a whole
  // rather than scanned.
  EXPECT_EQ(edit_log_detail_cell(" \t"), " \t");
  EXPECT_EQ(edit_log_detail_cell("renamed to 秘密"), "[REDACTED]");
}

// Points TMPDIR at a folder of its own, so the sanitised copies land where the tests can count
// what is left behind.
class SanitizedCopy : public test::DataRootTest {
 protected:
  TempDir tmp;
  // Empty when TMPDIR was not set before the test, in which case it is unset again afterwards.
  std::optional<std::string> old_tmpdir;
  void SetUp() override {
    test::DataRootTest::SetUp();
    // The value is copied into a string before `setenv`, which may invalidate the pointer that
    // `getenv` returned.
    if (const char* t = std::getenv("TMPDIR")) old_tmpdir = t;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir) {
      ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // Counts direct children of the temporary folder without descending, so one abandoned copy
  // folder counts as one however many files it holds.
  std::size_t leftovers() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()));
  }
  // First column of the first row, with SQL NULL shown as `<null>` so that it cannot be mistaken
  // for an empty string.
  std::string scalar(db::Connection& c, const std::string& sql) {
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.step()) << sql;
    return st.is_null(0) ? "<null>" : st.raw_bytes(0);
  }
};

// Seeds private texts that all contain PHRASE beside blank, empty and NULL ones, then checks the
// copy column by column and finally byte by byte.
TEST_F(SanitizedCopy, RedactsEveryTextAndKeepsStructure) {
  {
    auto c = conn();
    // Segment 2 is inserted and then deleted because SQLite can leave the bytes of a deleted row
    // in its pages, where no query would show them.
    c->exec(
        "INSERT INTO projects (id, name, narrator, location, subject, transcriber, recorded_at, created_at_ms, "
        "updated_at_ms) VALUES ('0123456789abcdef', 'PHRASE project', 'PHRASE narrator', '  ', NULL, 'PHRASE t', "
        "'2024-01-01', 1, 1);"
        "INSERT INTO files (id, project_id, name, file_type, audio_path, import_source_path, created_at_ms, "
        "updated_at_ms) VALUES ('fedcba9876543210', '0123456789abcdef', 'PHRASE file', 'paired', '/home/PHRASE/a.wav', "
        "'/home/PHRASE/a.txt', 1, 1);"
        "INSERT INTO segments (file_id, idx, text, detail, annotation, uid) VALUES "
        "('fedcba9876543210', 0, 'PHRASE segment', '   ', 'PHRASE note', 'u0'),"
        "('fedcba9876543210', 1, '', 'PHRASE detail', '', 'u1'),"
        "('fedcba9876543210', 2, 'PHRASE gone', '', '', 'u2');"
        "DELETE FROM segments WHERE idx = 2;"
        "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('0123456789abcdef', 5, 'save', 'PHRASE log'),"
        "('0123456789abcdef', 6, 'save', '  ');"
        "INSERT INTO glossary_terms (term, note, aliases, domain, created_at_ms) VALUES "
        "('PHRASE Term', 'PHRASE n', 'PHRASE a', 'PHRASE d', 1), ('[REDACTED]-1', '', '', '', 1);"
        // A stored pair equal to the marker another row gets must not stop the step.
        "INSERT INTO correction_memory (id, before_text, after_text, created_at_ms, updated_at_ms) VALUES "
        "(1, 'PHRASE wrong', 'PHRASE right', 1, 1), (2, '[REDACTED]-1', '[REDACTED]', 1, 1);");
    // Bound as a parameter, so the quotes in the JSON need no escaping inside the SQL.
    db::execute(*c,
                "INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count) VALUES (1, ?1, "
                "?2, 1)",
                std::string("fedcba9876543210"),
                std::string(R"([{"uid":"u0","text":"PHRASE s","detail":"PHRASE d","annotation":"PHRASE an","n":1}])"));
  }
  // The rows above are still in the write-ahead log: the pool's connections
  // stay open and nothing has been checkpointed.
  auto copy = sanitize_diagnostic_db_copy(state.db_path);
  ASSERT_TRUE(copy.has_value()) << copy.error();
  EXPECT_EQ(copy->folder.parent_path(), tmp.path());
  // Owner access only, mode 0700: while it exists, the copy must not be readable by other users of
  // a shared temporary folder.
  EXPECT_EQ((fs::status(copy->folder).permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_TRUE(copy->file.filename().string().starts_with("velto-diagnostic-sanitized-"));

  auto c = db::Connection::open(copy->file);
  // The copy has had rows rewritten and tables removed, so its structure is checked before its
  // contents.
  EXPECT_EQ(scalar(c, "PRAGMA integrity_check"), "ok");
  // The search index holds trigrams of the texts: the copy goes without it.
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'segments_fts%'"), "0");
  // `text` is replaced even where it was empty, as in the second row, but blank `detail` and
  // `annotation` cells keep their exact content.
  EXPECT_EQ(scalar(c, "SELECT group_concat(text || '|' || detail || '|' || annotation, ';') FROM segments"),
            "[REDACTED]|   |[REDACTED];[REDACTED]|[REDACTED]|");
  // The name becomes `project-` plus the first eight characters of the id, so rows can still be
  // told apart. `ifnull` is needed because joining a NULL with `||` would turn the whole result
  // into NULL.
  EXPECT_EQ(scalar(c, "SELECT name || '|' || narrator || '|' || location || '|' || ifnull(subject, 'null') || '|' || "
                      "transcriber || '|' || recorded_at FROM projects"),
            "project-01234567|[REDACTED]|  |null|[REDACTED]|2024-01-01");
  EXPECT_EQ(scalar(c, "SELECT name || '|' || audio_path || '|' || import_source_path FROM files"),
            "file-fedcba98|[REDACTED]|[REDACTED]");
  EXPECT_EQ(scalar(c, "SELECT group_concat(detail, ';') FROM edit_log"), "[REDACTED];  ");
  // The stored JSON goes through the text scan, hence the added space after each redacted key and
  // the untouched `uid` and `n`.
  EXPECT_EQ(scalar(c, "SELECT segments_json FROM edit_log_snapshots"),
            R"([{"uid":"u0","text": "[REDACTED]","detail": "[REDACTED]","annotation": "[REDACTED]","n":1}])");
  // Terms are numbered to stay distinct. The row that already held `[REDACTED]-1` moves to
  // `[REDACTED]-2`, so old and new values overlap during the step. The other three columns are
  // emptied rather than marked.
  EXPECT_EQ(scalar(c, "SELECT group_concat(term || '|' || note || '|' || aliases || '|' || domain, ';') FROM "
                      "(SELECT * FROM glossary_terms ORDER BY id)"),
            "[REDACTED]-1|||;[REDACTED]-2|||");
  // The same numbering applies to `before_text`, while `after_text` gets the plain marker, which
  // may repeat.
  EXPECT_EQ(scalar(c, "SELECT group_concat(before_text || '|' || after_text, ';') FROM "
                      "(SELECT * FROM correction_memory ORDER BY id)"),
            "[REDACTED]-1|[REDACTED];[REDACTED]-2|[REDACTED]");
  // Lets go of the copy before its bytes are read and its folder is removed.
  c = db::Connection();

  // No byte of the copy holds a seeded text, the deleted row included; the
  // live database keeps its names.
  EXPECT_EQ(read_file(copy->file).find("PHRASE"), std::string::npos);
  {
    auto live = conn();
    EXPECT_EQ(scalar(*live, "SELECT name FROM projects"), "PHRASE project");
  }
  remove_sanitized_copy(*copy);
  EXPECT_EQ(leftovers(), 0u);
}

// Separates tables the copy can do without from those it requires, and checks that a failure at
// either stage removes the temporary folder.
TEST_F(SanitizedCopy, FailuresLeaveNothingAndOptionalTablesMaySkip) {
  {
    auto c = conn();
    // Both lexicon tables are optional: their redaction is skipped when they are gone.
    c->exec("DROP TABLE correction_memory; DROP TABLE glossary_terms;");
  }
  auto without_lexicon = sanitize_diagnostic_db_copy(state.db_path);
  ASSERT_TRUE(without_lexicon.has_value()) << without_lexicon.error();
  remove_sanitized_copy(*without_lexicon);

  {
    auto c = conn();
    // The snapshot table is required. Skipping it silently could hide texts that were never
    // redacted, so the call fails with SQLite's own message.
    c->exec("DROP TABLE edit_log_snapshots;");
  }
  auto no_snapshots = sanitize_diagnostic_db_copy(state.db_path);
  ASSERT_FALSE(no_snapshots.has_value());
  EXPECT_EQ(no_snapshots.error(), "no such table: edit_log_snapshots");
  EXPECT_EQ(leftovers(), 0u);

  // Fails earlier, while copying, which the prefix of the message shows.
  auto missing = sanitize_diagnostic_db_copy(dir / "nothing.sqlite3");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("copy db for sanitize: ")) << missing.error();
  EXPECT_EQ(leftovers(), 0u);
}

TEST(LogTail, CutsAtTheLimitAndDropsThePartialLine) {
  TempDir dir;
  const std::string line(99, 'x');
  // Exactly at the limit, with a first line of 100 characters and its break at index 100. Nothing
  // is cut, so that line must stay.
  std::string exact(kLogTailBytes, 'a');
  exact[100] = '\n';
  write_file(dir / "exact.log", exact);
  EXPECT_EQ(read_log_tail(dir / "exact.log").value(), exact);

  // The tail now starts at index 1, which counts as the middle of a line. Everything through the
  // first break is dropped, and the result begins at index 101 of `exact`.
  std::string over = "F" + exact;  // one byte more: the first line of the tail is cut
  write_file(dir / "over.log", over);
  EXPECT_EQ(read_log_tail(dir / "over.log").value(), exact.substr(101));

  // With no break in the tail there is no partial line to drop, so the full limit is returned
  // instead of an empty text.
  const std::string no_breaks(kLogTailBytes + 10, 'b');
  write_file(dir / "flat.log", no_breaks);
  EXPECT_EQ(read_log_tail(dir / "flat.log").value().size(), kLogTailBytes);

  // 0xFF can never occur in UTF-8; it is replaced by U+FFFD, whose bytes are EF BF BD.
  write_file(dir / "bad.log", "ok\xff\n");
  EXPECT_EQ(read_log_tail(dir / "bad.log").value(), "ok\xEF\xBF\xBD\n");
  EXPECT_FALSE(read_log_tail(dir / "missing.log").has_value());
}

TEST(PeakFiles, CountsDatFilesUpToTheCap) {
  TempDir dir;
  // With no `projects` folder the count is zero, not an error.
  EXPECT_EQ(count_peak_dat_files(dir.path()), "0");
  // Of these, only `peaks.dat` counts: the extension match respects case, `elsewhere` lies outside
  // `projects`, and the linked folder is not followed.
  write_file(dir / "projects/p/f/peaks.dat", "x");
  write_file(dir / "projects/p/f/PEAKS.DAT", "x");
  write_file(dir / "projects/p/f/peaks.json", "x");
  write_file(dir / "elsewhere/x.dat", "x");
  fs::create_directory_symlink(dir / "elsewhere", dir / "projects/link");
  EXPECT_EQ(count_peak_dat_files(dir.path()), "1");
  // Adds as many files as the cap to the one already counted. The stream creates no folders and
  // relies on `projects/p` existing from the writes above.
  for (std::size_t i = 0; i < kPeakCountCap; ++i) {
    std::ofstream(dir.path() / "projects/p" / (std::to_string(i) + ".dat"));
  }
  EXPECT_EQ(count_peak_dat_files(dir.path()), ">=50000");
}

// Fixed neighbour answers; the URL carries credentials the bundle must mask.
DiagnosticSources fixed_sources() {
  DiagnosticSources s;
  s.manifest_status = [] {
    ManifestStatusView v;
    v.manifest_status = "signature_invalid";
    v.manifest_source = "https://user:pw@cdn.example/m.json?sig=SECRETSIG";
    v.manifest_issue = "签名无效";
    return v;
  };
  s.inspect_install = [](const fs::path&) {
    runtime::LocalRuntimeInstalledInfo i;
    i.status = "corrupt";
    i.version = "2.1.0";
    i.last_verify_error = "health timeout";
    return i;
  };
  s.runtime_job = [] {
    runtime::LocalRuntimeInstallProgress p;
    p.phase = "downloading";
    p.version = "2.2.0";
    return p;
  };
  s.bundled_sidecar_available = [] { return true; };
  s.hub_model_pref = [](const fs::path&) { return std::optional<std::string>("iic/model"); };
  s.launch_report = [] { return std::optional(asr::BundledAsrLaunchReport{true, false, "exit 3"}); };
  // Attempted, not successful, with a detail: three distinct values, so a mix-up would show in
  // `asr-setup.txt`.
  s.supervisor_snapshot = [] {
    auto snap = asr::AsrSupervisorSnapshot::fresh();
    snap.runtime_session_id = "session-1";
    snap.phase = asr::SupervisorPhase::kDegraded;
    snap.launch_generation = 4;
    return std::optional(snap);
  };
  s.port_status = [] { return PortStatusView{"Foreign", std::string("nginx")}; };
  // Fills the prepare fields of the snapshot in place. The supervisor source above does not set
  // them, so their values in `asr-setup.txt` come from here.
  s.prepare_status_snapshot = [](asr::AsrSupervisorSnapshot& snap) {
    snap.prepare_phase = "running";
    snap.prepare_job_id = "job-9";
  };
  s.prepare_status = [] { return std::optional(Json::parse(R"({"phase":"running","job_id":"job-9","pct":0.5})")); };
  // Exact strings to mask wherever they occur. The log texts below contain them in places that no
  // URL or member rule would catch.
  s.secrets = [](const fs::path&) { return std::vector<std::string>{"ollama-test-key-123456", "velto-token-0123"}; };
  return s;
}

// A failure is recorded without ending the test. The result is then whatever the tool printed, or
// an empty string if it could not be run.
std::string run_tool(std::vector<std::string> argv) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  auto r = core::run_process(o);
  EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
  return r ? r->out : "";
}

// Bundles go to a folder apart from the application data, so the output never mixes with what is
// being collected. Entries are read back with `unzip -p`, which prints the bytes alone.
class BundleWriter : public test::DataRootTest {
 protected:
  TempDir out;
  std::string entry(const fs::path& zip, const std::string& name) { return run_tool({"unzip", "-p", zip.string(), name}); }
};

TEST_F(BundleWriter, WritesEveryEntryInOrderFromItsSources) {
  const fs::path logs = state.app_data_root / "logs";
  // The upper-case name must still be taken as a log. Its lines hold a transcript member, a URL
  // key and a bare secret, one for each way of masking.
  write_file(logs / "APP.LOG", "1\tINFO upload {\"text\":\"PHRASE\"} https://h/x?key=SECRETKEY\n"
                               "2\tERROR chat status=401 body={\"error\":\"bad key ollama-test-key-123456\"}\n");
  // This and the next four steps add things to leave out: a rotated log, another extension, a
  // folder named like a log, and a link leading outside the log folder.
  write_file(logs / "desktop.log.1", "old");
  write_file(logs / "notes.txt", "no");
  fs::create_directories(logs / "dir.log");
  write_file(out / "elsewhere.log", "outside");
  fs::create_symlink(out / "elsewhere.log", logs / "a.log");
  // The desktop log already holds the start-up lines of open_database.
  write_file(logs / "desktop.log",
             "1\tINFO parity startup: profile=release\n2\tINFO other WARN here\n3\tWARN x: y\r\n4\tERROR z: w "
             "velto-token-0123");
  auto t = speech::timeline_new("f-1", "local");
  // The failure message carries both URL credentials and a token, so the timeline entry needs
  // masking too.
  speech::timeline_fail_stage(t, "transcribe", "sidecar_connect", "see http://u:p@127.0.0.1:8741/x?token=T0K");
  ASSERT_TRUE(transcribe::write_transcribe_timeline_file(t, state.app_data_root));
  {
    // The first detail contains a real tab, which would add a column to the TSV if it were written
    // as it stands.
    auto c = conn();
    c->exec("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p1', 'PHRASE', 1, 1);"
            "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('p1', 9, 'save', 'PHRASE\tx'),"
            "('p1', 10, 'rename', ''), ('p1', 11, 'note', '{\"text\":\"PHRASE\"}');");
  }

  const fs::path zip = out / "b.zip";
  auto written = write_diagnostic_bundle(fixed_sources(), state.app_data_root, state.db_path, zip);
  ASSERT_TRUE(written.has_value()) << written.error();
  // `zipinfo -1` lists names in archive order, so this pins the order as well as the set of
  // entries.
  EXPECT_EQ(run_tool({"zipinfo", "-1", zip.string()}),
            "build-info.txt\nenvironment.txt\nlocal-runtime.txt\nasr-setup.txt\nprepare-job.json\n"
            "project-summary.txt\ndatabase-readme.txt\nvelto.sqlite3\nrecent_edit_log.tsv\nlogs/APP.LOG\n"
            "logs/desktop.log\nlogs-readme.txt\nparity-log.txt\ntranscribe_timeline.json\n"
            "transcribe-timeline-readme.txt\ndiagnostic-contents.txt\nredactions.txt\n"
);

  EXPECT_EQ(entry(zip, "local-runtime.txt"),
            "manifest_source: https://***@cdn.example/m.json?sig=***\nmanifest_status: signature_invalid\n"
            "manifest_issue: 签名无效\nmanifest_signature_key_id: (none)\navailable_version: (none)\n"
            "runtime_source: app_data\ncurrent_version: 2.1.0\nprevious_version: (none)\n"
            "last_verify_error: health timeout\nlast_install_phase: (none)\ninstall_progress_phase: downloading\n"
            "install_progress_version: 2.2.0\ninstall_progress_error: (none)\n");
  EXPECT_EQ(entry(zip, "asr-setup.txt"),
            "hub_model_pref: iic/model\nruntime_session_id: session-1\nsupervisor_phase: Degraded\n"
            "launch_generation: 4\nwarmup_completed: false\nprepare_phase: running\nprepare_job_id: job-9\n"
            "lrc_install_phase: (none)\nbundled_launch_attempted: true\nbundled_launch_success: false\n"
            "bundled_launch_detail: exit 3\nasr_port_status: Foreign\nasr_port_detail: nginx\n");
  // Members come out sorted by name, not in the order the source gave them.
  EXPECT_EQ(entry(zip, "prepare-job.json"), "{\n  \"job_id\": \"job-9\",\n  \"pct\": 0.5,\n  \"phase\": \"running\"\n}");
  // Newest entry first. Details are replaced whole, even the JSON one, and an empty detail stays
  // empty.
  EXPECT_EQ(entry(zip, "recent_edit_log.tsv"),
            "id\tproject_id\tat_ms\tkind\tdetail\n3\tp1\t11\tnote\t[REDACTED]\n2\tp1\t10\trename\t\n"
            "1\tp1\t9\tsave\t[REDACTED]\n");
  const std::string readme = entry(zip, "logs-readme.txt");
  EXPECT_TRUE(readme.starts_with("Tails are UTF-8 text, up to 256KiB each (first line may be trimmed if mid-file "
                                 "cut).\n"));
  // A skipped link is named in the readme, while the rotated log is passed over without a note.
  EXPECT_NE(readme.find("skip symlink: a.log\n"), std::string::npos);
  EXPECT_NE(readme.find("included tail: APP.LOG\n"), std::string::npos);
  EXPECT_EQ(readme.find("desktop.log.1"), std::string::npos);
  EXPECT_EQ(entry(zip, "parity-log.txt"),
            "1\tINFO parity startup: profile=release\n3\tWARN x: y\n4\tERROR z: w [REDACTED]\n");
  EXPECT_TRUE(entry(zip, "database-readme.txt").starts_with("included velto.sqlite3 ("));
  EXPECT_EQ(entry(zip, "transcribe-timeline-readme.txt"),
            "included transcribe_timeline.json (last transcribe task timeline)\n");
  // Pins these two fixed texts by byte length, so any change of wording has to update the numbers.
  EXPECT_EQ(entry(zip, "diagnostic-contents.txt").size(), 1157u);
  EXPECT_EQ(entry(zip, "redactions.txt").size(), 353u);

  // All entries joined together, the raw database pages included, so one search covers the whole
  // bundle.
  const std::string all = run_tool({"unzip", "-p", zip.string()});
  // The keys the application holds are masked wherever they stand.
  for (const char* secret : {"PHRASE", "SECRETSIG", "SECRETKEY", "user:pw", "T0K", "u:p@", "ollama-test-key-123456",
                             "velto-token-0123"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  // The bundle is written under a `.part` name and then moved, and none of those may remain.
  for (const auto& e : fs::directory_iterator(out.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("b.zip.part")) << e.path();
  }
}

// An empty data folder still yields a bundle: each absent source becomes a note in its place
// instead of failing the whole write.
TEST_F(BundleWriter, MissingDatabaseAndLogsBecomeNotes) {
  TempDir empty;
  // The extension is left as the caller chose it, and the content is a zip archive all the same.
  const fs::path zip = out / "report.bin";
  auto written = write_diagnostic_bundle(fixed_sources(), empty.path(), empty / "velto.sqlite3", zip);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(entry(zip, "database-readme.txt"), "db file not found or unreadable\n");
  EXPECT_EQ(entry(zip, "project-summary.txt"), "db_open: error:unable to open database file\npeak_dat_files: 0\n");
  // This readme takes the place of `recent_edit_log.tsv` when the database cannot be opened.
  EXPECT_EQ(entry(zip, "recent_edit_log-readme.txt"),
            "could not open db read-only for edit_log: unable to open database file\n");
  EXPECT_EQ(entry(zip, "logs-readme.txt"),
            "Tails are UTF-8 text, up to 256KiB each (first line may be trimmed if mid-file cut).\n"
            "logs/ directory does not exist yet.\n");
  EXPECT_EQ(entry(zip, "parity-log.txt"), "desktop.log not found or unreadable\n");
  EXPECT_EQ(entry(zip, "transcribe-timeline-readme.txt"),
            "skipped transcribe_timeline.json (no last transcribe timeline on disk)\n");
}

TEST_F(BundleWriter, LargeDatabaseIsLeftOutAndItsEditLogReadLive) {
  {
    auto c = conn();
    db::execute(*c, "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'n', 1, 1)");
    db::execute(*c, "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('p', 1, 'k', 'words')");
    // 5300000 bytes is just over the limit of 5242880, which is 5 * 1024 * 1024.
    c->exec("CREATE TABLE filler (b BLOB); INSERT INTO filler VALUES (randomblob(5300000));");
  }
  // A passive checkpoint leaves frames behind while another connection still
  // reads an older snapshot; repeat until the main file holds the filler.
  for (int i = 0; i < 200 && fs::file_size(state.db_path) <= kDiagnosticDbMaxBytes; ++i) {
    conn()->exec("PRAGMA wal_checkpoint");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Taken before the bundle is written, because the note must quote the size of the main file.
  const auto size = fs::file_size(state.db_path);
  ASSERT_GT(size, kDiagnosticDbMaxBytes);
  const fs::path zip = out / "big.zip";
  ASSERT_TRUE(write_diagnostic_bundle(fixed_sources(), state.app_data_root, state.db_path, zip).has_value());
  EXPECT_EQ(entry(zip, "database-readme.txt"), fmt::format("skipped velto.sqlite3 (size {} > 5242880)\n", size));
  // With no sanitised copy to read, the rows come from the live database, and their details must
  // still be redacted.
  EXPECT_EQ(entry(zip, "recent_edit_log.tsv"), "id\tproject_id\tat_ms\tkind\tdetail\n1\tp\t1\tk\t[REDACTED]\n");
  EXPECT_EQ(run_tool({"zipinfo", "-1", zip.string()}).find("velto.sqlite3\n"), std::string::npos);
}

TEST_F(BundleWriter, FileModeFollowsTheUmask) {
  // The umask belongs to the whole process. It is put back right after the call, before any
  // assertion can leave the test.
  const mode_t old_mask = ::umask(077);
  const fs::path zip = out / "private.zip";
  auto written = write_diagnostic_bundle(fixed_sources(), state.app_data_root, state.db_path, zip);
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value()) << written.error();
  struct stat st{};
  ASSERT_EQ(::stat(zip.c_str(), &st), 0);
  // A file mode of 0666 under umask 077 gives 0600; the mask with 0777 drops the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Covers a failure at the start, when the archive cannot be created, and one at the end, when the
// finished archive cannot be moved into place.
TEST_F(BundleWriter, FailuresLeaveTheTargetAndNoPartialFile) {
  auto missing_folder = write_diagnostic_bundle(fixed_sources(), state.app_data_root, state.db_path, out / "no/x.zip");
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error(), "创建 zip 失败: No such file or directory (os error 2)");

  // A folder that is not empty cannot be replaced by renaming a file onto it, so only the last
  // step fails.
  fs::create_directories(out / "taken.zip" / "inside");
  auto onto_folder = write_diagnostic_bundle(fixed_sources(), state.app_data_root, state.db_path, out / "taken.zip");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_TRUE(onto_folder.error().starts_with("无法将诊断包移动到目标路径: ")) << onto_folder.error();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().string());
  // The exact list shows that neither attempt left a partial file in the folder.
  EXPECT_EQ(names, std::vector<std::string>{"taken.zip"});
  EXPECT_TRUE(fs::exists(out / "taken.zip" / "inside"));

  // A `.zip` name just gains `.part`. Another extension is first replaced by `.zip`, and a name
  // without one gets it added.
  EXPECT_EQ(diagnostic_part_stem("/a/velto-diagnostic.zip"), fs::path("/a/velto-diagnostic.zip.part"));
  EXPECT_EQ(diagnostic_part_stem("/a/report.bin"), fs::path("/a/report.zip.part"));
  EXPECT_EQ(diagnostic_part_stem("/a/noext"), fs::path("/a/noext.zip.part"));
}

}  // namespace
}  // namespace velto::settings
