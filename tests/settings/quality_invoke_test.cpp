// Quality evaluation through the real executable: a fixture source tree with
// a python3 stand-in for the evaluation script, a /health stand-in on the
// companion's port (the tests hold its lock), report files compared byte for
// byte and against Python's own JSON writer.
#include "core/json.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

constexpr const char* kStubScript = R"PY(
import argparse, json, os, sys
p = argparse.ArgumentParser()
for name in ("--output", "--asr-base", "--hotwords-mode", "--filter-id"):
    p.add_argument(name)
a = p.parse_args()
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
calls = os.path.join(root, "calls.jsonl")
with open(calls, "a") as f:
    f.write(json.dumps({"argv": sys.argv[1:], "cwd": os.getcwd()}) + "\n")
n = sum(1 for _ in open(calls))
mode = open(os.path.join(root, "mode.txt")).read().strip()
if mode in ("report", "exit1", "own_exit"):
    report = {"schema_version": "1", "manifest": "eval/manifest.json", "asr_base": a.asr_base,
              "hotwords_mode": a.hotwords_mode, "filter_id": a.filter_id,
              "items": [{"id": "run%d" % n, "cer_chars": 0.25, "error": " " if n == 4 else ""}]}
    if mode == "own_exit":
        report["exit_code"] = 7
    with open(a.output, "w") as f:
        json.dump(report, f)
    sys.exit(0 if mode == "report" else 1)
print("out" * 300)
print("  problem  ", file=sys.stderr)
sys.exit(3)
)PY";

// GET /health answered 200 on 127.0.0.1:8741 while it lives.
class HealthStub {
 public:
  HealthStub() {
    server_.Get("/health", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"service":"velto-asr","ready":true})", "application/json");
    });
    // Keeps an idle client connection from occupying a server thread for longer than a second.
    server_.set_keep_alive_timeout(1);
    // The previous test's stub may leave connections in TIME_WAIT on the
    // port; SO_REUSEADDR (not cpp-httplib's default SO_REUSEPORT) rebinds.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Binding here and not in the thread lets a taken port throw in the test itself, before there
    // is a thread to join, and the port is already held when the constructor returns.
    if (!server_.bind_to_port("127.0.0.1", 8741)) throw std::runtime_error("port 8741 is taken");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() makes listen_after_bind return; without it join() would wait forever. The join is
  // needed because destroying a std::thread that is still joinable ends the process.
  ~HealthStub() {
    server_.stop();
    thread_.join();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
};

// Each call() starts the executable afresh, so whatever one command leaves for the next lives in
// these directories: reports under xdg, the script with its mode and call log under repo, and the
// files to import under files.
class QualityInvoke : public ::testing::Test {
 protected:
  test::TempDir xdg;
  test::TempDir repo;
  test::TempDir files;

  void SetUp() override {
    write_file(repo / "services/asr/pyproject.toml", "[project]\nname = \"asr\"\n");
    write_file(repo / "scripts/eval-run.py", kStubScript);
    mode("report");
  }
  // The script reads the word at each start, so a change takes effect with the next run.
  void mode(const std::string& m) { write_file(repo / "mode.txt", m); }
  fs::path quality(const std::string& name) const { return xdg.path() / "studio.tarnowelde.velto/quality" / name; }

  // One command through `invoke`; the reply line parsed ({"ok":…} or {"err":…}).
  OJson call(const std::string& cmd, const Json& args = Json::object(), bool with_repo = true) {
    // Points the file dialogs at a script of answers, so no window opens. The variable is set for
    // all calls, though one test alone writes the file.
    std::vector<std::pair<std::string, std::string>> env = {{"VELTO_DIALOG_SCRIPT", (files / "dialog").string()}};
    // The blank and the newline around the path are deliberate: the tree is found only if the
    // value is trimmed.
    if (with_repo) env.emplace_back("VELTO_REPO_ROOT", " " + repo.path().string() + "\n");
    auto r = test::run_velto(xdg.path(), {"invoke", "-"}, Json{{"cmd", cmd}, {"args", args}}.dump() + "\n", env);
    // A refusal is a normal reply with an "err" member, so the exit code is 0 for those as well.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return OJson::parse(r.out);
  }
  std::vector<Json> calls() {
    std::vector<Json> out;
    std::istringstream lines(read_file(repo / "calls.jsonl"));
    for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
    return out;
  }
};

TEST_F(QualityInvoke, RunsKeepTheLatestThePreviousAndABaseline) {
  // Has to live as long as the runs do, since a run is refused when nothing answers on the port.
  HealthStub health;
  // Null args stand for the defaults; the reply shows hotwordsMode "manifest".
  const OJson first = call("quality_run_eval", {{"args", nullptr}});
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  const auto& r1 = first["ok"];
  EXPECT_EQ(r1["report"]["items"][0]["id"], "run1");
  EXPECT_EQ(r1["report"]["exitCode"], 0);
  EXPECT_TRUE(r1["report"]["finishedAtMs"].is_number_integer());
  EXPECT_EQ(r1["report"]["hotwordsMode"], "manifest");
  EXPECT_EQ(r1["hadErrors"], false);
  EXPECT_EQ(r1["reportPath"], quality("last_eval_report.json").string());
  EXPECT_FALSE(fs::exists(quality("previous_eval_report.json")));
  EXPECT_FALSE(fs::exists(quality("baseline_eval_report.json")));
  // Kept for the rotation checks that follow, where this first report should turn up under the
  // other two names.
  const std::string run1 = read_file(quality("last_eval_report.json"));
  EXPECT_EQ(to_indented(r1["report"]), run1) << "the stored file is the reply's report, camelCase";

  // Both values are trimmed at the ends, while the blank inside "a b" stays; the script's logged
  // arguments confirm it below.
  const OJson second = call("quality_run_eval", {{"args", {{"hotwordsMode", " on "}, {"filterId", "  a b  "}}}});
  ASSERT_TRUE(second.contains("ok")) << second.dump();
  EXPECT_EQ(read_file(quality("previous_eval_report.json")), run1);
  EXPECT_EQ(read_file(quality("baseline_eval_report.json")), run1);
  const std::string run2 = read_file(quality("last_eval_report.json"));

  // A filter of blanks counts as none. As for the files, run 2 moved run 1 to previous and also
  // made it the baseline; run 3 moves run 2 to previous and leaves the baseline at run 1.
  const OJson third = call("quality_run_eval", {{"args", {{"filterId", "   "}}}});
  ASSERT_TRUE(third.contains("ok")) << third.dump();
  EXPECT_EQ(read_file(quality("previous_eval_report.json")), run2);
  EXPECT_EQ(read_file(quality("baseline_eval_report.json")), run1);

  const auto c = calls();
  ASSERT_EQ(c.size(), 3u);
  const std::string out = quality("last_eval_report.json").string();
  EXPECT_EQ(c[0]["argv"], Json({"--output", out, "--asr-base", "http://127.0.0.1:8741", "--hotwords-mode", "manifest"}));
  EXPECT_EQ(c[1]["argv"], Json({"--output", out, "--asr-base", "http://127.0.0.1:8741", "--hotwords-mode", "on",
                                "--filter-id", "a b"}));
  // Index 5 is the value after --hotwords-mode, and a length of 6 shows that --filter-id was left
  // out and not passed empty.
  EXPECT_EQ(c[2]["argv"][5], "manifest");
  EXPECT_EQ(c[2]["argv"].size(), 6u);
  // The script logs os.getcwd(), which has symbolic links resolved, so the expected path is made
  // canonical too.
  EXPECT_EQ(c[0]["cwd"], fs::canonical(repo.path()).string());

  // A blank error text counts as a failed item.
  const OJson fourth = call("quality_run_eval", {{"args", Json::object()}});
  EXPECT_EQ(fourth["ok"]["hadErrors"], true);

  mode("exit1");
  // Exit status 1 with a report written is still a successful command; the status is just recorded
  // in the report.
  EXPECT_EQ(call("quality_run_eval", {{"args", nullptr}})["ok"]["report"]["exitCode"], 1);
  mode("own_exit");
  // The process exits 1 here as well, but the report's own exit_code of 7 takes precedence.
  EXPECT_EQ(call("quality_run_eval", {{"args", nullptr}})["ok"]["report"]["exitCode"], 7);

  // The script writes nothing: the report left by the run before is not
  // passed off as this run's.
  mode("nothing");
  const std::string before = read_file(quality("last_eval_report.json"));
  const OJson stale = call("quality_run_eval", {{"args", nullptr}});
  // The script prints 900 characters and the message keeps the first 400, that is 133 times "out"
  // and one "o". The blanks around "problem" on stderr are trimmed.
  std::string printed;
  for (int i = 0; i < 300; ++i) printed += "out";
  EXPECT_EQ(stale, OJson({{"err", "评测未生成报告文件。exit=3 stderr=problem stdout=" + printed.substr(0, 400)}}));
  EXPECT_EQ(read_file(quality("last_eval_report.json")), before);

  // The match is exact as to case, and an empty text is refused and does not mean the default.
  for (const char* bad : {"ON", "", "both"}) {
    EXPECT_EQ(call("quality_run_eval", {{"args", {{"hotwordsMode", bad}}}}),
              OJson({{"err", "hotwords_mode 须为 manifest、on 或 off"}}))
        << bad;
  }
  // Four runs in report mode plus one each for exit1, own_exit and nothing.
  EXPECT_EQ(calls().size(), 7u) << "a refused mode never starts the script";
}

TEST_F(QualityInvoke, RefusesWithoutTreeScriptOrService) {
  // No HealthStub lives in this test, so the service is down throughout. The errors therefore show
  // the order of the checks: the tree first, then the script, then the service.
  const OJson no_tree = call("quality_run_eval", {{"args", nullptr}}, false);
  EXPECT_EQ(no_tree, OJson({{"err",
                             "评测批量运行需在开发环境中执行（依赖仓库 scripts/eval-run.py）。安装包内请使用「导入评测报告 "
                             "JSON」。"}}));
  // Nothing answers on the port.
  const OJson down = call("quality_run_eval", {{"args", nullptr}});
  EXPECT_EQ(down, OJson({{"err", "本机 ASR（127.0.0.1:8741）未就绪。请在「环境 → 本机 ASR」完成一键准备或重试内置侧车。"}}));
  EXPECT_FALSE(fs::exists(repo / "calls.jsonl"));
  EXPECT_FALSE(fs::exists(quality("last_eval_report.json")));

  // With both script and service gone, the script is the one reported.
  fs::remove(repo / "scripts/eval-run.py");
  const OJson no_script = call("quality_run_eval", {{"args", nullptr}});
  EXPECT_EQ(no_script,
            OJson({{"err", "未找到评测脚本: " + (fs::canonical(repo.path()) / "scripts/eval-run.py").string()}}));
}

TEST_F(QualityInvoke, ImportStoresCamelCaseAndReadsBack) {
  const fs::path snake = files / "snake.json";
  write_file(snake,
             R"({"schema_version":"1","manifest":"m","asr_base":"http://x","hotwords_ab":true,"extra":1,)"
             R"("items":[{"id":"a","term_hit_rate":1,"low_confidence_ratio":0.5,"engine":"引擎"}]})");
  // Already in camelCase, and refused for its empty items alone, so both spellings are readable.
  // The next file has an item, which leaves its version as the sole ground for refusal.
  write_file(files / "empty.json", R"({"schemaVersion":"1","manifest":"m","asrBase":"a","items":[]})");
  write_file(files / "v2.json", R"({"schemaVersion":"2","manifest":"m","asrBase":"a","items":[{"id":"a"}]})");
  write_file(files / "bom.json", "\xEF\xBB\xBF{}");
  // One answer for each dialog, used up in order across the separate processes. The import calls
  // below must keep this order: snake, cancel, empty, v2, bom.
  write_file(files / "dialog", snake.string() + "\ncancel\n" + (files / "empty.json").string() + "\n" +
                                   (files / "v2.json").string() + "\n" + (files / "bom.json").string() + "\n");

  // With nothing stored, reading gives null, but making a baseline is an error.
  EXPECT_EQ(call("quality_get_last_report"), OJson({{"ok", nullptr}}));
  EXPECT_EQ(call("quality_set_baseline_from_last"), OJson({{"err", "尚无最近一次评测报告，请先运行评测。"}}));
  const OJson imported = call("quality_import_report_file");
  ASSERT_TRUE(imported.contains("ok")) << imported.dump();
  EXPECT_EQ(imported["ok"]["hotwordsAb"], true);
  EXPECT_EQ(imported["ok"]["items"][0]["termHitRate"], 1.0);

  // Stored in camelCase, every member written, the extra member dropped, and
  // laid out exactly as Python's json module lays it out.
  const std::string stored = read_file(quality("last_eval_report.json"));
  EXPECT_NE(stored.find("\"asrBase\": \"http://x\""), std::string::npos) << stored;
  EXPECT_EQ(stored.find("extra"), std::string::npos);
  EXPECT_NE(stored.find("\"termHitRate\": 1.0"), std::string::npos);
  // Python loads the stored file and writes it again with indent 2 and without escaping non-ASCII
  // text. Equal bytes confirm the spacing, the unescaped 引擎, 1.0 kept as a float and no newline at
  // the end. Writing to stdout.buffer keeps the locale's encoding out of it.
  core::ProcessOptions py;
  py.argv = {"python3", "-c",
             "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
             "sys.stdout.buffer.write(json.dumps(d, indent=2, ensure_ascii=False).encode('utf-8'))",
             quality("last_eval_report.json").string()};
  auto r = core::run_process(py);
  ASSERT_TRUE(r && r->success());
  EXPECT_EQ(r->out, stored);

  // A cancelled dialog is not an error; it replies null and leaves the stored report alone.
  EXPECT_EQ(call("quality_import_report_file"), OJson({{"ok", nullptr}}));
  EXPECT_EQ(call("quality_import_report_file"), OJson({{"err", "评测报告 items 为空"}}));
  EXPECT_EQ(call("quality_import_report_file"), OJson({{"err", "不支持的 schema_version: 2（期望 1）"}}));
  const OJson bom = call("quality_import_report_file");
  // Just the prefix is compared, because what follows is the JSON parser's own text.
  EXPECT_TRUE(bom["err"].get<std::string>().starts_with("评测报告 JSON 无效: ")) << bom.dump();
  EXPECT_EQ(read_file(quality("last_eval_report.json")), stored) << "a refused import stores nothing";

  // A new process reads the file back and gives the same report that the import replied with.
  EXPECT_EQ(call("quality_get_last_report")["ok"], imported["ok"]);
  EXPECT_EQ(call("quality_get_baseline_report"), OJson({{"ok", nullptr}}));
  EXPECT_EQ(call("quality_set_baseline_from_last"), OJson({{"ok", nullptr}}));
  EXPECT_EQ(read_file(quality("baseline_eval_report.json")), stored);
  EXPECT_EQ(call("quality_get_baseline_report")["ok"], imported["ok"]);
  // The baseline is a byte copy: a broken latest report is copied as it is
  // and then reported broken.
  write_file(quality("last_eval_report.json"), "{");
  EXPECT_EQ(call("quality_set_baseline_from_last"), OJson({{"ok", nullptr}}));
  EXPECT_TRUE(call("quality_get_baseline_report")["err"].get<std::string>().starts_with("评测报告 JSON 无效: "));
  EXPECT_EQ(call("quality_last_report_path_cmd")["ok"], quality("last_eval_report.json").string());
}

}  // namespace
}  // namespace velto
