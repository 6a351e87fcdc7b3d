/*
 * Runs a ServedServer on a loopback port and talks to it with httplib clients and raw sockets,
 * checking which requests it admits, how commands, events, dialogs and asset files travel over
 * HTTP, and how it stops. The fixture joins a command table, an access list and an event stream
 * through a PageBridge and runs the server on its own thread. A POST to /__ipc/ plus a command
 * name goes through the bridge to the table, and what the command emits comes back on /__events.
 * Two tests start a second server with dialogs attached; they install hooks in the platform layer
 * and must clear them before they end.
 */
#include "shell/served.h"

#include "support/raw_socket.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

namespace velto::shell {
namespace {

namespace fs = std::filesystem;

// Ignores the close, exit and restart calls that reach it through the bridge, so the test process
// keeps running whatever a request asks for.
class NoControl final : public ShellControl {
 public:
  void close_response(bool) override {}
  void exit(int) override {}
  void restart() override {}
};

// Members are destroyed in reverse order of declaration: the server goes before the bridge, and
// the bridge before the control, events, assets and dispatcher it was built with. Keep that order
// when adding a member that others are built on.
class ServedTest : public ::testing::Test {
 protected:
  ServedTest() {
    // Emits its n ticks before it replies, with payloads 0 to n-1. The payload is JSON text, so
    // to_string(49) shows up in the stream as a bare 49 without quotes.
    table.add_sync("t_emit", [](ipc::CommandContext& c) {
      const auto n = c.arg<std::int64_t>("n");
      for (std::int64_t i = 0; i < n; ++i) c.app().emit("tick", std::to_string(i));
      return ipc::reply::null();
    });
    table.add_sync("t_origin", [](ipc::CommandContext& c) { return ipc::reply::ok(Json(c.origin())); });
    // Links a command's emit to the push stream: each emitted event becomes one message on the
    // stream that the server was given.
    handle.emit = [this](const std::string& e, const std::string& p) { events->push(event_message(e, p)); };
    auto manifests = builtin_manifests();
    // The grant has two halves: the manifest defines the permission and its commands, and the
    // capability below lists it by the same identifier. The two strings must match, and both lists
    // must be complete before the Acl is built.
    manifests.push_back(Manifest{"tests", {Permission{"allow-t-emit", std::nullopt, {"t_emit", "t_origin"}, {}}}, {}});
    auto cap = main_window_capability();
    cap.permissions.push_back("allow-t-emit");
    acl = std::make_unique<Acl>(manifests, std::vector<Capability>{cap});
    dispatcher = std::make_unique<ipc::Dispatcher>(table, states, handle, serial, pool);
    bridge = std::make_unique<PageBridge>(config, *acl, *dispatcher, assets, events, control);
    server = std::make_unique<ServedServer>(*bridge, *events);
    // Port 0 lets the system pick a free port. Binding happens before the thread starts, so the
    // port is known by the time a test body makes its first client.
    port = server->bind(0).value();
    thread = std::thread([this] { server->run(); });
  }
  ~ServedTest() override {
    // The thread sits in run() until stop() is called, so joining first would hang; a std::thread
    // destroyed while still joinable would end the process.
    server->stop();
    thread.join();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    // Turns a server that never answers into a failed request after ten seconds instead of a hung
    // test.
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers auth() { return {{"X-Velto-Token", server->token()}}; }

  AppConfig config = build_app_config();
  std::unique_ptr<Acl> acl;
  ipc::CommandTable table;
  core::StateRegistry states;
  ipc::AppHandle handle;
  core::SerialExecutor serial;
  core::TaskPool pool{2};
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  // Declared before the asset handler, which is constructed from it.
  core::AssetScope scope;
  AssetHandler assets{scope};
  // Shared ownership, because the dialog tests hand the same stream to ServedDialogs.
  std::shared_ptr<EventStream> events = std::make_shared<EventStream>();
  NoControl control;
  std::unique_ptr<PageBridge> bridge;
  std::unique_ptr<ServedServer> server;
  int port = 0;
  std::thread thread;
};

TEST_F(ServedTest, TokenHostAndOrigin) {
  EXPECT_EQ(server->address(), "http://127.0.0.1:" + std::to_string(port) + "/?token=" + server->token());
  EXPECT_GE(server->token().size(), 32u);
  auto c = client();
  const std::string p = std::to_string(port);
  struct Case {
    httplib::Headers headers;
    std::string path;
    int status;
  };
  // Header, cookie and query parameter each carry the token on their own. The cookie must be found
  // behind another one and match in full: the token plus "x" is refused. A right token doesn't
  // excuse a foreign Host or Origin, and the literal Origin "null" counts as foreign.
  const std::vector<Case> cases{
      {{}, "/", 403},
      {{{"X-Velto-Token", "wrong"}}, "/", 403},
      {{{"X-Velto-Token", server->token()}}, "/", 200},
      {{{"Cookie", "a=b; velto_token=" + server->token()}}, "/", 200},
      {{{"Cookie", "velto_token=" + server->token() + "x"}}, "/", 403},
      {{}, "/?token=" + server->token(), 200},
      {{}, "/?token=nope", 403},
      {{{"X-Velto-Token", server->token()}, {"Host", "evil.example:" + p}}, "/", 403},
      {{{"X-Velto-Token", server->token()}, {"Host", "localhost:" + p}}, "/", 200},
      {{{"X-Velto-Token", server->token()}, {"Origin", "http://evil.example"}}, "/", 403},
      {{{"X-Velto-Token", server->token()}, {"Origin", "http://localhost:" + p}}, "/", 200},
      {{{"X-Velto-Token", server->token()}, {"Origin", "null"}}, "/", 403},
  };
  for (const auto& t : cases) {
    auto r = c.Get(t.path, t.headers);
    // The result is empty when no response arrived, so it must be checked before it is
    // dereferenced.
    ASSERT_TRUE(r) << t.path;
    EXPECT_EQ(r->status, t.status) << t.path;
  }
  // The parser drops an empty Origin: a browser's POST (it sends fetch
  // metadata) must name its Origin; other local clients send none.
  const httplib::Headers browser{{"X-Velto-Token", server->token()}, {"Sec-Fetch-Site", "same-origin"}};
  httplib::Headers with_origin = browser;
  with_origin.emplace("Origin", "http://127.0.0.1:" + p);
  httplib::Headers empty_origin = browser;
  empty_origin.emplace("Origin", "");
  EXPECT_EQ(c.Post("/__window/close-request", browser, "", "text/plain")->status, 403);
  EXPECT_EQ(c.Post("/__window/close-request", empty_origin, "", "text/plain")->status, 403);
  // Here 404 means admitted: the request got past the token and Origin checks, and no
  // close-request handler has been set. A refusal would be 403, as in the two lines above.
  EXPECT_EQ(c.Post("/__window/close-request", with_origin, "", "text/plain")->status, 404);
  EXPECT_EQ(c.Post("/__window/close-request", auth(), "", "text/plain")->status, 404);

  // Opening the page with the token in its address also sets the cookie, so later requests can do
  // without the query parameter.
  auto r = c.Get("/?token=" + server->token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Set-Cookie"),
            "velto_token=" + server->token() + "; HttpOnly; SameSite=Strict; Path=/");
}

TEST_F(ServedTest, PushStreamCarriesEventsInOrder) {
  // Touched by the reader thread alone until it is joined; until then the test body watches only
  // the atomic flag.
  std::string received;
  std::atomic<bool> connected{false};
  std::thread reader([&] {
    auto c = client();
    c.Get("/__events", auth(), [&](const char* data, std::size_t len) {
      received.append(data, len);
      if (received.find(": connected") != std::string::npos) connected = true;
      // Returning false ends the request once the last of the 50 ticks is in. The search covers
      // everything received so far, because a chunk may end in the middle of a frame.
      return received.find("\"payload\":49}") == std::string::npos;
    });
  });
  // Waits up to two seconds (100 times 20 ms) for the stream to open, so that the ticks are not
  // emitted before anyone listens.
  for (int i = 0; i < 100 && !connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(connected);
  auto c = client();
  auto r = c.Post("/__ipc/t_emit", auth(), R"({"n":50})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  reader.join();
  std::size_t pos = 0;
  for (int i = 0; i < 50; ++i) {
    const std::string frame = "id: " + std::to_string(i + 1) + "\ndata: {\"type\":\"event\",\"event\":\"tick\",\"payload\":" +
                              std::to_string(i) + "}\n\n";
    // Each search starts where the previous frame ended, so a tick that came too early is not
    // found. Ids start at 1 on this fresh stream: tick 0 has id 1 and tick 49 has id 50.
    const auto at = received.find(frame, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << i;
    pos = at + frame.size();
  }
}

// A page names itself on its commands; only a plain id reaches the command
// (it is echoed into events every page receives).
TEST_F(ServedTest, CommandsSeeThePageThatCalledThem) {
  auto c = client();
  // A page id that is not acceptable doesn't fail the command: it still answers 200 and sees an
  // empty origin, just as with no header. The last case has only plain letters and is turned down
  // for its length.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"3f2a9c1e-7b4d-4e0a-9f6b-2c8d1e5a7b90", R"("3f2a9c1e-7b4d-4e0a-9f6b-2c8d1e5a7b90")"},
      {std::nullopt, R"("")"},
      {"a b", R"("")"},
      {"<script>", R"("")"},
      {std::string(65, 'a'), R"("")"},
  };
  for (const auto& [page, want] : cases) {
    auto headers = auth();
    if (page) headers.emplace("X-Velto-Page", *page);
    auto r = c.Post("/__ipc/t_origin", headers, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, want) << page.value_or("(none)");
  }
}

TEST_F(ServedTest, CloseRequestRouteReportsThePagesAnswer) {
  auto c = client();
  auto none = c.Post("/__window/close-request", auth(), "", "text/plain");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);

  std::optional<bool> answer = true;
  // The handler reads the local variable by reference, so each pass of the loop changes the next
  // reply. The assignment comes between requests, never during one.
  server->set_close_request_handler([&] { return answer; });
  // No value means the page gave no answer: the reply is still 200, but it has no "allow" field.
  for (const auto& [value, body] : std::vector<std::pair<std::optional<bool>, std::string>>{
           {true, R"({"answered":true,"allow":true})"},
           {false, R"({"answered":true,"allow":false})"},
           {std::nullopt, R"({"answered":false})"}}) {
    answer = value;
    auto r = c.Post("/__window/close-request", auth(), "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, body);
  }
  // the route is behind the token like every other
  auto refused = c.Post("/__window/close-request", "", "text/plain");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

TEST_F(ServedTest, DialogRoutesTakeUploadsWithTheTokenOnlyAndServeDownloads) {
  test::TempDir root;
  // An hour of unshown_grace far outlasts the test, so that limit can't run out while the dialog
  // is polled; no push stream is open here.
  auto dialogs =
      std::make_shared<ServedDialogs>(root.path(), events, ServedDialogOptions{.unshown_grace = std::chrono::hours(1)});
  platform::set_dialog_provider(dialogs);
  // A second server over the fixture's bridge, with its own port and token; client() and auth()
  // belong to the first one and don't fit it.
  ServedServer served(*bridge, *events, dialogs.get());
  const int dialog_port = served.bind(0).value();
  std::thread running([&] { served.run(); });
  httplib::Client c("127.0.0.1", dialog_port);
  c.set_read_timeout(10, 0);
  const httplib::Headers token{{"X-Velto-Token", served.token()}};

  // run() blocks until the dialog is answered, so it gets its own thread while the test body plays
  // the page.
  auto picked = std::async(std::launch::async, [&] {
    return dialogs->run({platform::DialogKind::kOpenFile, "", std::nullopt, ""}).paths;
  });
  std::string id;
  for (int i = 0; i < 100 && id.empty(); ++i) {
    auto pending = c.Get("/__dialog/pending", token);
    ASSERT_TRUE(pending);
    const auto list = Json::parse(pending->body)["dialogs"];
    if (!list.empty()) id = list[0]["id"];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(id.empty());
  // The file name tries to climb out of its folder. Only its last part, x.wav, may survive in the
  // path checked below.
  const httplib::MultipartFormDataItems form{{"file", "RIFF....", "../../x.wav", "audio/wav"}};
  auto refused = c.Post("/__dialog/" + id + "/files", form);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  // Without the token the upload must leave nothing on disk, not even the folder for uploads.
  EXPECT_FALSE(std::filesystem::exists(root / "tmp"));

  // The dialogs' small routes take small bodies only, with the token too.
  for (const char* tail : {"/stage", "/folder", "/commit?generation=1"}) {
    // Announces 2 MiB (2097152 bytes) and sends none of it, so the 413 has to come from the
    // headers alone.
    test::Raw raw(dialog_port);
    ASSERT_TRUE(raw.send("POST /__dialog/" + id + tail + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(dialog_port) +
                         "\r\nX-Velto-Token: " + served.token() + "\r\nContent-Length: 2097152\r\n\r\n"));
    EXPECT_TRUE(raw.read_response().starts_with("HTTP/1.1 413")) << tail;
  }
  auto accepted = c.Post("/__dialog/" + id + "/files", token, form);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200) << accepted->body;
  // Returns once the accepted upload has answered the open dialog.
  const auto paths = picked.get();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].filename(), "x.wav");
  // The upload lies exactly one folder below tmp, as tmp/<folder>/x.wav.
  EXPECT_EQ(paths[0].parent_path().parent_path(), root / "tmp");
  EXPECT_EQ(test::read_file(paths[0]), "RIFF....");

  {
    // A save dialog inside a command scope needs no page to answer: run() returns a path on this
    // same thread, the command's part is to write the file there, and after finish() the file is
    // listed as a download.
    platform::DialogCommandScope scope("export_text_file", [] { return std::string("{}"); });
    const auto saved = dialogs->run({platform::DialogKind::kSaveFile, "", std::nullopt, "文稿.txt"}).paths.at(0);
    test::write_file(saved, "正文");
    scope.finish("null");
  }
  const auto listed = Json::parse(c.Get("/__dialog/pending", token)->body)["downloads"];
  ASSERT_EQ(listed.size(), 1u);
  const std::string download = "/__dialog/" + listed[0]["id"].get<std::string>() + "/download";
  EXPECT_EQ(c.Get(download)->status, 401);
  // The header checked below carries the name twice. The plain form has one underscore for each
  // UTF-8 byte that is not ASCII, so the two characters of 文稿 give six; the filename* form keeps
  // the real name.
  auto got = c.Get(download, token);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "正文");
  // (the client decodes the percent signs of header values)
  EXPECT_EQ(got->get_header_value("Content-Disposition"),
            "attachment; filename=\"______.txt\"; filename*=UTF-8''文稿.txt");
  // A download is offered once. Its entry goes away shortly after the transfer rather than with
  // it, hence the polling before the 404 is expected.
  for (int i = 0; i < 100 && Json::parse(c.Get("/__dialog/pending", token)->body)["downloads"].size() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(c.Get(download, token)->status, 404);

  // The provider is unset first, then the server is stopped and joined, and the dialogs are shut
  // down last, since the server holds a plain pointer to them.
  platform::set_dialog_provider(nullptr);
  served.stop();
  running.join();
  dialogs->shutdown();
}

// What the commands of the dialog test did, in order.
struct CommandLog {
  // Guards the entries, which command handlers and the test body reach from different threads.
  std::mutex mu;
  std::vector<std::string> entries;
  void add(std::string e) {
    std::lock_guard lock(mu);
    entries.push_back(std::move(e));
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return entries;
  }
};

TEST_F(ServedTest, ACommandWaitingForThePagesAnswerHoldsUpNoOtherCommandAndKeepsItsOrder) {
  // Captured by value in the handlers, because the fixture's table outlives this test body.
  auto log = std::make_shared<CommandLog>();
  table.add_sync("t_write", [log](ipc::CommandContext& c) {
    log->add("write " + c.arg<std::string>("n"));
    return ipc::reply::null();
  });
  table.add_sync("t_read", [log](ipc::CommandContext&) { return ipc::reply::ok(Json(log->get().size())); });
  // Logs on both sides of the blocking call, so the log shows what ran while the dialog was open.
  table.add_sync("t_pick", [log](ipc::CommandContext&) {
    log->add("pick asks");
    auto r = platform::run_file_dialog({platform::DialogKind::kPickFolder, "选择媒体存放目录", std::nullopt, ""});
    log->add("pick answered");
    return ipc::reply::ok(Json(r.paths.empty() ? "" : r.paths[0].string()));
  });
  table.set_access("t_read", ipc::Access::kReadOnly);
  table.set_access("t_pick", ipc::Access::kDialog);
  auto manifests = builtin_manifests();
  manifests.push_back(Manifest{"tests", {Permission{"allow-t", std::nullopt, {"t_write", "t_read", "t_pick"}, {}}}, {}});
  auto cap = main_window_capability();
  cap.permissions.push_back("allow-t");
  // The fixture's own access list grants none of these commands, so the test builds a second list
  // and bridge over the same dispatcher and table.
  Acl dialog_acl(manifests, std::vector<Capability>{cap});
  PageBridge dialog_bridge(config, dialog_acl, *dispatcher, assets, events, control);

  test::TempDir root;
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv(platform::kDialogScriptEnv);
  // The clock stands still: the page's dialog waits as long as the test needs.
  auto dialogs = std::make_shared<ServedDialogs>(
      root.path(), events, ServedDialogOptions{.clock = [] { return std::chrono::steady_clock::time_point{}; }});
  platform::set_dialog_provider(dialogs);
  // Gives the wait for a dialog a StepAside object: while t_pick waits, it leaves its turn on the
  // serial executor, and a write can run. Without it "write 2" would be stuck behind the open
  // dialog.
  platform::set_dialog_wait_scope([] { return std::make_shared<core::SerialExecutor::StepAside>(); });
  ServedServer served(dialog_bridge, *events, dialogs.get());
  const int dialog_port = served.bind(0).value();
  std::thread running([&] { served.run(); });
  const httplib::Headers token{{"X-Velto-Token", served.token()}, {"X-Velto-Page", "page-1"}};
  auto call = [&](const std::string& cmd, const std::string& body = "{}") {
    httplib::Client c("127.0.0.1", dialog_port);
    c.set_read_timeout(10, 0);
    auto r = c.Post("/__ipc/" + cmd, token, body, "application/json");
    // -1 stands for no response at all, a value no HTTP status can have.
    return r ? r->status : -1;
  };
  // The page's push stream.
  std::thread stream([&] {
    httplib::Client c("127.0.0.1", dialog_port);
    // Uses the same page id as the commands and keeps reading until the server closes the stream,
    // so this thread can only be joined after stop().
    c.Get("/__events?page=page-1", token, [](const char*, std::size_t) { return true; });
  });

  ASSERT_EQ(call("t_write", R"({"n":"1"})"), 200);
  auto picked = std::async(std::launch::async, [&] {
    httplib::Client c("127.0.0.1", dialog_port);
    // Longer than the other clients' ten seconds, because this reply comes only after the folder
    // is chosen further down.
    c.set_read_timeout(30, 0);
    auto r = c.Post("/__ipc/t_pick", token, "{}", "application/json");
    return r ? r->body : std::string("no answer");
  });
  std::string id;
  for (int i = 0; i < 200 && id.empty(); ++i) {
    httplib::Client c("127.0.0.1", dialog_port);
    const auto list = Json::parse(c.Get("/__dialog/pending", token)->body)["dialogs"];
    if (!list.empty()) id = list[0]["id"];
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(id.empty());
  // While the page's user chooses, every other command answers, writes included.
  EXPECT_EQ(call("t_write", R"({"n":"2"})"), 200);
  EXPECT_EQ(call("t_read"), 200);
  // The dialog is still open at this point, which proves that the write and the read above did not
  // wait for it.
  EXPECT_EQ(picked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  httplib::Client c("127.0.0.1", dialog_port);
  EXPECT_EQ(c.Post("/__dialog/" + id + "/folder", token, Json{{"path", root.path().string()}}.dump(), "application/json")->status,
            200);
  EXPECT_EQ(picked.get(), Json(root.path().string()).dump());
  // "write 2" has to fall between the two pick entries. t_read adds no entry of its own.
  EXPECT_EQ(log->get(), (std::vector<std::string>{"write 1", "pick asks", "write 2", "pick answered"}));

  platform::set_dialog_wait_scope({});
  platform::set_dialog_provider(nullptr);
  served.stop();
  running.join();
  stream.join();
  dialogs->shutdown();
}

TEST_F(ServedTest, MalformedRangesGetTheWholeFileAndOnlyUnsatisfiableOnes416) {
  test::TempDir root;
  test::write_file(root / "projects/p/a.wav", "0123456789");
  assets.set_data_root(root.path());
  // The address needs the real path, since a temporary folder may be reached through a link. The
  // path is absolute, so the URL has two slashes after __asset.
  const std::string path = "/__asset/" + (fs::canonical(root.path()) / "projects/p/a.wav").string();
  auto c = client();
  struct Case {
    std::string range;
    int status;
    std::string body;
  };
  // The file has ten bytes, at offsets 0 to 9. "2-4" includes both ends and gives three bytes;
  // "-3" means the last three. Backwards, unknown, unreadable and multiple ranges are ignored and
  // give the whole file. "10-" starts just past the end and "-0" asks for nothing, so both get
  // 416.
  const std::vector<Case> cases{
      {"", 200, "0123456789"},          {"bytes=2-4", 206, "234"},     {"bytes=-3", 206, "789"},
      {"bytes=5-4", 200, "0123456789"}, {"items=0-1", 200, "0123456789"}, {"bytes=x-y", 200, "0123456789"},
      {"bytes=0-1,3-4", 200, "0123456789"}, {"bytes=", 200, "0123456789"}, {"bytes=10-", 416, ""},
      {"bytes=-0", 416, ""},
  };
  for (const auto& t : cases) {
    httplib::Headers h = auth();
    if (!t.range.empty()) h.emplace("Range", t.range);
    auto r = c.Get(path, h);
    ASSERT_TRUE(r) << t.range;
    EXPECT_EQ(r->status, t.status) << t.range;
    if (t.status != 416) EXPECT_EQ(r->body, t.body) << t.range;
    // A 416 still tells the client the file's size, ten bytes.
    if (t.status == 416) EXPECT_EQ(r->get_header_value("Content-Range"), "bytes */10");
  }
}

TEST_F(ServedTest, RefusedCommandsAreAnsweredWithoutWaitingForTheirBodies) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string token = "X-Velto-Token: " + server->token() + "\r\n";
  struct Case {
    std::string head;
    std::string status;
  };
  // None of these bodies is ever sent, so a server that read the body first would leave the client
  // waiting. A missing token or foreign Host gives 403 whatever the length; with both right, the
  // announced 512 MiB gives 413. The dialog route answers 401 instead.
  const std::vector<Case> cases{
      {"POST /__ipc/t_emit HTTP/1.1\r\n" + host + "Content-Length: 536870912\r\n\r\n", "HTTP/1.1 403"},
      {"POST /__ipc/t_emit HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 403"},
      {"POST /__ipc/t_emit HTTP/1.1\r\nHost: evil:1\r\n" + token + "Content-Length: 9\r\n\r\n", "HTTP/1.1 403"},
      {"POST /__ipc/t_emit HTTP/1.1\r\n" + host + token + "Content-Length: 536870912\r\n\r\n", "HTTP/1.1 413"},
      {"POST /__dialog/0123456789abcdef0123456789abcdef/stage HTTP/1.1\r\n" + host + "Content-Length: 9\r\n\r\n",
       "HTTP/1.1 401"},
  };
  for (const auto& t : cases) {
    test::Raw raw(port);
    ASSERT_TRUE(raw.send(t.head));
    EXPECT_TRUE(raw.read_response().starts_with(t.status)) << t.head;
  }
}

TEST_F(ServedTest, StopEndsOpenStreams) {
  std::thread reader([&] {
    auto c = client();
    c.Get("/__events", auth(), [](const char*, std::size_t) { return true; });
  });
  // Gives the reader time to open its stream; stopping earlier would test nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The fixture's destructor calls stop() again after this, so a second call must do no harm.
  server->stop();
  reader.join();  // an open stream left open would hold this for ever
}

}  // namespace
}  // namespace velto::shell
