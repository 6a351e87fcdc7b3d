/*
 * Drives a PageBridge as the page would, with commands, channels, events and file requests, and
 * checks the exact answers. A command goes through the access list and the command table to a
 * handler, and its reply comes back through a callback; channel messages and events go to the push
 * sink instead. The fixture replaces the sink and the shell control with recorders, so a test can
 * see what was sent and what the shell was told to do. Separate tests cover gzip unpacking and the
 * Accept-Encoding check.
 */
#include "shell/bridge.h"
#include "shell/embedded_assets.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace velto::shell {
namespace {

// Keeps pushed messages in order of arrival. The lock is there because commands may push from an
// executor's thread while the test thread reads.
class RecordingPush final : public PushSink {
 public:
  void push(std::string json) override {
    std::lock_guard lock(mu);
    messages.push_back(std::move(json));
  }
  // Returns a copy made under the lock; the recorded list is not emptied, so a second call gives
  // the earlier messages again.
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return messages;
  }
  std::mutex mu;
  std::vector<std::string> messages;
};

// Notes each request to the shell instead of carrying it out, so a test can ask for an exit and go
// on running.
class RecordingControl final : public ShellControl {
 public:
  void close_response(bool allow) override { closes.push_back(allow); }
  void exit(int code) override { exits.push_back(code); }
  void restart() override { ++restarts; }
  std::vector<bool> closes;
  std::vector<int> exits;
  int restarts = 0;
};

// Extends the built-in access list with a permission for four of the test commands, which the main
// window's capability then names. `t_unlisted` is left out on purpose of the refusal test: it is
// in the command table but not permitted.
Acl test_acl() {
  auto manifests = builtin_manifests();
  manifests.push_back(Manifest{
      "tests", {Permission{"allow-tests", std::nullopt, {"t_ok", "t_fail", "t_channel", "t_emit"}, {}}}, {}});
  auto cap = main_window_capability();
  cap.permissions.push_back("allow-tests");
  return Acl(manifests, {cap});
}

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    // Reading `name` fails when the key is missing or the body is raw bytes; the table of replies
    // below checks the resulting 400 messages.
    table.add_sync("t_ok", [](ipc::CommandContext& c) {
      return ipc::reply::ok(OJson("hi " + c.arg<std::string>("name")));
    });
    table.add_async("t_fail", [](ipc::CommandContext&) { return ipc::reply::text("boom"); });
    table.add_async("t_channel", [](ipc::CommandContext& c) {
      auto ch = c.channel("onEvent");
      // Sends three numbered messages before the command replies, so that a change of order would
      // show.
      for (int i = 0; i < 3; ++i) ch->send("{\"n\":" + std::to_string(i) + "}");
      return ipc::reply::null();
    });
    table.add_sync("t_emit", [](ipc::CommandContext& c) {
      c.app().emit("progress", "{\"batch\":1}");
      return ipc::reply::null();
    });
    // Does nothing, and is registered so that its refusal can be told from that of an unknown
    // command: 403 here, 404 there.
    table.add_sync("t_unlisted", [](ipc::CommandContext&) { return ipc::reply::null(); });
    // Application events take the same sink as channel messages, so their relative order can be
    // checked in one list.
    handle.emit = [this](const std::string& e, const std::string& p) { push->push(event_message(e, p)); };
    // Built in the constructor's body, after the commands and the emit hook are in place, and
    // before the bridge, which takes a reference to it.
    dispatcher = std::make_unique<ipc::Dispatcher>(table, states, handle, serial, pool);
    bridge = std::make_unique<PageBridge>(config, acl, *dispatcher, assets, push, control,
                                          BridgeOptions{.gzip_passthrough = true});
  }

  // Turns the callback of invoke into a plain return value. The callback refers to the local
  // promise, which is sound because this blocks until the answer arrives; an answer that never
  // came would hang the test here. The caller is the window labelled "main".
  PageResponse call(const std::string& command, const std::string& body,
                    const std::string& content_type = "application/json") {
    std::promise<PageResponse> p;
    bridge->invoke("main", command, content_type, body, [&p](PageResponse r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  }

  AppConfig config = build_app_config();
  Acl acl = test_acl();
  ipc::CommandTable table;
  core::StateRegistry states;
  ipc::AppHandle handle;
  core::SerialExecutor serial;
  core::TaskPool pool{2};
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  core::AssetScope scope;
  AssetHandler assets{scope};
  // Shared with the bridge, so the test can read the messages the bridge has pushed.
  std::shared_ptr<RecordingPush> push = std::make_shared<RecordingPush>();
  RecordingControl control;
  std::unique_ptr<PageBridge> bridge;
};

TEST_F(BridgeTest, CommandRepliesAndRefusals) {
  struct Case {
    std::string command, body;
    int status;
    std::string reply;
  };
  // Replies are compared as JSON text, so a string carries its own quotes: t_ok with the name x
  // gives "hi x" in quotes. Command names are case-sensitive, which makes T_OK an unknown command.
  // Arguments that are missing or cannot be parsed give 400, like a failure inside the command.
  const std::vector<Case> cases{
      {"t_ok", R"({"name":"x"})", 200, R"("hi x")"},
      {"t_ok", "{}", 400, R"("invalid args `name` for command `t_ok`: command t_ok missing required key name")"},
      {"t_fail", "{}", 400, R"("boom")"},
      {"t_unlisted", "{}", 403, R"("Command t_unlisted not allowed by ACL")"},
      {"plugin:window|set_title", "{}", 403, R"("Command plugin:window|set_title not allowed by ACL")"},
      {"plugin:window|destroy", "{}", 404, R"("Command plugin:window|destroy not found")"},
      {"no_such_command", "{}", 404, R"("Command no_such_command not found")"},
      {"T_OK", "{}", 404, R"("Command T_OK not found")"},
      // Permitted, but not (yet) in the command table.
      {"project_list", "{}", 404, R"("Command project_list not found")"},
      {"t_ok", "{not json", 400, R"("invalid JSON arguments for command t_ok")"},
  };
  for (const auto& c : cases) {
    const PageResponse r = call(c.command, c.body);
    EXPECT_EQ(r.status, c.status) << c.command << " " << c.body;
    EXPECT_EQ(r.body, c.reply) << c.command << " " << c.body;
    EXPECT_EQ(r.content_type, "application/json");
  }
  // A body sent as raw bytes reaches the command as such.
  EXPECT_EQ(call("t_ok", "\x01\x02", "application/octet-stream").body,
            R"("invalid args `name` for command `t_ok`: command t_ok expected a value for key name but the IPC call used a bytes payload")");
}

// Exit and restart are returned as an `after_sent` action for the sender to run, since acting at
// once would end the process before the page had its answer. The test plays the sender and runs
// the action itself.
TEST_F(BridgeTest, ShellCommandsAnswerThenAct) {
  PageResponse exit = call("__shell_exit", R"({"code":7})");
  EXPECT_EQ(exit.status, 200);
  EXPECT_EQ(exit.body, "null");
  EXPECT_TRUE(control.exits.empty()) << "exit must wait until the answer is out";
  ASSERT_TRUE(exit.after_sent);
  exit.after_sent();
  EXPECT_EQ(control.exits, std::vector<int>{7});

  // A code of the wrong type fails while arguments are decoded, so no action is attached and
  // nothing would exit.
  PageResponse bad = call("__shell_exit", R"({"code":"x"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.starts_with(R"("invalid args `code` for command `__shell_exit`)")) << bad.body;
  EXPECT_FALSE(bad.after_sent);

  // An empty body is accepted for this command, which takes no arguments here.
  PageResponse restart = call("__shell_restart", "");
  ASSERT_TRUE(restart.after_sent);
  restart.after_sent();
  EXPECT_EQ(control.restarts, 1);

  // Unlike exit and restart, these reach the control without the test running any `after_sent`
  // action.
  EXPECT_EQ(call("__shell_close_response", R"({"allow":false})").status, 200);
  EXPECT_EQ(call("__shell_close_response", R"({"allow":true})").status, 200);
  EXPECT_EQ(control.closes, (std::vector<bool>{false, true}));
}

TEST_F(BridgeTest, UpdaterAndProcessCommandsAreTheMainWindowsOnly) {
  // Routed to the shell's updater: arguments are decoded there.
  const PageResponse no_rid = call("plugin:updater|install", "{}");
  // 400 and not 403 or 404: the command passed the access list and failed while its arguments were
  // read.
  EXPECT_EQ(no_rid.status, 400);
  EXPECT_EQ(no_rid.body,
            R"("invalid args `rid` for command `plugin:updater|install`: command plugin:updater|install missing required key rid")");
  // No check has handed out number 77. The text says that there is no update with that number and
  // asks to check for updates again.
  EXPECT_EQ(call("plugin:updater|download_and_install", R"({"rid":77,"onEvent":"__CHANNEL__:1"})").body,
            R"("没有编号为 77 的更新，请重新检查更新")");
  for (const char* command : {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                              "plugin:updater|download_and_install", "plugin:process|restart", "plugin:process|exit"}) {
    // call() speaks for the main window, so another label needs its own invoke. The same commands
    // are refused there before their arguments matter, as the body lacks `rid` and the answer is
    // still 403.
    std::promise<PageResponse> p;
    bridge->invoke("other", command, "application/json", "{}", [&p](PageResponse r) { p.set_value(std::move(r)); });
    const PageResponse r = p.get_future().get();
    EXPECT_EQ(r.status, 403) << command;
    EXPECT_EQ(r.body, "\"Command " + std::string(command) + " not allowed by ACL\"");
  }
  PageResponse restart = call("plugin:process|restart", "{}");
  ASSERT_TRUE(restart.after_sent);
  restart.after_sent();
  // Still 1: the refused restart from the other window did not reach the control.
  EXPECT_EQ(control.restarts, 1);
}

// The number after the `__CHANNEL__:` prefix becomes the message's id, as a string. Both calls
// have returned before the list is read, so the messages have to be out by the time of the reply.
TEST_F(BridgeTest, ChannelMessagesAndEventsArePushedInOrder) {
  EXPECT_EQ(call("t_channel", R"({"onEvent":"__CHANNEL__:42"})").status, 200);
  EXPECT_EQ(call("t_emit", "{}").status, 200);
  EXPECT_EQ(push->taken(), (std::vector<std::string>{
                               R"({"type":"channel","id":"42","message":{"n":0}})",
                               R"({"type":"channel","id":"42","message":{"n":1}})",
                               R"({"type":"channel","id":"42","message":{"n":2}})",
                               R"({"type":"event","event":"progress","payload":{"batch":1}})",
                           }));
  // A bare number without the prefix is refused rather than taken as an id.
  const PageResponse bad = call("t_channel", R"({"onEvent":"42"})");
  EXPECT_EQ(bad.body, R"("invalid channel value `42`, expected a string in the `__CHANNEL__:ID` format")");
}

TEST_F(BridgeTest, IndexCarriesAFreshNonceInPageAndPolicy) {
  // Reads the nonce from the policy header. With no match it reports the policy and returns an
  // empty string, which the length check below then fails; an ASSERT cannot be used in a lambda
  // that returns a value.
  auto nonce_of = [](const PageResponse& r) {
    std::smatch m;
    const std::string csp = r.headers.at("Content-Security-Policy");
    EXPECT_TRUE(std::regex_search(csp, m, std::regex("style-src 'self' 'nonce-([0-9a-f]+)'"))) << csp;
    return m.size() > 1 ? m[1].str() : std::string();
  };
  const PageResponse a = bridge->get("/", {});
  const PageResponse b = bridge->get("/index.html", {});
  ASSERT_EQ(a.status, 200);
  const std::string na = nonce_of(a);
  const std::string nb = nonce_of(b);
  // 32 hex digits are 128 bits.
  EXPECT_GE(na.size(), 32u);
  EXPECT_NE(na, nb);
  EXPECT_EQ(a.body.find(kStyleNoncePlaceholder), std::string::npos);
  // The page and its policy must carry the same nonce, or the browser would block the page's style
  // elements.
  EXPECT_NE(a.body.find("nonce=\"" + na + "\""), std::string::npos);
  // A stored copy would bring an old nonce back.
  EXPECT_EQ(a.headers.at("Cache-Control"), "no-store");
}

TEST_F(BridgeTest, EmbeddedFilesCompressedOrPlain) {
  const auto files = frontend_assets();
  ASSERT_FALSE(files.empty());
  const EmbeddedAsset* other = nullptr;
  for (const auto& f : files) {
    // The index is passed over because its body is changed for each request by the nonce, so it
    // would not match the embedded size. The loop ends with the last other file.
    if (f.path != "/index.html") other = &f;
  }
  ASSERT_NE(other, nullptr);
  const PageResponse gz = bridge->get(std::string(other->path), {{"Accept-Encoding", "gzip, deflate, br"}});
  EXPECT_EQ(gz.headers.at("Content-Encoding"), "gzip");
  // A quality of 0 means that the client refuses gzip, so the bridge has to unpack the embedded
  // data itself.
  const PageResponse plain = bridge->get(std::string(other->path), {{"Accept-Encoding", "gzip;q=0"}});
  EXPECT_FALSE(plain.headers.contains("Content-Encoding"));
  EXPECT_EQ(plain.body.size(), other->raw_size);
  // Unpacking the compressed answer must give the same bytes as the plain one.
  EXPECT_EQ(gunzip(gz.body), plain.body);

  EXPECT_EQ(bridge->get("/no/such/file.js", {}).status, 404);
  EXPECT_EQ(bridge->get("/__nothing", {}).status, 404);
}

TEST(Gzip, RefusesCorruptData) {
  EXPECT_THROW(gunzip("not gzip at all"), std::runtime_error);
  const EmbeddedAsset* index = find_frontend_asset("/index.html");
  ASSERT_NE(index, nullptr);
  // Half a stream starts as valid gzip, so this catches a reader that returns what it has when the
  // input ends early.
  EXPECT_THROW(gunzip(index->gzip.substr(0, index->gzip.size() / 2)), std::runtime_error);
}

// Header and encoding names match in any letter case, and `*` stands for gzip as well. With no
// header the answer is plain.
TEST(AcceptEncoding, Gzip) {
  EXPECT_TRUE(accepts_gzip({{"Accept-Encoding", "gzip"}}));
  EXPECT_TRUE(accepts_gzip({{"accept-encoding", "br, GZIP;q=0.5"}}));
  EXPECT_TRUE(accepts_gzip({{"Accept-Encoding", "*"}}));
  EXPECT_FALSE(accepts_gzip({{"Accept-Encoding", "gzip;q=0"}}));
  EXPECT_FALSE(accepts_gzip({{"Accept-Encoding", "br, deflate"}}));
  EXPECT_FALSE(accepts_gzip({}));
}

}  // namespace
}  // namespace velto::shell
