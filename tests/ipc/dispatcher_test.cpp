// Where commands run: writes and dialogs in arrival order on the serial
// thread, reads beside it once the writes their page sent before them are done, and no
// waiting dialog holding a database connection.
#include "app/application.h"
#include "ipc/dispatcher.h"
#include "platform/file_dialogs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace velto::ipc {
namespace {

using namespace std::chrono_literals;

// A gate the test opens; bodies wait on it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Replies by command, in the order they arrived. A reply that never comes
// fails the test after a minute (a hang guard, never the verdict itself).
class Replies {
 public:
  std::function<void(Reply)> to(std::string name) {
    auto p = std::make_shared<std::promise<Reply>>();
    {
      std::lock_guard lock(mu_);
      futures_.emplace(name, p->get_future().share());
    }
    return [p](Reply r) { p->set_value(std::move(r)); };
  }
  std::optional<Reply> get(const std::string& name) {
    std::shared_future<Reply> f;
    {
      std::lock_guard lock(mu_);
      f = futures_.at(name);
    }
    if (f.wait_for(60s) != std::future_status::ready) return std::nullopt;
    return f.get();
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_future<Reply>> futures_;
};

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    auto body = [this](std::string name, Gate* gate) {
      return [this, name, gate](CommandContext& c) {
        if (gate) gate->wait();
        if (c.opt<bool>("fail").value_or(false)) throw std::runtime_error("failed");
        std::lock_guard lock(mu);
        order.push_back(name);
        return reply::ok(OJson(order.size()));
      };
    };
    table.add_sync("w1", body("w1", &write_gate));
    table.add_sync("w2", body("w2", &second_gate));
    table.add_sync("dialog", body("dialog", &dialog_gate));
    table.set_access("dialog", Access::kDialog);
    table.add_sync("read", body("read", nullptr));
    table.set_access("read", Access::kReadOnly);
    // Answers only when all four readers run at once.
    table.add_sync("together", [this](CommandContext&) {
      together.arrive_and_wait();
      return reply::null();
    });
    table.set_access("together", Access::kReadOnly);
    dispatcher = std::make_unique<Dispatcher>(table, states, AppHandle{}, serial, pool, 4);
  }
  void TearDown() override {
    write_gate.open();
    second_gate.open();
    dialog_gate.open();
  }

  void send(const std::string& command, const std::string& as, Json args = Json::object(), std::string page = {}) {
    Invocation inv;
    inv.command = command;
    inv.payload = std::move(args);
    inv.origin = std::move(page);
    inv.respond = replies.to(as);
    ASSERT_TRUE(dispatcher->dispatch_invoke(std::move(inv)));
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mu);
    return order;
  }

  Gate write_gate, second_gate, dialog_gate;
  std::latch together{4};
  std::mutex mu;
  std::vector<std::string> order;
  CommandTable table;
  core::StateRegistry states;
  core::SerialExecutor serial;
  core::TaskPool pool{2};
  Replies replies;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(Routing, AReadWaitsForTheWritesSentBeforeItOnly) {
  send("w1", "w1");
  send("read", "read");
  send("w2", "w2");
  write_gate.open();
  // Answered while w2, sent after it, still waits.
  auto read = replies.get("read");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->json, "2");
  second_gate.open();
  ASSERT_TRUE(replies.get("w2"));
  EXPECT_EQ(ran(), (std::vector<std::string>{"w1", "read", "w2"}));
}

TEST_F(Routing, AReadWaitsForItsOwnPagesWritesNotAnothersOnes) {
  // Page a's write waits; page b's read and an unnamed caller's read run
  // beside it, page a's own read waits for it. Then b writes and reads.
  send("w1", "a-write", Json::object(), "a");
  send("read", "a-read", Json::object(), "a");
  send("read", "b-read", Json::object(), "b");
  send("read", "unnamed-read");
  ASSERT_TRUE(replies.get("b-read"));
  ASSERT_TRUE(replies.get("unnamed-read"));
  EXPECT_EQ(ran(), (std::vector<std::string>(2, "read")));
  write_gate.open();
  ASSERT_TRUE(replies.get("a-read"));
  EXPECT_EQ(ran(), (std::vector<std::string>{"read", "read", "w1", "read"}));
  second_gate.open();
  send("w2", "b-write", Json::object(), "b");
  send("read", "b-again", Json::object(), "b");
  auto again = replies.get("b-again");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->json, "6");
}

TEST_F(Routing, ReadsRunBesideAWaitingDialogAndBesideEachOther) {
  second_gate.open();
  send("dialog", "dialog");
  for (int i = 0; i < 4; ++i) send("together", "together " + std::to_string(i));
  send("read", "read");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(replies.get("together " + std::to_string(i))) << i;
  auto read = replies.get("read");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->json, "1");  // before the dialog answered
  // The serial order holds behind the dialog: a write waits for it.
  send("w2", "w2");
  dialog_gate.open();
  ASSERT_TRUE(replies.get("w2"));
  EXPECT_EQ(ran(), (std::vector<std::string>{"read", "dialog", "w2"}));
}

TEST_F(Routing, AFailedWriteStillLetsLaterReadsRun) {
  write_gate.open();
  send("w1", "w1", {{"fail", true}});
  send("read", "read");
  auto w1 = replies.get("w1");
  ASSERT_TRUE(w1);
  EXPECT_FALSE(w1->ok);
  EXPECT_EQ(w1->json, "\"failed\"");
  ASSERT_TRUE(replies.get("read"));
}

TEST(CommandTableAccess, OnlyRegisteredSynchronousCommandsCanBeMarked) {
  CommandTable t;
  t.add_async("a", [](CommandContext&) { return reply::null(); });
  EXPECT_THROW(t.set_access("a", Access::kReadOnly), std::logic_error);
  EXPECT_THROW(t.set_access("missing", Access::kReadOnly), std::logic_error);
}

// A one-shot `invoke` builds its table for the one command it runs.
TEST(CommandTableAccess, ATableForOneCommandHoldsItAloneAsTheFullTableHasIt) {
  CommandTable full;
  register_all_commands(full);
  const auto names = full.names();
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    CommandTable one;
    one.keep_only(name);
    register_all_commands(one);
    ASSERT_EQ(one.names(), std::vector<std::string>{name});
    const auto* entry = one.find(name);
    EXPECT_EQ(entry->kind, full.find(name)->kind) << name;
    EXPECT_EQ(entry->access, full.find(name)->access) << name;
  }
  CommandTable none;
  none.keep_only("no_such_command");
  register_all_commands(none);
  EXPECT_TRUE(none.names().empty());
}

// Answers no dialog until told to; counts the dialogs waiting.
class HeldDialogs final : public platform::DialogProvider {
 public:
  platform::DialogResult run(const platform::DialogRequest&) override {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_; });
    return {};
  }
  void command_started(std::uint64_t, std::string_view, const std::function<std::string()>&) override {}
  void command_finished(std::uint64_t, std::string_view) override {}
  bool wait_for(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 60s, [&] { return waiting_ >= n; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool released_ = false;
};

// Eight tabs each with a lexicon-bundle dialog open, and the other
// pick-then-read commands waiting too: the pool keeps every connection, so
// the autosave's and the home screen's commands are answered.
TEST(WaitingDialogs, HoldNoDatabaseConnection) {
  test::TempDir xdg;
  ::setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", platform::kDialogScriptEnv}) ::unsetenv(v);
  auto dialogs = std::make_shared<HeldDialogs>();
  platform::set_dialog_provider(dialogs);
  {
    // Whatever ends the test, the dialogs are answered before the application goes.
    struct Release {
      HeldDialogs& d;
      ~Release() { d.release(); }
    };
    app::Application app;
    Release release{*dialogs};
    app.start_companion = false;
    ASSERT_TRUE(app::app_setup(app).has_value());
    Replies replies;
    auto send = [&](const std::string& cmd, Json args, const std::string& as) {
      Invocation inv;
      inv.command = cmd;
      inv.payload = std::move(args);
      inv.respond = replies.to(as);
      ASSERT_TRUE(app.dispatcher->dispatch_invoke(std::move(inv)));
    };
    send("create_empty_project", {{"name", "P"}}, "create");
    auto created = replies.get("create");
    ASSERT_TRUE(created && created->ok);
    send("create_empty_text_file", {{"projectId", Json::parse(created->json)["id"]}, {"name", "f"}}, "file");
    auto file = replies.get("file");
    ASSERT_TRUE(file && file->ok);
    const std::string file_id = Json::parse(file->json)["files"][0]["id"];

    const std::vector<std::pair<std::string, Json>> pickers = {
        {"lexicon_bundle_export", {{"stableOnly", true}}},
        {"import_exchange_bundle_preview", Json::object()},
        {"import_project_bundle", Json::object()},
        {"quality_export_correction_memory_jsonl", {{"redactText", true}}},
    };
    for (int i = 0; i < 8; ++i) send("lexicon_bundle_import_preview", Json::object(), "import " + std::to_string(i));
    for (const auto& [cmd, args] : pickers) send(cmd, args, cmd);
    ASSERT_TRUE(dialogs->wait_for(8 + static_cast<int>(pickers.size())));
    // Every connection back in the pool while the dialogs wait (a start-up
    // task may hold one for a moment, so this waits for the count).
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (app.app_state->pool->idle_count() < 8 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(app.app_state->pool->idle_count(), 8u);

    // The home screen's list and an autosave, while every dialog waits.
    send("project_list", Json::object(), "list");
    const Json segment = {{"uid", "u1"}, {"idx", 0}, {"start_sec", 0.0}, {"end_sec", 1.0}, {"text", "AAA"}};
    send("file_save_segments", {{"fileId", file_id}, {"segments", {segment}}}, "save");
    auto list = replies.get("list");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->ok) << list->json;
    EXPECT_NE(list->json.find("\"P\""), std::string::npos) << list->json;
    auto saved = replies.get("save");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->json, "null");

    dialogs->release();
    for (int i = 0; i < 8; ++i) {
      auto r = replies.get("import " + std::to_string(i));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->json, "null");
    }
    for (const auto& [cmd, args] : pickers) {
      auto r = replies.get(cmd);
      ASSERT_TRUE(r) << cmd;
      EXPECT_EQ(r->json, "null") << cmd;
    }
  }
  platform::set_dialog_provider(nullptr);
}

}  // namespace
}  // namespace velto::ipc
