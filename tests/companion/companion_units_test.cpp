// The companion's own pieces: pause segmentation, model folders in the
// cache, the hub's file list, model downloads from a fake hub on loopback
// (resume after a cut connection, cancel, a model or a listed file the hub
// lacks), and the version check of sherpa-onnx's library.
#include "engine.h"
#include "prepare.h"
#include "pocketsphinx_recognizer.h"
#include "segmenter.h"
#include "server.h"
#include "sherpa_onnx.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

namespace velto::companion {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Mono samples at 16 kHz: a 220 Hz tone inside each [begin, end) range given in seconds, zeros
// elsewhere. {1.0, 1.5} fills samples 16000 to 23999. Ranges must end within `total`, as the
// writes are not bounds-checked.
std::vector<std::int16_t> tone_with_pauses(const std::vector<std::pair<double, double>>& speech, double total) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(total * 16000), 0);
  for (auto [a, b] : speech) {
    for (auto i = static_cast<std::size_t>(a * 16000); i < static_cast<std::size_t>(b * 16000); ++i) {
      s[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * i / 16000.0));
    }
  }
  return s;
}

TEST(Segmenter, CutsAtPausesOnly) {
  // Two words 1 s apart, one with a 0.1 s gap inside, and a click.
  auto s = tone_with_pauses({{1.0, 1.5}, {1.6, 2.0}, {3.0, 3.8}, {5.0, 5.05}}, 6.0);
  auto r = find_speech_regions(s);
  // The gap from 1.5 to 1.6 s does not split the first region, and the 0.05 s click at 5.0 s is
  // too short to make a third.
  ASSERT_EQ(r.size(), 2u);
  // 0.011 s is 176 samples, so an edge may be off by slightly more than 10 ms.
  EXPECT_NEAR(r[0].begin / 16000.0, 1.0, 0.011);
  EXPECT_NEAR(r[0].end / 16000.0, 2.0, 0.011);
  EXPECT_NEAR(r[1].begin / 16000.0, 3.0, 0.011);
  EXPECT_NEAR(r[1].end / 16000.0, 3.8, 0.011);
  // Margins never reach into the neighbour's speech.
  EXPECT_LE(r[0].padded_end, r[1].begin);
  // Strictly less: there is silence before 3.0 s, so a margin has to be there.
  EXPECT_LT(r[1].padded_begin, r[1].begin);

  // A long stretch without a pause is cut into pieces of at most 20 s.
  auto long_speech = tone_with_pauses({{0.5, 50.5}}, 51.0);
  auto pieces = find_speech_regions(long_speech);
  // 50 s of tone in pieces of at most 20 s needs at least three.
  ASSERT_GE(pieces.size(), 3u);
  // The bound is 320160 samples: 20 s plus 10 ms of slack.
  for (const auto& p : pieces) EXPECT_LE(p.end - p.begin, 20u * 16000u + 160u);
  // 51 s is 816000 samples, which take two windows; no samples take none.
  EXPECT_EQ(window_count(long_speech.size(), 16000), 2u);
  EXPECT_EQ(window_count(0, 16000), 0u);
  EXPECT_TRUE(find_speech_regions(std::vector<std::int16_t>(16000, 0)).empty());
}

TEST(SherpaOnnxLibrary, AnotherReleaseOrAMissingFileIsRefused) {
  // The fake library has every function the loader looks up, so the refusal rests on the version
  // string alone.
  auto other = SherpaOnnx::load(VELTO_TEST_FAKE_SHERPA_ONNX);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "sherpa-onnx reports version 1.12.0, expected 1.13.8");
  test::TempDir t;
  auto missing = SherpaOnnx::load(t / kSherpaOnnxLibrary);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "sherpa-onnx library not found: " + (t / kSherpaOnnxLibrary).string());
}

TEST(SherpaOnnxLibrary, TheBundledLibraryIsThePinnedRelease) {
  const fs::path bundled =
      fs::path(VELTO_TEST_BIN_DIR) / "resources/bundled-asr/velto-asr-sidecar/_internal" / kSherpaOnnxLibrary;
  // The library is fetched during the build, so its absence skips this test instead of failing it.
  // A library that is present but of another release still fails below.
  if (!fs::exists(bundled)) {
    GTEST_SKIP() << bundled << " is absent: the build could not fetch sherpa-onnx-linux-x64@1.13.8 from the npm "
                 << "registry (see companion/fetch-sherpa-onnx.sh); the companion then serves no ONNX models";
  }
  auto lib = SherpaOnnx::load(bundled);
  ASSERT_TRUE(lib.has_value()) << lib.error();
  EXPECT_EQ((*lib)->version(), "1.13.8");
}

TEST(ModelFolders, CandidatesAndSafety) {
  // An id has the form owner/name. Each place is tried with the name as written and with its dots
  // turned into "___", so "model.v1" is also looked for as "model___v1"; the order is part of the
  // contract.
  auto c = model_dir_candidates("/cache", "iic/model.v1");
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0], fs::path("/cache/models/iic/model.v1"));
  EXPECT_EQ(c[1], fs::path("/cache/models/iic/model___v1"));
  EXPECT_EQ(c[5], fs::path("/cache/hub/iic/model___v1"));
  // One part, three parts, ".." on either side, and an empty part on either side. No candidate at
  // all is returned for these, so no path outside the cache is ever built from them.
  for (const char* bad : {"single", "a/b/c", "../x", "a/..", "a/", "/b"}) {
    EXPECT_TRUE(model_dir_candidates("/cache", bad).empty()) << bad;
  }
}

TEST(HubList, RefusesPathsLeavingTheModelFolder) {
  auto ok = parse_hub_file_list(
      R"({"Code":200,"Data":{"Files":[{"Path":"model.onnx","Type":"blob","Size":5},{"Path":"sub","Type":"tree"},
          {"Path":"conf/a.yaml","Type":"blob","Size":2,"Sha256":"AB"}]}})");
  ASSERT_TRUE(ok);
  // The "tree" entry is a folder and is dropped, which leaves two of the three.
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].path, "conf/a.yaml");
  // Digests are lowercased while parsing, so "AB" becomes "ab".
  EXPECT_EQ((*ok)[1].sha256, "ab");
  EXPECT_EQ((*ok)[0].size, 5u);
  // Climbing out directly or after a step down, an absolute path, a backslash, an empty part and a
  // "." part. One such entry refuses the whole list.
  for (const char* p : {"../x", "/etc/passwd", "a/../../b", "a\\b", "a//b", "./x"}) {
    const std::string body = std::string(R"({"Data":{"Files":[{"Path":")") + p + R"(","Type":"blob"}]}})";
    EXPECT_FALSE(parse_hub_file_list(body)) << p;
  }
  // An answer that is not JSON is reported as a failure, not thrown.
  EXPECT_FALSE(parse_hub_file_list("<html>"));
}

// A hub serving one model folder; a file can be cut once mid-way or held.
struct FakeHub {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // The server's threads read this and listed_missing without a lock, so fill both before a
  // download starts. The atomics below may change while one runs.
  std::map<std::string, std::string> files;
  std::map<std::string, int> listed_missing;  // listed with this size, answered 404
  std::atomic<int> missing_requests{0};
  std::atomic<bool> cut_once{false};
  // While set, every content provider waits, polling each 10 ms, so the download stands still
  // without its connection being closed.
  std::atomic<bool> hold{false};
  // Shows that a client continued a file and did not fetch it again from the start.
  std::atomic<int> range_requests{0};

  // Both handlers capture `this`, so the object has to stay where it was built. The routes are in
  // place before the thread starts serving.
  explicit FakeHub(std::map<std::string, std::string> f) : files(std::move(f)) {
    server.Get(R"(/api/v1/models/([^/]+)/([^/]+)/repo/files)", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] != "iic" || req.matches[2] != "tiny") {
        res.status = 404;
        res.set_content(R"({"Code":404,"Message":"not found"})", "application/json");
        return;
      }
      nlohmann::json list = nlohmann::json::array();
      for (const auto& [path, body] : files) list.push_back({{"Path", path}, {"Type", "blob"}, {"Size", body.size()}});
      // Listed like a real file, but absent from `files`, so the request for its content gets the
      // 404 below.
      for (const auto& [path, size] : listed_missing) list.push_back({{"Path", path}, {"Type", "blob"}, {"Size", size}});
      res.set_content(nlohmann::json{{"Code", 200}, {"Data", {{"Files", list}}}}.dump(), "application/json");
    });
    server.Get(R"(/api/v1/models/iic/tiny/repo)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string path = req.get_param_value("FilePath");
      auto it = files.find(path);
      if (it == files.end()) {
        if (listed_missing.contains(path)) ++missing_requests;
        res.status = 404;
        return;
      }
      // cpp-httplib answers a Range request from the full content itself.
      const bool ranged = req.has_header("Range");
      if (ranged) ++range_requests;
      const std::string body = it->second;
      // The order of the tests matters: exchange() runs only for an unranged request for
      // model.onnx. Other files do not use up the cut, and the resumed request gets through.
      const bool cut = path == "model.onnx" && !ranged && cut_once.exchange(false);
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this, body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 while (hold) std::this_thread::sleep_for(10ms);
                                 // The full size was already announced, so the client can tell the
                                 // body is short. With 300000 bytes sent in steps of 4096, the
                                 // first offset at or past 150000 is 151552, and the connection
                                 // drops there.
                                 if (cut && offset >= body.size() / 2) return false;  // drop the connection
                                 const std::size_t n = std::min<std::size_t>(4096, body.size() - offset);
                                 sink.write(body.data() + offset, n);
                                 return true;
                               });
    });
    // Bound before the thread starts, so `port` is known when the constructor returns and
    // config_for() can put it in the hub address.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~FakeHub() {
    // Released first: a provider still waiting on `hold` would never return, and the join would
    // hang.
    hold = false;
    server.stop();
    thread.join();
  }
};

// Waits about 10 s at most (500 times 20 ms). After that the last status is returned as it is,
// still "running", so the caller's check on the phase fails instead of the test hanging.
Json wait_for_end(Preparer& p) {
  for (int i = 0; i < 500; ++i) {
    auto s = p.status();
    if (s["phase"] != "running") return s;
    std::this_thread::sleep_for(20ms);
  }
  return p.status();
}

CompanionConfig config_for(const test::TempDir& t, int hub_port) {
  CompanionConfig c;
  c.models_root = t / "models";
  c.modelscope_cache = t / "models/modelscope";
  c.hub_url = "http://127.0.0.1:" + std::to_string(hub_port);
  // Names a file that does not exist, so these tests behave the same whether or not the build has
  // the real library. Downloading does not need it.
  c.sherpa_library = t / "no-library.so";
  return c;
}

TEST(Preparation, DownloadsResumesAfterACutAndChecksWhatIsMissing) {
  test::TempDir t;
  // Spans many 4096-byte chunks, so the cut falls inside the file.
  const std::string model(300000, 'm');
  FakeHub hub({{"model.onnx", model}, {"tokens.txt", "a 0\nb 1\n"}});
  hub.cut_once = true;
  Engine engine(config_for(t, hub.port));
  // Declared after the engine and the hub, hence destroyed before them.
  Preparer prep(engine);
  auto started = prep.start("iic/tiny", false);
  EXPECT_EQ(started["started"], true);
  auto end = wait_for_end(prep);
  ASSERT_EQ(end["phase"], "done") << end.dump();
  EXPECT_EQ(end["progress_percent"], 100);
  EXPECT_EQ(end["downloaded_bytes"], end["total_bytes"]);
  // Without this, a client that started over after the cut would pass as well.
  EXPECT_GE(hub.range_requests.load(), 1);
  const fs::path dir = t / "models/modelscope/models/iic/tiny";
  EXPECT_EQ(end["result"]["path"], dir.string());
  std::ifstream in(dir / "model.onnx", std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), {});
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 300000-byte strings.
  EXPECT_TRUE(got == model) << "downloaded " << got.size() << " bytes of " << model.size();
  EXPECT_FALSE(fs::exists(dir / "model.onnx.part"));
  // On disk now; the recogniser library is missing, so it cannot serve.
  auto state = engine.model_state("iic/tiny");
  EXPECT_TRUE(state.cached);
  EXPECT_FALSE(state.servable);
  EXPECT_NE(state.reason.find("sherpa_onnx_unavailable"), std::string::npos);

  // The hub answers 404 to the list of this model. start() still accepts the job; the failure only
  // shows in the status.
  auto missing = prep.start("iic/absent", false);
  ASSERT_EQ(missing["started"], true);
  auto failed = wait_for_end(prep);
  EXPECT_EQ(failed["phase"], "error");
  EXPECT_EQ(failed["error_code"], "model_prepare_incomplete");
  // "|" separates alternatives, any one of which is enough; the comma separates separate needs.
  EXPECT_EQ(failed["error_message"], "missing: model.int8.onnx|model.onnx, tokens.txt");
}

TEST(Preparation, AListedFileTheHubDoesNotHaveEndsIncompleteAtOnce) {
  test::TempDir t;
  FakeHub hub({{"model.onnx", std::string(1000, 'm')}, {"tokens.txt", "a 0\n"}});
  hub.listed_missing["config.yaml"] = 120;
  Engine engine(config_for(t, hub.port));
  Preparer prep(engine);
  prep.start("iic/tiny", false);
  auto end = wait_for_end(prep);
  EXPECT_EQ(end["phase"], "error");
  EXPECT_EQ(end["error_code"], "model_prepare_incomplete");
  // The same error code as for a model the hub lacks; the message tells them apart by naming the
  // file and the HTTP status.
  EXPECT_EQ(end["error_message"], "missing: config.yaml (hub answered HTTP 404)");
  EXPECT_EQ(hub.missing_requests.load(), 1);  // asking again would meet the same answer
  EXPECT_FALSE(fs::exists(t / "models/modelscope/models/iic/tiny/config.yaml.part"));
}

TEST(Preparation, CancelStopsAndKeepsFinishedFiles) {
  test::TempDir t;
  // The map lists its keys in order, so a.txt comes before model.onnx and tokens.txt comes last.
  // The checks at the end rely on that.
  FakeHub hub({{"a.txt", "done early"}, {"model.onnx", std::string(200000, 'z')}, {"tokens.txt", "x 0\n"}});
  Engine engine(config_for(t, hub.port));
  Preparer prep(engine);
  hub.hold = true;
  prep.start("iic/tiny", false);
  // The first file is held too: let a.txt through, then hold model.onnx.
  hub.hold = false;
  for (int i = 0; i < 200 && !fs::exists(t / "models/modelscope/models/iic/tiny/a.txt"); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  // a.txt is complete now; from here the next file hangs and the job stays "running" for the
  // second start().
  hub.hold = true;
  auto again = prep.start("iic/tiny", false);
  EXPECT_EQ(again["started"], false);
  EXPECT_EQ(again["reason"], "already_running");
  // Cancelled while the hub still holds. Releasing the hub first would let the remaining files
  // arrive before the cancel.
  EXPECT_EQ(prep.cancel()["cancelled"], true);
  hub.hold = false;
  auto end = wait_for_end(prep);
  EXPECT_EQ(end["phase"], "cancelled");
  EXPECT_TRUE(fs::exists(t / "models/modelscope/models/iic/tiny/a.txt"));
  // tokens.txt was next in line; its absence shows that the cancel ended the whole job and not
  // just the current file.
  EXPECT_FALSE(fs::exists(t / "models/modelscope/models/iic/tiny/tokens.txt"));
}

// A port nobody listens on now, for a server of this test alone.
int free_loopback_port() {
  // The port in the zeroed address is 0, which asks the kernel to pick a free one; getsockname()
  // reads it back. The result is 0 if either call fails. The socket is closed before returning so
  // that the server can bind the port itself.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// An upload whose body breaks off (no closing boundary, or a client gone
// mid-file) is refused and leaves nothing behind, never transcribed as if whole.
TEST(Uploads, ABrokenMultipartBodyIsRefusedAndRemoved) {
  test::TempDir t;
  // The hub port is a filler, since this test downloads nothing.
  CompanionConfig c = config_for(t, 1);
  c.model_id = kPocketsphinxModelId;
  c.pocketsphinx_dir = kDefaultPocketsphinxModelDir;
  c.port = free_loopback_port();
  const fs::path tmp = t / "tmp";
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // TMPDIR is set only around the constructor, so the server has to choose its upload folder here
  // for the count at the end to see it.
  CompanionServer server(c);
  ::unsetenv("TMPDIR");
  std::thread serving([&] {
    auto ran = server.run();
    EXPECT_TRUE(ran) << ran.error();
  });
  httplib::Client client("127.0.0.1", c.port);
  // Get() yields no result until the server accepts connections, so this waits for it to come up,
  // with 200 tries at most.
  for (int i = 0; i < 200 && !client.Get("/health"); ++i) std::this_thread::sleep_for(10ms);

  // The part is opened but the closing "--XyZ--" never comes. The HTTP body itself is complete, so
  // only the multipart form shows the break.
  const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                           "Content-Type: audio/wav\r\n\r\n" + std::string(4096, 'a');
  for (const std::string route : {"/v1/transcribe", "/v1/transcribe/async"}) {
    SCOPED_TRACE(route);
    auto r = client.Post(route, head, "multipart/form-data; boundary=XyZ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << r->body;
    // The asynchronous route must refuse before it queues anything, so no job id may appear in its
    // answer.
    EXPECT_EQ(r->body.find("job_id"), std::string::npos) << r->body;
  }
  std::size_t left = 0;
  for (const auto& dir : fs::directory_iterator(tmp)) {
    // Counts what lies inside the folders under tmp. The server may keep its folders, but no
    // upload in them.
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(dir.path())) ++left;
  }
  EXPECT_EQ(left, 0u);
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace velto::companion

namespace velto::companion {
namespace {

// The routes open to everyone show no folder and no job id to a caller
// without the token; with the token they answer in full.
TEST(OpenRoutes, NoPathsOrJobIdsWithoutTheToken) {
  // The delimiter J is needed because the text itself contains )" after the x. Paths shrink to
  // their last part even inside a sentence, a list or a nested object, and a trailing slash is
  // ignored: "/home/u/cache/" becomes "cache". The job id turns into a flag, and numbers pass
  // unchanged.
  EXPECT_EQ(open_route_view(Json::parse(
                R"J({"velto_models_root":"/home/u/.local/share/velto/models","job_id":"j-1","n":3,)J"
                R"J("stub_reason":"model_not_cached: no folder for m under /home/u/cache/ (x)",)J"
                R"J("result":{"path":"/m/dir/","list":["a /tmp/f.onnx"]},"current_file":"/x/tokens.txt"})J")),
            Json::parse(R"J({"velto_models_root":"models","job_active":true,"n":3,)J"
                        R"J("stub_reason":"model_not_cached: no folder for m under cache (x)",)J"
                        R"J("result":{"path":"dir","list":["a f.onnx"]},"current_file":"tokens.txt"})J"));
  // An empty job id means no active job, and a URL is not taken for a path.
  EXPECT_EQ(open_route_view(Json::parse(R"({"job_id":"","url":"https://h/a"})")),
            Json::parse(R"({"job_active":false,"url":"https://h/a"})"));

  test::TempDir t;
  CompanionConfig c = config_for(t, 1);
  c.model_id = kPocketsphinxModelId;
  c.pocketsphinx_dir = kDefaultPocketsphinxModelDir;
  c.port = free_loopback_port();
  c.token = "secret-token";
  CompanionServer server(c);
  std::thread serving([&] { (void)server.run(); });
  httplib::Client client("127.0.0.1", c.port);
  for (int i = 0; i < 200 && !client.Get("/health"); ++i) std::this_thread::sleep_for(10ms);
  const auto open = client.Get("/health");
  ASSERT_TRUE(open);
  // Searches the whole body, so a path in any field would be found, not only the one checked next.
  EXPECT_EQ(open->body.find(t.path().string()), std::string::npos) << open->body;
  EXPECT_EQ(Json::parse(open->body)["velto_models_root"], "models");
  // The same route again; only the header differs, and it brings the full path back.
  const auto full = client.Get("/health", {{"x-velto-local-token", "secret-token"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(Json::parse(full->body)["velto_models_root"], (t / "models").string());
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace velto::companion
