// Project and library bundles between two installations through
// `velto-desktop invoke` with queued dialog answers, checked with zipinfo,
// unzip, sqlite3, sha256sum and find.
#include "bundles/bundle_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

namespace velto::test {
namespace {

// With no file and no segments the export uses what the database holds. A file id with segments
// stands for unsaved edits that replace the stored ones. The default filename has no effect on
// where the tests' bundles land: the queued dialog answer decides that.
OJson export_args(const std::string& project, const std::string& file = "", OJson segments = OJson::array()) {
  return OJson{{"projectId", project}, {"fileId", file}, {"defaultFilename", "p.zip"}, {"segments", segments}};
}

// Apply takes the path as an argument instead of asking a dialog. Each resolution refers to a
// conflict by the id that the preview gave it, such as "c0".
OJson apply_args(const fs::path& zip, OJson resolutions = OJson::array()) {
  return OJson{{"zipPath", zip.string()}, {"resolutions", resolutions}};
}

// Successful replies may be plain strings, such as the exported path, and value() throws on
// anything but an object, so the type is tested first.
std::string code_of(const Installation::Reply& r) { return r.value.is_object() ? r.value.value("code", "") : ""; }
std::string message_of(const Installation::Reply& r) {
  return r.value.is_object() ? r.value.value("message", "") : r.value.dump();
}

// Two separate installations play the sender and the receiver. Bundles are written to a third
// folder, so that checks for leftovers in either library do not count them.
class Bundles : public ::testing::Test {
 protected:
  Installation src;
  Installation dst;
  TempDir out;

  // src: project p1 "访谈" with a.wav (peaks level 0 and metadata) and b.wav,
  // whose recording is missing.
  void make_interview() {
    src.add_project("p1", "访谈", 5);
    // The upper-case extension is deliberate: the bundle and the importing library are both
    // expected to write it in lower case, as f1.mp3.
    src.add_recording("p1", "f1", "a.wav", "MP3", 2, 1);
    write_file(src.peaks_dir("p1") / "f1_L0.dat", "level0");
    write_file(src.peaks_dir("p1") / "f1.meta.json", R"({"fileId":"f1","levels":1})");
    // Deletes the recording but keeps the database row, which makes b.wav a file that the export
    // has to leave out.
    fs::remove(src.add_recording("p1", "f2", "b.wav", "wav", 1, 2));
  }

  // A null args selects the default export of the project. The target is passed as the dialog's
  // answer, and the command replies with the same path. The checks are EXPECT and not ASSERT
  // because ASSERT can only be used in functions returning void.
  fs::path export_project(const std::string& project, const OJson& args, const std::string& name = "p.zip") {
    const fs::path target = out / name;
    auto r = src.invoke("export_project_bundle", args.is_null() ? export_args(project) : args, target.string());
    EXPECT_TRUE(r.ok) << r.value.dump() << r.err;
    EXPECT_EQ(r.value, OJson(target.string()));
    return target;
  }
};

TEST_F(Bundles, ExportWritesTheFixedLayout) {
  make_interview();
  // Segments sent for a file of another project are ignored.
  const OJson elsewhere = OJson::array({{{"idx", 0}, {"start_sec", 0}, {"end_sec", 1}, {"text", "别处"}}});
  const fs::path zip = export_project("p1", export_args("p1", "f-elsewhere", elsewhere));

  // The comparison includes the order: recordings and peaks first, the JSON entries after them.
  // Nothing of f2 appears, as its recording is gone.
  EXPECT_EQ(zip_names(zip), (std::vector<std::string>{"audio/f1.mp3", "peaks/f1/f1_L0.dat", "peaks/f1/f1.meta.json",
                                                      "manifest.json", "project.json", "lexicon.json"}));
  int entries = 0;
  for (const auto& line : lines_of(run_tool({"zipinfo", zip.string()}).out)) {
    if (line.empty() || line[0] != '-') continue;
    ++entries;
    EXPECT_EQ(line.substr(0, 10), "-rw-r--r--") << line;
    EXPECT_NE(line.find(" defN 80-Jan-01 00:00 "), std::string::npos) << line;
  }
  EXPECT_EQ(entries, 6);
  EXPECT_EQ(run_tool({"unzip", "-tq", zip.string()}).exit_code, 0);

  const std::string manifest = run_tool({"unzip", "-p", zip.string(), "manifest.json"}).out;
  // Python parses the manifest and prints it again with two-space indentation and unescaped
  // non-ASCII text. Equal output therefore pins the manifest's formatting byte for byte, not just
  // its values.
  auto pretty = run_tool({"/usr/bin/python3", "-c",
                          "import json,sys; t=sys.stdin.read(); "
                          "sys.stdout.write(json.dumps(json.loads(t), indent=2, ensure_ascii=False))"},
                         manifest);
  EXPECT_EQ(pretty.out, manifest);
  const OJson m = OJson::parse(manifest);
  ASSERT_EQ(m["files"].size(), 1u);
  EXPECT_EQ(m["files"][0]["audio_entry"], "audio/f1.mp3");
  EXPECT_EQ(m["files"][0]["peaks_dir"], "peaks/f1");
  EXPECT_EQ(m["includes_lexicon"], true);
  const OJson doc = OJson::parse(run_tool({"unzip", "-p", zip.string(), "project.json"}).out);
  ASSERT_EQ(doc["files"].size(), 1u);
  // The two stored segments are exported, not the single one sent for the foreign file id.
  EXPECT_EQ(doc["files"][0]["segments"].size(), 2u);
  EXPECT_EQ(doc["files"][0]["segments"][1]["text"], "第1句");

  // The same target again: refused before anything is written.
  auto again = src.invoke("export_project_bundle", export_args("p1"), zip.string());
  EXPECT_EQ(code_of(again), "target_file_exists");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out.path())) left.push_back(e.path().filename().string());
  // A leftover temporary file from the refused export would show up here beside p.zip.
  EXPECT_EQ(left, (std::vector<std::string>{"p.zip"}));
}

TEST_F(Bundles, ImportIntoAFreshLibraryRestoresEverything) {
  make_interview();
  src.sql("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('p1', 9, 'save_segments', '{\"n\":1}');"
          "INSERT INTO glossary_terms (term, note, created_at_ms) VALUES ('术语', '包内', 1), ('新词', '', 2);");
  dst.sql("INSERT INTO glossary_terms (term, note, created_at_ms) VALUES ('术语', '本地', 1);");
  // The editor's unsaved segments of a.wav travel with the export.
  OJson segments = OJson::array();
  // The indexes are out of order, repeated and have gaps. The import is expected to sort by index,
  // keep the sent order among equals and renumber from 0: 5, 2, 2, 9 become 二甲 0, 二乙 1, 五 2, 九 3.
  // The spaces around "u2a" are trimmed, and the empty uid is replaced by a new one.
  for (auto [idx, text, uid] : std::vector<std::tuple<int, const char*, const char*>>{
           {5, "五", "u5"}, {2, "二甲", " u2a "}, {2, "二乙", ""}, {9, "九", "u9"}}) {
    segments.push_back({{"idx", idx}, {"start_sec", idx}, {"end_sec", idx + 1}, {"text", text}, {"uid", uid}});
  }
  const fs::path zip = export_project("p1", export_args("p1", "f1", segments));

  auto preview = dst.invoke("import_exchange_bundle_preview", OJson::object(), zip.string());
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  // The preview only reports. It returns the path for the later apply call and has no conflicts to
  // list, because this library holds no files yet.
  EXPECT_EQ(preview.value,
            (OJson{{"zipPath", zip.string()}, {"kind", "velto_project_bundle"}, {"conflicts", OJson::array()}}));
  auto applied = dst.invoke("import_exchange_bundle_apply", apply_args(zip));
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  EXPECT_EQ(applied.value["importedCount"], 1);
  EXPECT_EQ(applied.value["failedLabels"], OJson::array());
  EXPECT_FALSE(applied.value.contains("lexiconWarning"));
  const std::string project = applied.value["project"]["id"];
  EXPECT_EQ(applied.value["project"]["name"], "访谈");
  // The project holds one file, as b.wav was not exported, so the query returns a single id that
  // the checks below can use directly.
  const std::string file = dst.sql("SELECT id FROM files WHERE project_id = '" + project + "'");

  EXPECT_EQ(dst.sql("SELECT idx || ':' || text || ':' || uid FROM segments WHERE file_id = '" + file +
                    "' ORDER BY idx"),
            "0:二甲:u2a\n1:二乙:" + dst.sql("SELECT uid FROM segments WHERE text = '二乙'") + "\n2:五:u5\n3:九:u9");
  // The generated uid cannot be known beforehand; its length of 36 is that of a UUID in text form.
  EXPECT_EQ(dst.sql("SELECT length(uid) FROM segments WHERE text = '二乙'"), "36");
  // The source project's history comes along and stays ahead of the entry that the import adds for
  // itself.
  EXPECT_EQ(dst.sql("SELECT kind FROM edit_log WHERE project_id = '" + project + "' ORDER BY id"),
            "save_segments\nimport_project_bundle");
  const OJson detail = OJson::parse(
      dst.sql("SELECT detail FROM edit_log WHERE project_id = '" + project + "' ORDER BY id DESC LIMIT 1"));
  // Comparing the whole list of keys catches an additional key as well as a missing one.
  std::vector<std::string> keys;
  for (auto it = detail.begin(); it != detail.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"at_ms", "bundle_version", "file_count", "op", "source_project_id",
                                            "source_updated_at_ms", "source_zip"}));
  // Only the file name of the bundle is logged, without the folder it was read from.
  EXPECT_EQ(detail["source_zip"], "p.zip");
  EXPECT_EQ(detail["file_count"], 1);

  const std::string stored = dst.sql("SELECT audio_path FROM files WHERE id = '" + file + "'");
  // The stored path is relative to the data folder and built from the new project and file ids,
  // not from those of the source.
  EXPECT_EQ(stored, "projects/" + project + "/" + file + ".mp3");
  EXPECT_EQ(sha256_of(dst.data() / stored), sha256_of(src.data() / "projects/p1/f1.MP3"));
  // The bundle carries no duration: the imported recording's own is stored, as ffprobe reads it.
  const double seconds = std::stod(dst.sql("SELECT duration_sec FROM files WHERE id = '" + file + "'"));
  EXPECT_NEAR(seconds, testing::ffprobe_duration(dst.data() / stored), 0.01);
  // Without this lower bound, two durations of zero would satisfy the comparison above.
  EXPECT_GT(seconds, 0.5);
  EXPECT_EQ(read_file(dst.peaks_dir(project) / (file + "_L0.dat")), "level0");
  // Peaks files are renamed to the new file id, and the id inside the metadata is rewritten to
  // match; the rest of its text stays the same.
  EXPECT_EQ(read_file(dst.peaks_dir(project) / (file + ".meta.json")), R"({"fileId":")" + file + R"(","levels":1})");

  // The local term wins its conflict; the new one comes in.
  EXPECT_EQ(dst.sql("SELECT term || '=' || note FROM glossary_terms ORDER BY id"), "术语=本地\n新词=");
}

// A valid bundle, with one part replaced per case.
OJson crafted_bundle(const std::string& manifest, const std::string& document, std::vector<OJson> extra = {}) {
  // The recording is 2000 letters, not real audio, which these imports accept. It has to stay the
  // first entry, because other tests patch its declared size through index 0.
  std::vector<OJson> entries{{{"name", "audio/x.wav"}, {"text", std::string(2000, 'w')}},
                             {{"name", "manifest.json"}, {"text", manifest}},
                             {{"name", "project.json"}, {"text", document}}};
  for (auto& e : extra) entries.push_back(std::move(e));
  return OJson{{"entries", entries}};
}

// The extra text goes in ahead of the version, so passing a second version field produces a
// duplicate key. The lexicon flag changes only the promise in the manifest; the caller has to add
// the lexicon.json entry.
std::string manifest_text(int version = 2, bool lexicon = false, const std::string& extra = "") {
  return R"({"kind":"velto_project_bundle",)" + extra + R"("version":)" + std::to_string(version) +
         R"(,"exported_at_ms":1,"project":{"original_id":"src","name":"外来","created_at_ms":1,"updated_at_ms":2},)"
         R"("files":[{"original_file_id":"x","name":"x.wav","file_type":"paired","audio_entry":"audio/x.wav"}],)"
         R"("includes_lexicon":)" +
         (lexicon ? "true" : "false") + "}";
}

// The file id "x" matches the one in manifest_text(). The segments carry no uid and all span the
// same second, which is enough for counting them.
std::string document_text(int segments) {
  std::string s = R"({"name":"外来","created_at_ms":1,"updated_at_ms":2,"files":[{"original_file_id":"x",)"
                  R"("name":"x.wav","file_type":"paired","segments":[)";
  for (int i = 0; i < segments; ++i) {
    if (i > 0) s += ",";
    s += R"({"idx":)" + std::to_string(i) + R"(,"start_sec":0,"end_sec":1,"text":"t"})";
  }
  return s + "]}]}";
}

TEST_F(Bundles, CraftedBundlesAreRefusedAndLeaveNothing) {
  const std::string m = manifest_text();
  const std::string d = document_text(1);
  // Each case spoils one thing in a bundle that would otherwise import. The three large sizes add
  // up to 11811160064 bytes, which is 11 GiB, and 100001 segments are one more than allowed. The
  // strings in in_message tie a refusal to its cause, which the code alone would not do for errors
  // such as a parse failure.
  struct Case {
    const char* what;
    OJson bundle;
    const char* code;
    std::vector<std::string> in_message;
  } cases[] = {
      {"parent path", crafted_bundle(m, d, {{{"name", "../x"}, {"text", "x"}}}), "bundle_unsafe_zip_path", {}},
      {"absolute path", crafted_bundle(m, d, {{{"name", "/x"}, {"text", "x"}}}), "bundle_unsafe_zip_path", {}},
      {"dots in a name", crafted_bundle(m, d, {{{"name", "audio/a..b.wav"}, {"text", "x"}}}),
       "bundle_unsafe_zip_path", {}},
      {"11 GiB declared",
       crafted_bundle(m, d,
                      {{{"name", "b1"}, {"text", "x"}, {"size", 4294967294LL}},
                       {{"name", "b2"}, {"text", "x"}, {"size", 4294967294LL}},
                       {{"name", "b3"}, {"text", "x"}, {"size", 3221225476LL}}}),
       "bundle_uncompressed_too_large",
       {"10737418240"}},
      {"inflates past its size",
       OJson{{"entries",
              {{{"name", "audio/x.wav"}, {"text", std::string(5000, 'w')}, {"size", 100}},
               {{"name", "manifest.json"}, {"text", m}},
               {{"name", "project.json"}, {"text", d}}}}},
       "bundle_read_entry",
       {"audio/x.wav"}},
      {"version twice", crafted_bundle(manifest_text(2, false, R"("version":2,)"), d), "bundle_json_parse",
       {"manifest.json", "duplicate field `version`", "line 1 column"}},
      {"version 3", crafted_bundle(manifest_text(3), d), "bundle_unsupported_version", {"版本 3 与当前支持版本 2"}},
      {"100,001 segments", crafted_bundle(m, document_text(100001)), "bundle_too_many_segments", {"100000"}},
      {"lexicon promised", crafted_bundle(manifest_text(2, true), d), "bundle_missing_entry", {"lexicon.json"}},
  };
  int n = 0;
  // All cases run against the same installation, so anything a refused bundle left behind would
  // also fail the cases after it.
  for (auto& c : cases) {
    const fs::path zip = out / ("crafted" + std::to_string(n++) + ".zip");
    craft_zip(zip, c.bundle);
    auto r = dst.invoke("import_exchange_bundle_apply", apply_args(zip));
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(code_of(r), c.code) << c.what << ": " << message_of(r);
    for (const auto& part : c.in_message) EXPECT_NE(message_of(r).find(part), std::string::npos) << message_of(r);
    // The two counts are joined as text, so "00" means no projects and no files.
    EXPECT_EQ(dst.sql("SELECT count(*) FROM projects") + dst.sql("SELECT count(*) FROM files"), "00") << c.what;
    EXPECT_EQ(dst.stored_files(), std::vector<std::string>{}) << c.what;
  }
  // The same bundle with its lexicon imports; peaks of a file with an empty
  // id are restored unchanged.
  std::string with_peaks = manifest_text(2, true);
  const std::string entry = R"("original_file_id":"x","name":"x.wav","file_type":"paired","audio_entry":"audio/x.wav")";
  // The searched text has to match manifest_text() exactly; if it were not found, replace() would
  // throw. With an empty id the peaks files are named just "_L0.dat" and ".meta.json".
  with_peaks.replace(with_peaks.find(entry), entry.size(),
                     R"("original_file_id":"","name":"x.wav","file_type":"paired","audio_entry":"audio/x.wav",)"
                     R"("peaks_dir":"peaks/e")");
  const fs::path good = out / "good.zip";
  craft_zip(good, crafted_bundle(with_peaks, d,
                                 {{{"name", "peaks/e/_L0.dat"}, {"text", "L0"}},
                                  {{"name", "peaks/e/.meta.json"}, {"text", R"({"id":""})"}},
                                  {{"name", "lexicon.json"},
                                   {"text", R"({"kind":"velto_lexicon_bundle","version":1,"exported_at_ms":1,)"
                                            R"("exported_by":{"app":"x"},"glossary_terms":[{"term":"外来词"}]})"}}}));
  auto r = dst.invoke("import_exchange_bundle_apply", apply_args(good));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(dst.sql("SELECT term FROM glossary_terms"), "外来词");
  EXPECT_EQ(dst.sql("SELECT file_type FROM files"), "paired");
  const std::string project = r.value["project"]["id"];
  const std::string file = dst.sql("SELECT id FROM files");
  // The new file id is put in front of the bare suffixes. The metadata stays as it was, because an
  // empty id gives nothing to replace: putting the new id wherever the empty one occurs would
  // garble the text.
  EXPECT_EQ(read_file(dst.peaks_dir(project) / (file + "_L0.dat")), "L0");
  EXPECT_EQ(read_file(dst.peaks_dir(project) / (file + ".meta.json")), R"({"id":""})");
}

TEST_F(Bundles, ExportOverTheSegmentLimitLeavesNoFile) {
  src.add_project("big", "大", 1);
  src.add_recording("big", "fb", "big.wav", "wav", 0);
  // The recursion runs from 0 to 100000 inclusive and yields 100001 rows, one over the limit. The
  // recording was added with no segments of its own, so the inserted ones cannot clash with any.
  src.sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
          "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) SELECT 'fb', 'u' || i, i, i, i + 1, 't' "
          "FROM n");
  auto r = src.invoke("export_project_bundle", export_args("big"), (out / "big.zip").string());
  EXPECT_EQ(code_of(r), "bundle_too_many_segments");
  EXPECT_EQ(message_of(r), "无法导入：语段数量超过上限（>100000）。");
  // The folder is empty, so neither the target nor a temporary file outlives the refusal.
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(Bundles, LibraryBundleSkipsProjectsWithoutAudioAndImportsWhatItCan) {
  src.add_project("pa", "甲", 30);
  src.add_recording("pa", "fa", "甲.wav", "wav");
  src.add_project("pb", "名", 20);
  // This project holds only a text file. With no recording to export it is left out of the bundle
  // and listed under skipped_project_ids with its name and id.
  src.root().add_file("tb", "pb", "text");
  src.add_project("pc", "丙", 10);
  src.add_recording("pc", "fc", "丙.wav", "wav");
  src.add_project("pd", "丁", 5);
  src.add_recording("pd", "fd", "丁.wav", "wav");

  const fs::path zip = out / "全库.zip";
  auto r = src.invoke("export_library_bundle",
                      OJson{{"defaultFilename", "velto-library-bundle.zip"}, {"overrideSegments", OJson::array()}},
                      zip.string());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(zip_names(zip), (std::vector<std::string>{"projects/pa.zip", "projects/pc.zip", "projects/pd.zip",
                                                      "manifest.json", "lexicon.json"}));
  const OJson manifest = OJson::parse(run_tool({"unzip", "-p", zip.string(), "manifest.json"}).out);
  EXPECT_EQ(manifest["skipped_project_ids"], OJson::array({"名（pb）"}));
  EXPECT_EQ(manifest["projects"][1], (OJson{{"original_id", "pc"}, {"name", "丙"}, {"entry", "projects/pc.zip"}}));
  // The three files are the recordings themselves. The nested bundles are built in a staging
  // folder first, which must be gone by now.
  EXPECT_EQ(src.stored_files().size(), 3u) << "no staging left";
  const fs::path nested = out / "pc.zip";
  write_file(nested, run_tool({"unzip", "-p", zip.string(), "projects/pc.zip"}).out);
  // The nested bundle has no lexicon of its own; the library bundle carries one for all projects.
  EXPECT_EQ(zip_names(nested), (std::vector<std::string>{"audio/fc.wav", "manifest.json", "project.json"}));

  // A copy whose second nested bundle is corrupt (its CRC does not match).
  const fs::path copy = out / "copy.zip";
  // The "from" key takes an entry's content out of the first bundle, so the copy differs only in
  // the false CRC of the second project.
  craft_zip(copy, OJson{{"entries",
                         {{{"name", "projects/pa.zip"}, {"from", {zip.string(), "projects/pa.zip"}}},
                          {{"name", "projects/pc.zip"}, {"from", {zip.string(), "projects/pc.zip"}}, {"crc", 1}},
                          {{"name", "projects/pd.zip"}, {"from", {zip.string(), "projects/pd.zip"}}},
                          {{"name", "manifest.json"}, {"from", {zip.string(), "manifest.json"}}},
                          {{"name", "lexicon.json"}, {"from", {zip.string(), "lexicon.json"}}}}}});
  auto applied = dst.invoke("import_exchange_bundle_apply", apply_args(copy));
  // One unreadable project does not fail the whole call. The reply is a success that counts the
  // failure and names it, so a caller has to look at failedCount too.
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  EXPECT_EQ(applied.value["importedCount"], 2);
  EXPECT_EQ(applied.value["failedCount"], 1);
  ASSERT_EQ(applied.value["failedLabels"].size(), 1u);
  // rfind() with position 0 can match only at the start, so this tests for a prefix. What follows
  // the prefix is the reader's own wording, which is left open.
  EXPECT_EQ(applied.value["failedLabels"][0].get<std::string>().rfind("丙（读取项目包文件失败 projects/pc.zip: ", 0), 0u)
      << applied.value["failedLabels"];
  // Two projects were imported, and the reply names the last of them.
  EXPECT_EQ(applied.value["project"]["name"], "丁");
  EXPECT_EQ(dst.sql("SELECT name FROM files ORDER BY name"), "丁.wav\n甲.wav");
  EXPECT_EQ(dst.stored_files().size(), 2u) << "only the two recordings, no staging";
}

TEST_F(Bundles, ClashesAreResolvedByRenameOrOverwriteAndOverwriteIsUndoneWithTheImport) {
  make_interview();
  // The null arguments select the default export. Only a.wav is in the bundle, so a single
  // conflict is to be expected later.
  const fs::path zip = export_project("p1", nullptr);
  // The library already holds a.wav in another project, with its peaks.
  dst.add_project("old", "旧项目", 1);
  // Names have to be unique across the whole library: a file of the same name in a different
  // project already counts as a conflict.
  const fs::path old_audio = dst.add_recording("old", "fo", "a.wav", "wav");
  write_file(dst.peaks_dir("old") / "fo_L0.dat", "old-level");
  write_file(dst.peaks_dir("old") / "fo.meta.json", "{}");
  // The hash is taken before any import, so the later checks can tell an untouched or restored
  // recording from a replaced one.
  const std::string old_sha = sha256_of(old_audio);

  auto preview = dst.invoke("import_exchange_bundle_preview", OJson::object(), zip.string());
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  // The existing ids say what an overwrite would delete, and sourceKey says which incoming project
  // the conflict belongs to.
  EXPECT_EQ(preview.value["conflicts"],
            OJson::array({OJson{{"id", "c0"},
                                {"incomingName", "a.wav"},
                                {"suggestedName", "a (2).wav"},
                                {"existingFileId", "fo"},
                                {"existingProjectId", "old"},
                                {"existingProjectName", "旧项目"},
                                {"sourceProjectLabel", "访谈"},
                                {"sourceKey", "p1"}}}));

  // Called after refusals to check the rows, the segments, the recording's bytes, the peaks and
  // that no second project was created.
  const auto old_is_intact = [&] {
    EXPECT_EQ(dst.sql("SELECT project_id || ':' || name FROM files"), "old:a.wav");
    EXPECT_EQ(dst.sql("SELECT count(*) FROM segments WHERE file_id = 'fo'"), "2");
    EXPECT_EQ(sha256_of(old_audio), old_sha);
    EXPECT_EQ(read_file(dst.peaks_dir("old") / "fo_L0.dat"), "old-level");
    EXPECT_TRUE(fs::exists(dst.peaks_dir("old") / "fo.meta.json"));
    EXPECT_EQ(dst.sql("SELECT count(*) FROM projects"), "1");
  };
  auto unanswered = dst.invoke("import_exchange_bundle_apply", apply_args(zip));
  EXPECT_EQ(message_of(unanswered), "导入项目包失败: 尚有文件名冲突未选择处理方式（共 1 项），请先完成确认。");
  // The one-step command has no way to take answers, so any conflict ends it and its message
  // points to the flow with a preview.
  auto one_step = dst.invoke("import_project_bundle", OJson::object(), zip.string());
  EXPECT_EQ(message_of(one_step),
            "导入项目包失败: 检测到 1 个文件名冲突，请使用冲突确认流程（取消 / 覆盖 / 重命名）。");
  // A rename to the name that caused the conflict solves nothing, so the chosen name is checked
  // again when the bundle is applied.
  auto taken = dst.invoke("import_exchange_bundle_apply",
                          apply_args(zip, OJson::array({{{"id", "c0"}, {"action", "rename"}, {"renameTo", "a.wav"}}})));
  EXPECT_EQ(message_of(taken), "导入项目包失败: 文件名「a.wav」仍被占用，请另选名称或覆盖该文件。");
  old_is_intact();

  // The import fails after it deleted the old file: everything comes back.
  const OJson overwrite = OJson::array({{{"id", "c0"}, {"action", "overwrite"}, {"renameTo", nullptr}}});
  // The trigger lets the import run until it logs itself, which comes after the old file was
  // removed. That makes this a test of undoing finished work, both in the database and on disk,
  // and not of an early refusal.
  dst.sql("CREATE TRIGGER refuse_import BEFORE INSERT ON edit_log WHEN NEW.kind = 'import_project_bundle' "
          "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END;");
  auto refused = dst.invoke("import_exchange_bundle_apply", apply_args(zip, overwrite));
  EXPECT_EQ(code_of(refused), "db");
  EXPECT_NE(message_of(refused).find("refused by trigger"), std::string::npos);
  old_is_intact();
  // The old recording and its two peaks files; copies made by the failed import would raise the
  // number.
  EXPECT_EQ(dst.stored_files().size(), 3u);
  dst.sql("DROP TRIGGER refuse_import");

  auto replaced = dst.invoke("import_exchange_bundle_apply", apply_args(zip, overwrite));
  ASSERT_TRUE(replaced.ok) << replaced.value.dump();
  const std::string project = replaced.value["project"]["id"];
  // SQLite yields 1 for a true comparison, so "1a.wav" means that the only file left is a.wav and
  // that it belongs to the new project.
  EXPECT_EQ(dst.sql("SELECT (project_id = '" + project + "') || name FROM files"), "1a.wav");
  EXPECT_EQ(dst.sql("SELECT count(*) FROM segments WHERE file_id = 'fo'"), "0");
  EXPECT_FALSE(fs::exists(old_audio));
  EXPECT_FALSE(fs::exists(dst.peaks_dir("old") / "fo_L0.dat"));
  EXPECT_FALSE(fs::exists(dst.peaks_dir("old") / "fo.meta.json"));
  EXPECT_EQ(dst.stored_files().size(), 3u) << "the new recording and its two peaks files";

  // Renamed on a second import: the suggestion is used when no name is given.
  auto renamed = dst.invoke("import_exchange_bundle_apply",
                            apply_args(zip, OJson::array({{{"id", "c0"}, {"action", "rename"}}})));
  ASSERT_TRUE(renamed.ok) << renamed.value.dump();
  EXPECT_EQ(dst.sql("SELECT name FROM files ORDER BY name"), "a (2).wav\na.wav");
}

// The lexicon merge belongs to the same unit as the overwrite: a lexicon
// that cannot be applied (two terms equal under case) must not cost the
// user the file the import was about to replace.
TEST_F(Bundles, OverwriteIsUndoneWhenTheLexiconCannotBeMerged) {
  // The existing file is named x.wav because that is the name crafted_bundle() brings in, which
  // makes the overwrite necessary.
  dst.add_project("old", "旧项目", 1);
  const fs::path old_audio = dst.add_recording("old", "fo", "x.wav", "wav");
  const std::string old_sha = sha256_of(old_audio);
  const fs::path zip = out / "lex.zip";
  craft_zip(zip, crafted_bundle(manifest_text(2, true), document_text(1),
                                {{{"name", "lexicon.json"},
                                  {"text", R"({"kind":"velto_lexicon_bundle","version":1,"exported_at_ms":1,)"
                                           R"("exported_by":{"app":"x"},"glossary_terms":[{"term":"Apple"},)"
                                           R"({"term":"apple"}]})"}}}));
  auto refused = dst.invoke(
      "import_exchange_bundle_apply",
      apply_args(zip, OJson::array({{{"id", "c0"}, {"action", "overwrite"}, {"renameTo", nullptr}}})));
  EXPECT_FALSE(refused.ok) << refused.value.dump();
  EXPECT_EQ(dst.sql("SELECT project_id || ':' || name FROM files"), "old:x.wav");
  EXPECT_EQ(dst.sql("SELECT count(*) FROM segments WHERE file_id = 'fo'"), "2");
  // The counts are joined as text: "1" for the old project and "0" for the terms, so not even the
  // first of the two terms was kept.
  EXPECT_EQ(dst.sql("SELECT count(*) FROM projects") + dst.sql("SELECT count(*) FROM glossary_terms"), "10");
  ASSERT_TRUE(fs::exists(old_audio));
  EXPECT_EQ(sha256_of(old_audio), old_sha);
  EXPECT_EQ(dst.stored_files(), std::vector<std::string>{"projects/old/fo.wav"});
}

// One entry named by many files is written once per file: the cap on what a
// bundle may make the import write counts every use.
TEST_F(Bundles, AnEntryUsedByManyFilesCountsOncePerUse) {
  std::string files;
  for (const char* id : {"x", "y", "z"}) {
    if (!files.empty()) files += ",";
    files += R"({"original_file_id":")" + std::string(id) + R"(","name":")" + id +
             R"(.wav","file_type":"paired","audio_entry":"audio/x.wav"})";
  }
  const std::string manifest =
      R"({"kind":"velto_project_bundle","version":2,"exported_at_ms":1,"project":{"original_id":"src","name":"s",)"
      R"("created_at_ms":1,"updated_at_ms":2},"files":[)" +
      files + "]}";
  const fs::path zip = out / "reused.zip";
  // The document describes only file "x" and has no segments. What matters here is the manifest,
  // in which all three files name the same audio entry.
  auto bundle = crafted_bundle(manifest, document_text(0));
  // The entry alone declares 4294967294 bytes, so the scan on opening lets the bundle through.
  // Three uses make 12884901882 bytes against the limit of 10737418240, so the refusal has to come
  // from counting the uses.
  bundle["entries"][0]["size"] = 4294967294LL;  // under the cap once, far over it three times
  craft_zip(zip, bundle);
  auto r = dst.invoke("import_exchange_bundle_apply", apply_args(zip));
  EXPECT_EQ(code_of(r), "bundle_uncompressed_too_large") << message_of(r);
  EXPECT_EQ(dst.sql("SELECT count(*) FROM projects"), "0");
  EXPECT_EQ(dst.stored_files(), std::vector<std::string>{});
}

// A version-2 project bundle whose files (name, audio entry) name entries
// holding the bytes of the given recordings.
void recordings_bundle(const std::string& id, const std::vector<std::pair<std::string, std::string>>& files,
                       const std::map<std::string, fs::path>& recordings, const fs::path& zip) {
  // m collects the files for the manifest and d those for the document. The name also serves as
  // the file's id, which links the two lists. One recording can be named by many files and is
  // still stored only once.
  std::string m, d;
  for (const auto& [name, entry] : files) {
    if (!m.empty()) m += ",", d += ",";
    m += R"({"original_file_id":")" + name + R"(","name":")" + name + R"(","file_type":"paired","audio_entry":")" +
         entry + R"("})";
    d += R"({"original_file_id":")" + name + R"(","name":")" + name + R"(","file_type":"paired","segments":[]})";
  }
  std::vector<OJson> zip_entries{
      {{"name", "manifest.json"},
       {"text", R"({"kind":"velto_project_bundle","version":2,"exported_at_ms":1,"project":{"original_id":")" + id +
                    R"(","name":")" + id + R"(","created_at_ms":1,"updated_at_ms":2},"files":[)" + m + "]}"}},
      {{"name", "project.json"},
       {"text", R"({"name":")" + id + R"(","created_at_ms":1,"updated_at_ms":2,"files":[)" + d + "]}"}}};
  // The "file" key makes an entry out of the bytes of a file on disk, which text in JSON could not
  // carry.
  for (const auto& [entry, file] : recordings) zip_entries.push_back({{"name", entry}, {"file", file.string()}});
  craft_zip(zip, OJson{{"entries", zip_entries}});
}

// An ffprobe that notes each start in `calls` and prints `answer`.
std::pair<std::string, std::string> counting_ffprobe(const TempDir& scratch, const std::string& answer) {
  const fs::path fake = scratch.path() / "ffprobe";
  testing::write_script(fake, "echo \"$@\" >> '" + (scratch.path() / "calls").string() + "'\necho '" + answer + "'");
  return {"VELTO_FFPROBE", fake.string()};
}

// When the script never ran there is no "calls" file. Opening it then fails, the loop does not
// run, and the result is 0 as it should be.
std::size_t ffprobe_starts(const TempDir& scratch) {
  std::ifstream in(scratch.path() / "calls");
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST_F(Bundles, EachDistinctRecordingIsProbedOnceInProcessAndCopiesReuseTheAnswer) {
  // Two projects in one library bundle: three files of the first and one of
  // the second share one recording's bytes (under two entry names), a fifth
  // file has its own. No ffprobe runs: the containers state their durations.
  const fs::path two = out / "two.wav";
  const fs::path one = out / "one.wav";
  testing::make_recording(two, 2.5);
  testing::make_recording(one, 1.5);
  // Three files name one entry, and the second project stores the same bytes under another entry
  // name. Sharing an answer therefore has to work across entry names and across projects.
  recordings_bundle("pa", {{"a1", "audio/two.wav"}, {"a2", "audio/two.wav"}, {"a3", "audio/two.wav"}, {"a4", "audio/one.wav"}},
                    {{"audio/two.wav", two}, {"audio/one.wav", one}}, out / "pa.zip");
  recordings_bundle("pb", {{"b1", "audio/again.wav"}}, {{"audio/again.wav", two}}, out / "pb.zip");
  const fs::path lib = out / "lib.zip";
  craft_zip(lib, OJson{{"entries",
                        {{{"name", "projects/pa.zip"}, {"file", (out / "pa.zip").string()}},
                         {{"name", "projects/pb.zip"}, {"file", (out / "pb.zip").string()}},
                         {{"name", "manifest.json"},
                          {"text", R"({"kind":"velto_library_bundle","version":1,"exported_at_ms":1,"projects":[)"
                                   R"({"original_id":"pa","name":"pa","entry":"projects/pa.zip"},)"
                                   R"({"original_id":"pb","name":"pb","entry":"projects/pb.zip"}]})"}}}}});
  TempDir scratch;
  // The fake ffprobe would answer 9, a duration that neither recording has, so its use would also
  // show in the stored values.
  auto r = dst.invoke("import_exchange_bundle_apply", apply_args(lib), std::nullopt, {counting_ffprobe(scratch, "9")});
  ASSERT_TRUE(r.ok) << r.value.dump() << r.err;
  EXPECT_EQ(dst.sql("SELECT name, duration_sec FROM files ORDER BY name"),
            "a1|2.5\na2|2.5\na3|2.5\na4|1.5\nb1|2.5");
  // The durations alone do not show how they were found; the count of 0 does.
  EXPECT_EQ(ffprobe_starts(scratch), 0u);
}

TEST_F(Bundles, RecordingsWithTheSameCrcAndSizeEachKeepTheirOwnDuration) {
  // 2 s at 16 kHz and 4 s at 8 kHz: the same number of bytes, and the last
  // sample pair of the second changed so that its CRC-32 is the first's.
  const fs::path short_wav = out / "short.wav";
  const fs::path long_wav = out / "long.wav";
  // 2 s at 16000 samples per second and 4 s at 8000 both give 32000 samples, so the data has the
  // same length while the durations differ. The bitexact flag and the dropped metadata keep
  // varying tags out of the headers.
  for (const auto& [path, rate, seconds] : {std::tuple{short_wav, "16000", "2"}, std::tuple{long_wav, "8000", "4"}}) {
    auto made = run_tool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          std::string("sine=frequency=440:sample_rate=") + rate + ":duration=" + seconds, "-ac", "1",
                          "-fflags", "+bitexact", "-map_metadata", "-1", path.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  auto twins = run_tool({"/usr/bin/python3", std::string(VELTO_TEST_SOURCE_DIR) + "/tests/bundles/crc_twins.py",
                         short_wav.string(), long_wav.string()});
  ASSERT_EQ(twins.exit_code, 0) << twins.err;
  // Makes sure that the script did not simply turn both files into the same one, which would make
  // the test meaningless.
  ASSERT_NE(sha256_of(short_wav), sha256_of(long_wav));

  // Both orders are tried, since an answer remembered by CRC and size alone would give the first
  // file's duration to the second, whichever comes first.
  for (const bool short_first : {true, false}) {
    SCOPED_TRACE(short_first);
    // The prefix keeps the second round's names apart from the first's. Both go into the same
    // library, where equal names would be conflicts.
    const std::string id = short_first ? "ab" : "ba";
    std::vector<std::pair<std::string, std::string>> files{{id + "-short", "audio/short.wav"},
                                                           {id + "-long", "audio/long.wav"}};
    if (!short_first) std::swap(files[0], files[1]);
    const fs::path zip = out / (id + ".zip");
    recordings_bundle(id, files, {{"audio/short.wav", short_wav}, {"audio/long.wav", long_wav}}, zip);
    // The two entries as the bundle declares them: one CRC-32, one size.
    auto same = run_tool({"/usr/bin/python3", "-c",
                          "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                          "a, b = z.getinfo('audio/short.wav'), z.getinfo('audio/long.wav'); "
                          "sys.exit((a.CRC, a.file_size) != (b.CRC, b.file_size))",
                          zip.string()});
    // The script exits with the result of a "not equal" comparison, so 0 means that CRC and size
    // are the same for both entries.
    ASSERT_EQ(same.exit_code, 0) << same.err;
    auto r = dst.invoke("import_exchange_bundle_apply", apply_args(zip));
    ASSERT_TRUE(r.ok) << r.value.dump() << r.err;
    // Sorting by name puts "long" before "short" in both rounds, so the expected text does not
    // depend on the order of import.
    EXPECT_EQ(dst.sql("SELECT name, duration_sec FROM files WHERE name LIKE '" + id + "-%' ORDER BY name"),
              id + "-long|4.0\n" + id + "-short|2.0");
  }
}

TEST_F(Bundles, ARecordingWhoseContainerStatesNoDurationIsProbedOnceForAllItsCopies) {
  // Matroska written to a pipe carries no duration; 30 files share its bytes
  // under two entry names. However ffprobe answers, it starts once.
  const fs::path piped = out / "piped.mka";
  // A pipe cannot be rewound, so ffmpeg has no chance to go back and fill in the duration once it
  // is known.
  auto made = run_tool({"sh", "-c",
                        "ffmpeg -loglevel error -f lavfi -i sine=sample_rate=8000:duration=1 -f matroska - > '" +
                            piped.string() + "'"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::vector<std::pair<std::string, std::string>> files;
  // The files c00 to c29 alternate between the two entries, 15 each, so copies are met both under
  // the same entry name and under the other one.
  for (int i = 0; i < 30; ++i) {
    files.emplace_back(fmt::format("c{:02d}", i), i % 2 == 0 ? "audio/x.mka" : "audio/y.mka");
  }
  recordings_bundle("copies", files, {{"audio/x.mka", piped}, {"audio/y.mka", piped}}, out / "copies.zip");
  // The answer "N/A" gives no duration. It has to be remembered like a real one, or every further
  // copy would start ffprobe again.
  for (const auto& [answer, stored] : {std::pair{"N/A", "30|0"}, std::pair{"3.5", "30|30"}}) {
    SCOPED_TRACE(answer);
    // A new installation for each answer, because the same 30 names would clash with those of the
    // round before; the new scratch folder starts the count at zero.
    Installation fresh;
    TempDir scratch;
    auto r = fresh.invoke("import_exchange_bundle_apply", apply_args(out / "copies.zip"), std::nullopt,
                          {counting_ffprobe(scratch, answer)});
    ASSERT_TRUE(r.ok) << r.value.dump() << r.err;
    EXPECT_EQ(fresh.sql("SELECT count(*), count(*) FILTER (WHERE duration_sec = 3.5) FROM files"), stored);
    EXPECT_EQ(ffprobe_starts(scratch), 1u);
  }
}

TEST_F(Bundles, RepeatedIncomingNamesAreNumberedFromTheirStem) {
  dst.add_project("lib", "库", 1);
  dst.root().add_file("la", "lib", "text");
  // A conflict needs only the name in the database, so a text entry is renamed to a.wav and no
  // recording has to be made.
  dst.sql("UPDATE files SET name = 'a.wav' WHERE id = 'la'");
  std::string files;
  for (const char* id : {"x", "y", "z"}) {
    if (!files.empty()) files += ",";
    files += R"({"original_file_id":")" + std::string(id) + R"(","name":"a.wav","file_type":"paired",)"
             R"("audio_entry":"audio/x.wav"})";
  }
  const std::string manifest =
      R"({"kind":"velto_project_bundle","version":2,"exported_at_ms":1,"project":{"original_id":"src","name":"  ",)"
      R"("created_at_ms":1,"updated_at_ms":2},"files":[)" +
      files + "]}";
  const fs::path zip = out / "three.zip";
  craft_zip(zip, crafted_bundle(manifest, document_text(0)));
  auto preview = dst.invoke("import_exchange_bundle_preview", OJson::object(), zip.string());
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  // Suggestions avoid the library's names and also those already suggested for this bundle. The
  // number is put behind the stem "a", so the second is "a (3).wav" and not "a (2) (2).wav".
  std::vector<std::string> suggested;
  for (const auto& c : preview.value["conflicts"]) {
    suggested.push_back(c["suggestedName"]);
    EXPECT_EQ(c["sourceProjectLabel"], "src");  // a blank name is labelled by the id
  }
  EXPECT_EQ(suggested, (std::vector<std::string>{"a (2).wav", "a (3).wav", "a (4).wav"}));

  // Closing the dialog is no error: the call succeeds with null, and a caller has to tell that
  // apart from an import.
  auto cancelled = dst.invoke("import_project_bundle", OJson::object(), "cancel");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
}

TEST_F(Bundles, ForeignLibraryBundleResolutionsApplyUnderTheLibraryKey) {
  // A library bundle from elsewhere: its entry's id differs from the id in
  // the nested bundle's own manifest.
  const std::string nested_manifest =
      R"({"kind":"velto_project_bundle","version":2,"exported_at_ms":1,"project":{"original_id":"inner",)"
      R"("name":"内","created_at_ms":1,"updated_at_ms":2},"files":[{"original_file_id":"x","name":"a.wav",)"
      R"("file_type":"paired","audio_entry":"audio/x.wav"}]})";
  // The library lists this project as "outer", while the nested manifest calls it "inner".
  const fs::path nested = out / "nested.zip";
  craft_zip(nested, crafted_bundle(nested_manifest, document_text(1)));
  const fs::path zip = out / "foreign.zip";
  // The nested bundle goes in whole.
  craft_zip(zip, OJson{{"entries",
                        {{{"name", "projects/outer.zip"}, {"file", nested.string()}},
                         {{"name", "manifest.json"},
                          {"text", R"({"kind":"velto_library_bundle","version":1,"exported_at_ms":1,"projects":[)"
                                   R"({"original_id":"outer","name":"外","entry":"projects/outer.zip"}]})"}}}}});
  dst.add_project("lib", "库", 1);
  dst.root().add_file("la", "lib", "text");
  dst.sql("UPDATE files SET name = 'a.wav' WHERE id = 'la'");

  auto preview = dst.invoke("import_exchange_bundle_preview", OJson::object(), zip.string());
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  ASSERT_EQ(preview.value["conflicts"].size(), 1u);
  // Conflicts carry the id and the name from the library's list. The answer is found again under
  // that key while the nested bundle is applied; looking it up under "inner" would leave the
  // conflict unanswered.
  EXPECT_EQ(preview.value["conflicts"][0]["sourceKey"], "outer");
  EXPECT_EQ(preview.value["conflicts"][0]["sourceProjectLabel"], "外");
  auto applied = dst.invoke(
      "import_exchange_bundle_apply",
      apply_args(zip, OJson::array({{{"id", "c0"}, {"action", "rename"}, {"renameTo", "b.wav"}}})));
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  EXPECT_EQ(applied.value["failedCount"], 0);
  // Both names are there, so the rename reached the nested import and the existing file was not
  // touched.
  EXPECT_EQ(dst.sql("SELECT name FROM files ORDER BY name"), "a.wav\nb.wav");
  EXPECT_FALSE(applied.value.contains("lexiconWarning"));
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

// kill -9 anywhere in an overwriting import, then a restart: the library
// shows the old recording or the new one, never a missing one, and no
// partial project folder or set-aside file is left behind.
// Killed while it wrote its note of files to remove: the restart settles
// the import and drops the note's temporary copy with it.
TEST_F(Bundles, ARestartClearsTheNoteAKilledImportWasWriting) {
  Installation lib;
  // A first run sets up the library before the leftovers are planted, so the second run is a plain
  // restart.
  ASSERT_TRUE(lib.invoke("project_list", OJson::object()).ok);
  const fs::path journal = lib.data() / "import-journal";
  fs::create_directories(journal);
  // The lock file exists but no process holds it, which is how a killed import looks to the next
  // start.
  write_file(journal / "p1.lock", "");
  // The JSON breaks off in the middle of an object, so the restart has to clear it away without
  // being able to read it as a list of files.
  write_file(journal / ".p1.removals.json.0f0e6a1c-2b1d-4c55-9a55-5d9b0c6f4a11.tmp", R"([{"file_id":"f","path")");
  // No row in the database belongs to p1, so its folder can only be the remains of an import that
  // was never completed.
  write_file(lib.data() / "projects" / "p1" / "partial.wav", "RIFF");
  ASSERT_TRUE(lib.invoke("project_list", OJson::object()).ok);
  EXPECT_TRUE(fs::is_empty(journal));
  EXPECT_FALSE(fs::exists(lib.data() / "projects" / "p1"));
}

TEST_F(Bundles, AKilledOverwritingImportNeverHidesTheRecording) {
  src.add_project("p1", "访谈", 5);
  const fs::path big = src.add_recording("p1", "f1", "a.wav", "wav", 2, 1);
  // Incompressible, so the copy into the library takes a while.
  ASSERT_EQ(run_tool({"dd", "if=/dev/urandom", "of=" + big.string(), "bs=1M", "count=96", "status=none"}).exit_code, 0);
  const fs::path zip = export_project("p1", nullptr);
  const OJson overwrite = apply_args(zip, OJson::array({{{"id", "c0"}, {"action", "overwrite"}, {"renameTo", nullptr}}}));

  // Starts the program directly because invoke() waits for the reply, whereas here the running
  // process is needed to send it a signal. The empty display variables keep it from reaching a
  // desktop session.
  const auto start_import = [&](const Installation& lib) {
    core::ProcessOptions o;
    o.argv = {velto_binary(), "invoke", "import_exchange_bundle_apply", overwrite.dump()};
    o.env = {{"XDG_DATA_HOME", lib.root().xdg().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    auto child = core::ChildProcess::start(o);
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
  };
  const auto with_old_file = [](Installation& lib) {
    lib.add_project("old", "旧项目", 1);
    lib.add_recording("old", "fo", "a.wav", "wav");
    write_file(lib.peaks_dir("old") / "fo_L0.dat", "old-level");
  };

  // How long a whole import takes here, to spread the kills over it.
  auto timed = std::make_unique<Installation>();
  with_old_file(*timed);
  const auto t0 = std::chrono::steady_clock::now();
  auto whole = start_import(*timed);
  ASSERT_EQ(whole.wait(), 0);
  const auto span = std::chrono::steady_clock::now() - t0;

  constexpr int kKills = 8;
  int saw_old = 0, saw_new = 0;
  for (int k = 1; k <= kKills; ++k) {
    Installation lib;
    with_old_file(lib);
    auto run = start_import(lib);
    // The kills are spread evenly over the measured time at k/9 of it: for an import of 900 ms
    // that would be after 100, 200 and so on up to 800 ms.
    run.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(span * k / (kKills + 1)),
                 std::chrono::milliseconds(5));
    // SIGKILL cannot be caught, so no destructor or handler of the import gets to tidy up.
    // Everything checked below is the work of the restart.
    run.signal(SIGKILL);
    // Waits until the process is really gone; otherwise the restart could still find it running
    // and holding its files.
    run.wait();
    // The restart settles what the killed import left.
    ASSERT_TRUE(lib.invoke("project_list", OJson::object()).ok);

    // The row must exist and its path must lead to a file. A row without a file, or no row at all,
    // is the loss this test guards against.
    const std::string stored = lib.sql("SELECT audio_path FROM files WHERE name = 'a.wav'");
    ASSERT_FALSE(stored.empty()) << "kill " << k;
    EXPECT_TRUE(fs::is_regular_file(lib.data() / stored)) << "kill " << k << ": " << stored;
    (stored.starts_with("projects/old/") ? saw_old : saw_new)++;
    const std::string projects = lib.sql("SELECT id FROM projects ORDER BY id");
    // Every project folder has to belong to a project in the database, so a half-filled folder of
    // an import that did not complete counts as an error.
    for (const auto& e : fs::directory_iterator(lib.data() / "projects")) {
      EXPECT_NE(projects.find(e.path().filename().string()), std::string::npos)
          << "kill " << k << ": orphan folder " << e.path();
    }
    for (const auto& f : lib.stored_files()) {
      EXPECT_EQ(f.find(".replaced-"), std::string::npos) << f;
      // While the old recording is still the valid one, its files under projects/old belong there;
      // only after a completed overwrite must they be gone.
      if (stored.starts_with("projects/old/")) continue;
      EXPECT_FALSE(f.starts_with("projects/old/")) << "kill " << k << ": the replaced file stays: " << f;
    }
    // The journal folder may be missing or empty, as a kill can come before the import creates it.
    EXPECT_FALSE(fs::exists(lib.data() / "import-journal") && !fs::is_empty(lib.data() / "import-journal"));
    EXPECT_TRUE(!fs::exists(lib.data() / "tmp") || fs::is_empty(lib.data() / "tmp")) << "kill " << k;
  }
  // At least one kill has to come before the import took effect, or the undoing would not have
  // been tested. No such demand is made for the new recording, since where the later kills fall
  // depends on the machine.
  EXPECT_GT(saw_old, 0);
  EXPECT_EQ(saw_old + saw_new, kKills);
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

// A library bundle that lists one nested bundle many times: each use counts
// against the 10 GiB cap with what the nested bundle declares, so a small
// file cannot write many times its declared content.
TEST_F(Bundles, EveryUseOfANestedBundleCountsAgainstTheCap) {
  // Stores the nested bundle once and lists it as often as asked, under the ids p0, p1 and so on,
  // so the file stays small however many uses it claims.
  const auto library = [&](const std::string& name, const fs::path& nested, int uses) {
    std::string projects;
    for (int i = 0; i < uses; ++i) {
      if (i > 0) projects += ",";
      projects += R"({"original_id":"p)" + std::to_string(i) + R"(","name":"第)" + std::to_string(i) +
                  R"(","entry":"projects/one.zip"})";
    }
    const fs::path zip = out / name;
    craft_zip(zip, OJson{{"entries",
                          {{{"name", "projects/one.zip"}, {"file", nested.string()}},
                           {{"name", "manifest.json"},
                            {"text", R"({"kind":"velto_library_bundle","version":1,"exported_at_ms":1,"projects":[)" +
                                         projects + "]}"}}}}});
    return zip;
  };
  const fs::path nested = out / "nested.zip";
  craft_zip(nested, crafted_bundle(manifest_text(), document_text(1)));
  // The recording claims 700 MiB: 16 uses would write 11.2 GiB.
  const fs::path claims = out / "claims.zip";
  OJson big = crafted_bundle(manifest_text(), document_text(1));
  // 700 MiB are 734003200 bytes. 14 uses make 10276044800 and stay below the cap of 10737418240,
  // while the 15th brings 11010048000, so 16 are refused. The claim sits inside the nested bundle
  // and does not show in the outer archive's own sizes.
  big["entries"][0]["size"] = 700u << 20;
  craft_zip(claims, big);

  // Every use brings the same file name: each clash is renamed.
  const auto renaming_all = [&](const fs::path& zip) {
    // The ids are taken from the preview because their number depends on how often the bundle is
    // listed. Without a renameTo each file gets its suggested name.
    auto preview = dst.invoke("import_exchange_bundle_preview", OJson::object(), zip.string());
    OJson resolutions = OJson::array();
    for (const auto& c : preview.value["conflicts"]) resolutions.push_back({{"id", c["id"]}, {"action", "rename"}});
    return apply_args(zip, resolutions);
  };
  auto refused = dst.invoke("import_exchange_bundle_apply", renaming_all(library("sixteen.zip", claims, 16)));
  EXPECT_EQ(code_of(refused), "bundle_uncompressed_too_large") << refused.value.dump();
  // Not even the first uses, which would have fitted under the cap, are kept.
  EXPECT_EQ(dst.sql("SELECT count(*) FROM projects"), "0");
  EXPECT_TRUE(dst.stored_files().empty());

  // Within the cap every use is imported as its own project.
  auto twice = dst.invoke("import_exchange_bundle_apply", renaming_all(library("twice.zip", nested, 2)));
  ASSERT_TRUE(twice.ok) << twice.value.dump();
  EXPECT_EQ(twice.value["importedCount"], 2);
  // The library was still empty after the refusal, so these counts are those of the second bundle
  // alone: two projects with one recording each, though both came from the same nested entry.
  EXPECT_EQ(dst.sql("SELECT count(*) FROM projects"), "2");
  EXPECT_EQ(dst.stored_files().size(), 2u);
}

}  // namespace
}  // namespace velto::test
