// Refinement, stage-B proofreading and export polish end to end: through
// `velto-desktop invoke` and served mode, against chat fakes on loopback
// (and one hosted under its name), with glossary and correction rows put
// into the database by the sqlite3 program.
#include "core/process.h"
#include "invoke_fixture.h"
#include "support/invoke_session.h"
#include "support/served_program.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::FakeChatServer;
using testing::FakeReply;
using testing::RecordedRequest;
using testing::runtime;

constexpr const char* kChatPath = "/v1/chat/completions";

// Times are in seconds. The keys use the camelCase spelling, so each test that goes through here
// exercises the same argument names.
Json segment(const std::string& uid, double start, double end, const std::string& text) {
  return {{"uid", uid}, {"startSec", start}, {"endSec", end}, {"text", text}};
}
// Builds one input line for `invoke -`. Each command here takes a single argument called `req`, so
// the request sits at args.req rather than directly under args.
Json command(const std::string& name, const Json& req) { return {{"cmd", name}, {"args", {{"req", req}}}}; }

// Message 0 is the system text and message 1 the user text. A change in that order would break
// each prompt check below.
std::string user_prompt(const RecordedRequest& r) { return r.json()["messages"][1]["content"]; }

// The batch text at the end of a default export-polish prompt, cut into lines.
std::vector<std::string> batch_lines(const RecordedRequest& r) {
  const std::string prompt = user_prompt(r);
  const std::string marker = "语段内换行保留）：\n";
  // The last occurrence of the marker is taken, so what follows it is the batch alone. A prompt
  // built from overridden instructions need not contain the marker and can't be read this way.
  std::string batch = prompt.substr(prompt.rfind(marker) + marker.size());
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    // The lines of a batch are joined by the record separator 0x1E, not by a newline, so a line
    // that holds a newline stays whole. Text without a separator comes back as one line.
    const auto sep = batch.find('\x1E', start);
    lines.push_back(batch.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return lines;
}

// A polish of the batch: every line with "。" added, breaks after the first
// and the last line.
FakeReply echo_polish(const RecordedRequest& r) {
  auto lines = batch_lines(r);
  for (auto& l : lines) l += "。";
  // The break indices count from the start of the batch, not of the whole body. A batch of 100
  // lines answers [0,99], whichever batch it is.
  return FakeReply::chat(Json{{"lines", lines}, {"break_after_line", {0, lines.size() - 1}}}.dump());
}

// Numbering starts at 0 and no newline follows the last line: n=3 gives 第0行, 第1行 and 第2行. A line's
// number is thus its index in punctLines, which the tests rely on.
std::string numbered_body(std::size_t n) {
  std::string body;
  for (std::size_t i = 0; i < n; ++i) body += fmt::format("{}第{}行", i ? "\n" : "", i);
  return body;
}

Json polish(const Json& rt, const std::string& body, Json extra = Json::object()) {
  Json req = {{"task", "export_polish"}, {"body", body}, {"runtime", rt}};
  // update() overwrites keys that are already there, so `extra` can replace the default task as
  // well as add fields such as lineCount.
  req.update(extra);
  return command("postprocess_export_polish", req);
}

// Adds to the shared invoke fixture what these jobs need: rows in the program's own database, a
// runtime that points at a loopback fake, and replies that can be matched to commands by index.
class PostprocessJobs : public testing::PostprocessInvokeTest {
 protected:
  fs::path database() const { return tmp.path() / "studio.tarnowelde.velto" / "velto.sqlite3"; }
  // Creates the data root on first use, then runs the statements with sqlite3.
  void seed(const std::string& sql) {
    // A harmless command makes the program create its database and tables. Without it sqlite3
    // would open a new, empty file and the INSERT statements would fail for lack of a table.
    if (!fs::exists(database())) run({{{"cmd", "get_llm_prompt_defaults"}}});
    core::ProcessOptions o;
    o.argv = {"sqlite3", database().string(), sql};
    const auto r = core::run_process(o);
    // The result can fail in two ways: the process didn't run, which gives r.error(), or sqlite3
    // exited with a nonzero code, which gives its error output. The assertion returns from seed()
    // only; the calling test goes on.
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
  }
  Json local_runtime(const FakeChatServer& s) const { return runtime(s.base_url(), {{"allowInsecureHttp", true}}); }
  // The replies of one `invoke -` run, progress events left out.
  std::vector<OJson> replies(const std::vector<Json>& lines, const testing::Env& extra = {}) {
    auto out = run(lines, extra);
    // Export polish writes progress events between the replies. With them removed, out[i] answers
    // lines[i].
    std::erase_if(out, [](const OJson& l) { return l.contains("type") && l["type"] == "event"; });
    return out;
  }
};

TEST_F(PostprocessJobs, RefineReturnsCheckedOperationsInReplyOrder) {
  FakeChatServer s;
  // Two replies serve five commands, because the last three are refused before a request is sent.
  // The first reply is wrapped in a code fence and carries four ops. The fourth, spelled "Merge",
  // doesn't come back in the result.
  s.script(kChatPath,
           {FakeReply::chat(R"(```json
{"ops":[{"op":"update_text","uid":"a1","text":"你好。"},{"op":"merge","uids":["b","a1"]},)"
                            R"({"op":"split","uid":"b","at_sec":5,"left_text":"世","right_text":"界"},)"
                            R"({"op":"Merge","uids":["a1","b"]}],"rationale":"理由"}
```)"),
            FakeReply::chat(R"({"ops":[{"op":"split","uid":"s","at_sec":10.01,"left_text":"l","right_text":"r"}]})")});
  const Json rt = local_runtime(s);
  // The uid " a1" has a leading space on purpose: the prompt and the ops use "a1", so uids are
  // trimmed before they are sent and compared. The task name " refine_segments " is trimmed too.
  const Json segs = Json::array({segment(" a1", 1.5, 3.25, "你好"), segment("b", 3.25, 8, "世界")});
  const auto out =
      run({command("postprocess_refine_segments", {{"task", " refine_segments "}, {"segments", segs}, {"runtime", rt}}),
           command("postprocess_refine_segments",
                   {{"task", "refine_segments"}, {"segments", {segment("s", 10, 12, "x")}}, {"runtime", rt}}),
           command("postprocess_refine_segments", {{"task", "refine_segments"},
                                                   {"requestId", "r"},
                                                   {"request_id", "r"},
                                                   {"segments", segs}}),
           command("postprocess_refine_segments", {{"task", "Refine_Segments"}, {"segments", segs}}),
           command("postprocess_refine_segments",
                   {{"task", "refine_segments"}, {"segments", {segment("a", 0, 1, " ")}}, {"runtime", rt}})});
  ASSERT_EQ(out.size(), 5u);
  const OJson& ok = out[0]["ok"];
  ASSERT_TRUE(ok.is_object()) << out[0].dump();
  EXPECT_EQ(to_compact(ok["ops"]),
            R"([{"op":"update_text","uid":"a1","text":"你好。"},{"op":"merge","uids":["b","a1"]},)"
            R"({"op":"split","uid":"b","at_sec":5.0,"left_text":"世","right_text":"界"}])");
  // OJson keeps keys in the order they were written, so this pins the order of the answer's
  // fields. The latency differs from run to run, so only its key is checked.
  std::vector<std::string> keys;
  for (const auto& [k, v] : ok.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ops", "rationale", "provider", "latencyMs"}));
  EXPECT_EQ(ok["rationale"], "理由");

  // 10.01 lies between 10 and 12 and is still refused: a split point must keep some distance from
  // the start of its segment, not just fall inside it.
  EXPECT_EQ(out[1]["err"], "split(s) 的 at_sec=10.010 不在有效范围内 (10.000,12.000)。");
  EXPECT_EQ(out[2]["err"],
            "invalid args `req` for command `postprocess_refine_segments`: duplicate field `requestId`");
  // Only outer spaces are forgiven in a task name. A different letter case makes it an unsupported
  // task.
  EXPECT_EQ(out[3]["err"], "暂不支持该后处理任务。");
  EXPECT_EQ(out[4]["err"], "每条语段须包含 uid 与非空正文。");

  const auto reqs = s.requests();
  // The duplicate field, the wrong task and the blank text never reached the model.
  ASSERT_EQ(reqs.size(), 2u);
  const Json body = reqs[0].json();
  EXPECT_EQ(body.size(), 3u) << reqs[0].body;  // model, messages, temperature only
  EXPECT_EQ(body["messages"][0]["content"], "你是中文转写后处理助手。只输出 JSON 对象，包含 ops 与可选 rationale。");
  EXPECT_TRUE(user_prompt(reqs[0]).ends_with("\n输入语段：\n- uid=a1 [1.500,3.250] 你好\n- uid=b [3.250,8.000] 世界"))
      << user_prompt(reqs[0]);
  const auto log = desktop_log();
  EXPECT_NE(log.find("INFO postprocess_refine_segments provider=openai-compatible segment_count=2"), std::string::npos);
  EXPECT_NE(log.find("INFO postprocess_refine_segments_done provider=openai-compatible ops=3 latency_ms="),
            std::string::npos);
}

TEST_F(PostprocessJobs, StageBKeepsWhatTheRulesAndGlossaryBack) {
  // One accepted correction gives the job a rule to cite. It appears in the prompt as "[high]
  // 天汽→天气" and counts as rulesCount 1, while the glossary is still empty.
  seed("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
       "updated_at_ms) VALUES ('天汽', '天气', 1, 1, 1, 1)");
  FakeChatServer s;
  // The model names its evidence type in Chinese, 规则. The answer must carry the normalised value
  // "rule", as the expected items below show.
  s.script(kChatPath, {FakeReply::chat(R"({"ops":[{"op":"update_text","uid":"u1","text":"今天天气很好",)"
                                       R"("evidence":{"type":"规则","ref":"天汽→天气"}}],"rationale":"按规则"})")});
  const Json rt = local_runtime(s);
  auto stage_b = [&](const Json& segs) {
    return command("postprocess_stage_b_proofread", {{"task", "stage_b_proofread"}, {"segments", segs}, {"runtime", rt}});
  };
  auto out = run({stage_b(Json::array({segment("u1", 0, 2, "今天天汽很好")}))});
  ASSERT_EQ(out.size(), 1u);
  OJson answer = out[0]["ok"];
  ASSERT_TRUE(answer.is_object()) << out[0].dump();
  EXPECT_TRUE(answer["latencyMs"].is_number_unsigned());
  // The latency can't be predicted. Once its type is checked it is removed, so that the rest of
  // the answer can be compared as one exact string, key order included.
  answer.erase("latencyMs");
  EXPECT_EQ(to_compact(answer),
            R"({"ops":[{"op":"update_text","uid":"u1","text":"今天天气很好"}],)"
            R"("items":[{"uid":"u1","text":"今天天气很好","evidence":{"type":"rule","ref":"天汽→天气"}}],)"
            R"("warnings":[],"droppedOps":0,"dropStats":{"parseMalformed":0,"unchanged":0,"invalid":0,)"
            R"("ungrounded":0,"evidenceMismatch":0,"llmHomophone":0},"rationale":"按规则",)"
            R"("packMeta":{"glossaryCount":0,"rulesCount":1},"provider":"openai-compatible"})");
  ASSERT_EQ(s.request_count(), 1u);
  EXPECT_NE(user_prompt(s.requests()[0]).find("\n纠错规则：\n- [high] 天汽→天气\n输入语段：\n- uid=u1 [0.000,2.000] 今天天汽很好"),
            std::string::npos);

  // 天气 plus 201 terms that sort after it: 200 are sent. The reply is cut
  // inside its third proposal; the second inserts 天气 at every boundary.
  std::string terms = "INSERT INTO glossary_terms (term, created_at_ms) VALUES ('天气', 1)";
  // The loop runs from 0 to 200 inclusive, which adds 201 terms to 天气 and makes 202. The cap of
  // 200 is therefore passed and packMeta reports truncated.
  for (int i = 0; i <= 200; ++i) terms += fmt::format(", ('题{:03}', 1)", i);
  seed(terms);
  // For u2 the text 天好 has three boundaries, and 天气 is put at each: 天气+天+天气+好+天气. The rule
  // reference "->天气" has nothing on its left side, which marks a pure insertion. The "length"
  // argument sets the finish_reason that the warning quotes.
  s.script(kChatPath,
           {FakeReply::chat(R"({"ops":[{"uid":"u1","text":"今天天气很好","evidence":{"type":"rule","ref":"天汽→天气"}},)"
                            R"({"uid":"u2","text":"天气天天气好天气","evidence":{"type":"rule","ref":"->天气"}},)"
                            R"({"uid":"u3","te)",
                            "length")});
  out = run({stage_b(
      Json::array({segment("u1", 0, 2, "今天天汽很好"), segment("u2", 2, 3, "天好"), segment("u3", 3, 4, "第三")}))});
  const OJson& cut = out.at(0)["ok"];
  ASSERT_TRUE(cut.is_object()) << out[0].dump();
  // The two complete proposals are recovered although the JSON as a whole doesn't parse. The one
  // for u3 breaks off inside its text and is left out.
  EXPECT_EQ(to_compact(cut["items"]),
            R"([{"uid":"u1","text":"今天天气很好","evidence":{"type":"rule","ref":"天汽→天气"}},)"
            R"({"uid":"u2","text":"天气天天气好天气","evidence":{"type":"rule","ref":"->天气"}}])");
  EXPECT_EQ(cut["warnings"], OJson::array({"模型输出可能被截断（finish_reason=length），部分语段建议可能丢失。"}));
  EXPECT_EQ(to_compact(cut["packMeta"]), R"({"glossaryCount":200,"rulesCount":1,"truncated":true})");
  // The reply ended before any rationale, so the key is absent rather than null or empty.
  EXPECT_FALSE(cut.contains("rationale"));
  EXPECT_NE(desktop_log().find("INFO postprocess_stage_b_proofread provider=openai-compatible segment_count=3 "
                               "glossary=200 rules=1"),
            std::string::npos);
}

TEST_F(PostprocessJobs, RefineAndStageBCancelUnderTheFrontEndsKey) {
  FakeChatServer s;
  // Each chat request stays unanswered, so a job can end here only through its cancel command.
  s.set_default(kChatPath, FakeReply::hang());
  const Json rt = local_runtime(s);
  test::InvokeSession session(tmp.path(), env());
  auto job = [&](const std::string& name, const std::string& task, const std::string& request_id, const char* line_id) {
    Json l = command(name, {{"task", task}, {"request_id", request_id}, {"segments", {segment("a", 0, 1, "甲")}},
                            {"runtime", rt}});
    l["id"] = line_id;
    return l.dump();
  };
  auto cancel = [](const char* cmd, const char* request_id) {
    return Json{{"cmd", cmd}, {"args", {{"req", {{"request_id", request_id}}}}}}.dump();
  };
  // Each job is cancelled through a command named after another job. This shows that the cancel
  // commands find a job by its request id alone, and that the error text still belongs to the job
  // that was running.
  const struct {
    const char* cmd;
    const char* task;
    const char* cancel_cmd;
    const char* text;
  } jobs[] = {{"postprocess_refine_segments", "refine_segments", "postprocess_cancel_export_polish", "段界整理请求已取消。"},
              {"postprocess_stage_b_proofread", "stage_b_proofread", "postprocess_cancel_auto_punctuate",
               "智能改稿请求已取消。"}};
  std::size_t sent = 0;
  for (const auto& j : jobs) {
    session.send(job(j.cmd, j.task, "rq", "job"));
    // The cancel goes out only once the fake holds the request, so it meets a job in flight. The
    // fake counts requests across both rounds, hence the running total of 1, then 2.
    ASSERT_TRUE(s.wait_for_requests(++sent));
    session.send(cancel(j.cancel_cmd, "rq"));
    std::vector<Json> lines;
    // The job's error and the cancel's own reply may arrive in either order. Only the job was sent
    // with an id, so the id tells them apart.
    for (int i = 0; i < 2; ++i) lines.push_back(Json::parse(session.read_line().value_or("null")));
    for (const auto& l : lines) {
      if (l.contains("id")) {
        EXPECT_EQ(l["err"], j.text) << l.dump();
      } else {
        EXPECT_EQ(l["ok"], true) << l.dump();
      }
    }
  }
  session.finish();
  const auto log = desktop_log();
  EXPECT_NE(log.find("INFO postprocess_refine_segments_cancelled request_id=rq"), std::string::npos);
  EXPECT_NE(log.find("INFO postprocess_stage_b_proofread_cancelled request_id=rq"), std::string::npos);
}

TEST_F(PostprocessJobs, ExportPolishProgressReachesTheServedEventStreamBeforeEachBatch) {
  FakeChatServer s;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Json> events;
  // Batch k is held until the stream has carried k events (or 5 s passed):
  // an event sent only after its batch would show as one missing here.
  std::vector<std::size_t> events_before_request;
  s.respond_with(kChatPath, [&](const RecordedRequest& r) {
    {
      std::unique_lock lock(mu);
      const std::size_t k = events_before_request.size() + 1;
      // The wait gives up `mu` while it sleeps, so the reader thread can add events meanwhile.
      // After 5 seconds the handler goes on regardless, and a missing event shows up as a wrong
      // count instead of a hung test.
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= k; });
      events_before_request.push_back(events.size());
    }
    return echo_polish(r);
  });
  test::ServedProgram program(test::velto_binary(), {{"XDG_DATA_HOME", tmp.path().string()},
                                                     {"VELTO_SKIP_BUNDLED_ASR", "1"},
                                                     {"HTTP_PROXY", ""},
                                                     {"http_proxy", ""},
                                                     {"NO_PROXY", ""},
                                                     {"no_proxy", ""}});
  // The pair holds the port and the token of the running program. Both the event stream and the
  // command call send that token in the X-Velto-Token header.
  const auto address = program.next_address();
  ASSERT_TRUE(address);
  const httplib::Headers auth = {{"X-Velto-Token", address->second}};

  std::atomic<bool> connected{false};
  // The stream is read on its own thread and with its own client, because this Get doesn't return
  // while events are still awaited.
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", address->first);
    c.set_read_timeout(std::chrono::seconds(20));
    std::string buffer;
    c.Get("/__events", auth, [&](const char* data, std::size_t len) {
      buffer.append(data, len);
      if (buffer.find(": connected") != std::string::npos) connected = true;
      // A chunk may hold several events or just part of one. An event is complete only at its
      // blank line; until then the text stays in the buffer for the next chunk. The offset 6 is
      // the length of "data: ".
      for (auto at = buffer.find("data: "); at != std::string::npos; at = buffer.find("data: ")) {
        const auto end = buffer.find("\n\n", at);
        if (end == std::string::npos) break;
        const Json e = Json::parse(buffer.substr(at + 6, end - at - 6));
        buffer.erase(0, end + 2);
        std::lock_guard lock(mu);
        if (e["event"] == "export-polish-progress") events.push_back(e["payload"]);
        cv.notify_all();
      }
      std::lock_guard lock(mu);
      // Returning false makes httplib end the request. After the third progress event the stream
      // is closed, which lets the join below finish.
      return events.size() < 3;
    });
  });
  // Waits at most 250 × 20 ms = 5 s for the stream to open. If the job started earlier, its first
  // event could be sent with nobody listening.
  for (int i = 0; i < 250 && !connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(connected);

  httplib::Client c("127.0.0.1", address->first);
  c.set_read_timeout(std::chrono::seconds(60));
  // In served mode the command name is part of the path and the posted body is the args object
  // itself, so the outer wrapper is taken off.
  const Json args = polish(local_runtime(s), numbered_body(250), {{"lineCount", 250}})["args"];
  const auto res = c.Post("/__ipc/postprocess_export_polish", auth, args.dump(), "application/json");
  // Once the reader has ended, `events` has no other user and can be read below without the lock.
  reader.join();
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json result = Json::parse(res->body);

  EXPECT_EQ(Json(events).dump(), R"([{"batch":1,"total":3},{"batch":2,"total":3},{"batch":3,"total":3}])");
  EXPECT_EQ(events_before_request, (std::vector<std::size_t>{1, 2, 3}));
  const auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NE(user_prompt(reqs[k]).find(fmt::format("【分批 {}/3】", k + 1)), std::string::npos) << k;
    const Json body = reqs[k].json();
    // A local server is asked for JSON through `format`. The hosted service in the next test gets
    // `response_format` instead.
    EXPECT_EQ(body["format"], "json");
    EXPECT_FALSE(body.contains("response_format"));
    EXPECT_EQ(body["temperature"], 0.15);
    // Full batches hold 100 lines: 100 × 72 + 768 = 7968. The last one holds 50: 50 × 72 + 768 =
    // 4368.
    EXPECT_EQ(body["max_tokens"], k < 2 ? 7968 : 4368);  // 72 per line + 768
  }
  // The batches answer [0,99], [0,99] and [0,49], which shift to 0, 99, 100, 199, 200 and 249.
  // Breaks after the last line of a batch are dropped, except in the final batch, so 99 and 199
  // are missing.
  EXPECT_EQ(result["breakAfterLine"].dump(), "[0,100,200,249]");
  ASSERT_EQ(result["punctLines"].size(), 250u);
  EXPECT_EQ(result["punctLines"][249], "第249行。");
  EXPECT_NE(desktop_log().find("INFO postprocess_export_polish provider=openai-compatible chars="), std::string::npos);
  EXPECT_NE(desktop_log().find(" lines=250 batches=3"), std::string::npos);
}

TEST_F(PostprocessJobs, ExportPolishResendsWithoutJsonModeToAHostedService) {
  FakeChatServer s(testing::kHostedName, ca());
  // The scripted 400 is used up first and the echo handler answers what follows. That one refusal
  // must lead to a second request with neither JSON switch set.
  s.script(kChatPath, {FakeReply::http_error(400)});
  s.respond_with(kChatPath, echo_polish);
  const auto out = replies({polish(runtime("https://api.example.com", {{"apiKey", testing::kTestKey}}), "甲\n乙",
                               {{"task", " lecture_paragraphs "}})},
                       hosted_env(s));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(to_compact(out[0]["ok"]["punctLines"]), R"(["甲。","乙。"])") << out[0].dump();
  const auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].json()["response_format"], (Json{{"type", "json_object"}}));
  EXPECT_FALSE(reqs[1].json().contains("response_format"));
  EXPECT_FALSE(reqs[1].json().contains("format"));
  EXPECT_EQ(count(desktop_log(), "WARN export_polish response_format unsupported; retry without json mode"), 1u);
}

TEST_F(PostprocessJobs, ExportPolishRetriesSplitsAndRefusals) {
  FakeChatServer s;
  // The 200 trailing characters make the reply longer than an error preview, so the test can also
  // check that the preview is cut and ends in "…".
  const std::string undecodable = "这不是 JSON，也不够行数。" + std::string(200, 'x');
  // Replies are handed out in request order across all nine commands: three for the 30 lines, two
  // for the 23, then one each. The other five commands are refused without a request, so adding a
  // request anywhere shifts every later reply.
  s.script(kChatPath, {
                          // 30 lines: undecodable, then two halves of 15.
                          FakeReply::chat(undecodable),
                          FakeReply::chat(R"({"lines":["第0行。"],"break_after_line":[3,14]})"),
                          FakeReply::chat(R"({"lines":["第15行。"],"break_after_line":[2]})"),
                          // 23 lines: undecodable twice, the first cut by the token limit.
                          FakeReply::chat(undecodable, "length"),
                          FakeReply::chat("仍然不是"),
                          // A single batch's breaks come back sorted and unique.
                          FakeReply::chat(R"({"lines":["一","二","三"],"break_after_line":[2,0,2]})"),
                          // A server error is not retried.
                          FakeReply::http_error(500),
                      });
  const Json rt = local_runtime(s);
  Json no_body_placeholder = rt;
  // The override keeps three placeholders and leaves out {body}, the one the error must name.
  no_body_placeholder["promptOverrides"] = {{"exportPolishInstructions", "{line_count}{batch_note}{rule_hints}"}};
  const auto out = replies({polish(rt, numbered_body(30)), polish(rt, numbered_body(23)), polish(rt, "一\n二\n三"),
                        polish(rt, "一\n二"), polish(rt, std::string(120'001, 'a')),
                        polish(rt, numbered_body(4), {{"lineCount", 5}}), polish(no_body_placeholder, "一"),
                        polish(rt, "\x1E\x1E"), polish(rt, "一", {{"task", "polish"}})});
  ASSERT_EQ(out.size(), 9u);

  const OJson& split = out[0]["ok"];
  ASSERT_TRUE(split.is_object()) << out[0].dump();
  ASSERT_EQ(split["punctLines"].size(), 30u);
  EXPECT_EQ(split["punctLines"][0], "第0行。");
  EXPECT_EQ(split["punctLines"][1], "第1行");  // lines not answered keep the sent line
  EXPECT_EQ(split["punctLines"][15], "第15行。");
  EXPECT_EQ(to_compact(split["breakAfterLine"]), "[3,17]");

  // The message gives the error of the second attempt first and the one of the first attempt in
  // brackets after it.
  const std::string failed = out[1]["err"];
  EXPECT_TRUE(failed.starts_with("LLM 返回中未找到 JSON 对象。预期约 23 行。预览：仍然不是（已自动重试仍失败；首次：LLM 返回中未找到 "
                                 "JSON 对象。预期约 23 行。预览：这不是 JSON，也不够行数。xxx"))
      << failed;
  EXPECT_TRUE(failed.ends_with("…）")) << failed;

  EXPECT_EQ(to_compact(out[2]["ok"]["breakAfterLine"]), "[0,2]");
  EXPECT_EQ(out[3]["err"], "润色服务返回异常（HTTP 500），请检查 provider 配置或稍后重试。");
  EXPECT_EQ(out[4]["err"], "正文过长（超过 120000 字），请先删减语段或取消大模型润色。");
  EXPECT_EQ(out[5]["err"], "语段行数不一致（声明 5 行 / 正文解析 4 行），请重新打开导出对话框。");
  EXPECT_EQ(out[6]["err"], "导出润色 User 指令缺少占位符：{body}。");
  EXPECT_EQ(out[7]["err"], "正文为空，无法润色。");
  EXPECT_EQ(out[8]["err"], "暂不支持该后处理任务。");

  const auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 7u);
  EXPECT_EQ(batch_lines(reqs[1]).size(), 15u);
  EXPECT_EQ(batch_lines(reqs[2]).front(), "第15行");
  // A batch too small to split is sent again whole, at 0.05 instead of 0.15, and still in JSON
  // mode.
  EXPECT_EQ(reqs[4].json()["temperature"], 0.05);
  EXPECT_EQ(reqs[4].json()["format"], "json");
  const auto log = desktop_log();
  EXPECT_EQ(count(log, "WARN export_polish_retry_split lines=30 -> 15+15 cause=LLM 返回中未找到 JSON 对象。"), 1u);
  EXPECT_EQ(count(log, "WARN export_polish_retry_cold lines=23 cause="), 1u);
  // raw_len counts characters, not bytes: 15 for the sentence plus 200 makes 215. The retry's four
  // Chinese characters count as 4, though they take 12 bytes in UTF-8.
  EXPECT_EQ(count(log, "ERROR export_polish parse_json line_count=23 finish_reason=length raw_len=215 braces=0/0 err="),
            1u);
  EXPECT_EQ(count(log, "ERROR export_polish parse_json line_count=23 finish_reason=stop raw_len=4 braces=0/0 err="), 1u);
  EXPECT_EQ(count(log, "ERROR export_polish status=500"), 1u);
}

TEST_F(PostprocessJobs, ExportPolishPlacesAMergedLineAndKeepsTheLinesAfterItPolished) {
  // Ten lines; the model merges lines 2 and 3 and answers nine. Every later
  // line keeps its own polish; the merged two are cut apart where the words
  // show the place, else they keep the transcript.
  const std::vector<std::string> sent = {
      "首先我们复习一下上节课的内容", "上节课我们讲了传统手工艺", "今天我们继续讲它的传承",
      "大家都知道这门手艺很难学",     "老师傅一般只带一两个徒弟", "学徒要先从打杂开始",
      "三年以后才能碰到核心工序",     "这种方式保证了手艺的质量", "但也让传承变得越来越难",
      "所以我们今天要讨论怎么保护它"};
  const std::vector<std::string> polished = {
      "首先，我们复习一下上节课的内容。", "上节课我们讲了传统手工艺。", "今天，我们继续讲它的传承。",
      "大家都知道，这门手艺很难学。",     "老师傅一般只带一两个徒弟。", "学徒要先从打杂开始，",
      "三年以后才能接触到核心工序。",     "这种方式保证了手艺的质量，", "但也让传承变得越来越难。",
      "所以，我们今天要讨论怎么保护它。"};
  // Takes out the polished lines at index 1 and 2 and puts one merged line in their place: 10 - 2
  // + 1 = 9 lines for ten sent.
  const auto merged_reply = [&](const std::string& merged) {
    std::vector<std::string> lines = polished;
    lines.erase(lines.begin() + 1, lines.begin() + 3);
    lines.insert(lines.begin() + 1, merged);
    return FakeReply::chat(Json{{"lines", lines}, {"break_after_line", {4}}}.dump());
  };
  FakeChatServer s;
  // The first merged line is the two polished lines joined unchanged, so the seam can be found.
  // The second is reworded on both sides of a comma, and no cut is accepted there.
  s.script(kChatPath, {merged_reply(polished[1] + polished[2]),
                       merged_reply("上节课我们讲的是传统手工艺，今天我们接着讲它的传承。")});
  std::string body;
  for (const auto& l : sent) body += (body.empty() ? "" : "\n") + l;
  const auto out = replies({polish(local_runtime(s), body), polish(local_runtime(s), body)});
  ASSERT_EQ(out.size(), 2u);
  ASSERT_TRUE(out[0].contains("ok")) << out[0].dump();
  ASSERT_TRUE(out[1].contains("ok")) << out[1].dump();
  std::vector<std::string> cut_apart, kept;
  for (const auto& l : out[0]["ok"]["punctLines"]) cut_apart.push_back(l);
  for (const auto& l : out[1]["ok"]["punctLines"]) kept.push_back(l);
  EXPECT_EQ(cut_apart, polished);
  // Only the two merged lines fall back to the transcript. The seven after them must match their
  // own polish, which fails if the answers are matched by index alone.
  std::vector<std::string> expected = polished;
  expected[1] = sent[1];
  expected[2] = sent[2];
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(s.requests().size(), 2u);  // no retry
}

TEST_F(PostprocessJobs, ExportPolishBatchesBuiltAheadAreSentInTurnOrNotAtAll) {
  // Each next batch's body is built while the one before is in flight: a
  // retry of such a batch still builds its own bodies, and a failed batch
  // leaves the next one unsent.
  FakeChatServer s;
  std::atomic<int> calls{0};
  s.respond_with(kChatPath, [&](const RecordedRequest& r) {
    // The counter makes only the second request fail to decode, which is batch 2 on its first try.
    // It is atomic because handlers may run on different server threads.
    return calls++ == 1 ? FakeReply::chat("这不是 JSON，也不够行数。") : echo_polish(r);
  });
  FakeChatServer failing;
  failing.script(kChatPath, {FakeReply::http_error(500)});
  // This handler would answer a second request with success, so the count of 1 at the end shows
  // that none was sent, not that the fake had nothing left to say.
  failing.respond_with(kChatPath, echo_polish);
  const auto out =
      replies({polish(local_runtime(s), numbered_body(250)), polish(local_runtime(failing), numbered_body(250))});
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0]["ok"]["punctLines"].size(), 250u) << out[0].dump();
  EXPECT_EQ(out[0]["ok"]["punctLines"][249], "第249行。");

  const auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 5u);
  // Batch 2 is sent once with 100 lines, then as two halves of 50, both still labelled 2/3. Batch
  // 3 follows only after both halves are answered.
  const std::size_t lines[] = {100, 100, 50, 50, 50};
  const int batch[] = {1, 2, 2, 2, 3};
  for (std::size_t k = 0; k < reqs.size(); ++k) {
    EXPECT_EQ(batch_lines(reqs[k]).size(), lines[k]) << k;
    EXPECT_NE(user_prompt(reqs[k]).find(fmt::format("【分批 {}/3】", batch[k])), std::string::npos) << k;
    EXPECT_EQ(reqs[k].json()["temperature"], 0.15) << k;
  }
  EXPECT_EQ(batch_lines(reqs[3]).front(), "第150行");
  EXPECT_EQ(reqs[4].json()["max_tokens"], 4368);

  EXPECT_EQ(out[1]["err"], "润色服务返回异常（HTTP 500），请检查 provider 配置或稍后重试。");
  EXPECT_EQ(failing.requests().size(), 1u);
}

TEST_F(PostprocessJobs, ExportPolishCancelDuringTheSecondBatchEndsTheJob) {
  FakeChatServer s;
  std::atomic<int> calls{0};
  s.respond_with(kChatPath, [&](const RecordedRequest& r) { return calls++ == 0 ? echo_polish(r) : FakeReply::hang(); });
  test::InvokeSession session(tmp.path(), env());
  // The id is sent with spaces around it and cancelled as "p1", so it must be trimmed before the
  // job is registered.
  Json line = polish(local_runtime(s), numbered_body(250), {{"requestId", " p1 "}});
  line["id"] = "job";
  session.send(line.dump());
  // The second request means that batch 1 is done and batch 2 is hanging, which is the moment this
  // test wants to cancel.
  ASSERT_TRUE(s.wait_for_requests(2));
  session.send(Json{{"cmd", "postprocess_cancel_export_polish"}, {"args", {{"req", {{"request_id", "p1"}}}}}}.dump());
  const auto lines = session.finish();
  std::vector<std::string> events;
  std::optional<Json> reply;
  for (const auto& l : lines) {
    const Json j = Json::parse(l);
    if (j.value("type", "") == "event") {
      events.push_back(j["payload"].dump());
    } else if (j.contains("id")) {
      reply = j;
    } else {
      EXPECT_EQ(j["ok"], true) << l;
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{R"({"batch":1,"total":3})", R"({"batch":2,"total":3})"}));
  ASSERT_TRUE(reply);
  // The whole reply is compared: a cancelled job returns only its error, without the lines that
  // batch 1 had already polished.
  EXPECT_EQ(*reply, (Json{{"id", "job"}, {"err", "大模型润色请求已取消。"}}));
  EXPECT_EQ(s.request_count(), 2u);
  EXPECT_EQ(count(desktop_log(), "INFO postprocess_export_polish_cancelled request_id=p1"), 1u);
}

}  // namespace
}  // namespace velto
