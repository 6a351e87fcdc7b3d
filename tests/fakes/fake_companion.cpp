/*
 * Runs an HTTP server that answers from a table of scripted replies and keeps a JSON record of the
 * requests it serves. A request to a companion route is first described and recorded, then checked
 * against the token where one applies, and only then answered, so refused requests appear in the
 * record too. Server threads and the owning test share the routes, progress counters, record and
 * token under one mutex, which is released before any scripted delay. Uploads are hashed chunk by
 * chunk as they arrive. start() binds before it launches the serving thread, and stop() cuts
 * scripted waits short before joining it.
 */
#include "fakes/fake_companion.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <map>

namespace velto::testing {

namespace {

using Json = nlohmann::json;

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  void update(const char* data, std::size_t n) { EVP_DigestUpdate(ctx_, data, n); }
  // Finalises the digest, so call it once, after the last update(). Each byte gives two digits,
  // high half first: 0xAF becomes "af", and a SHA-256 comes out as 64 characters.
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, md, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
      out.push_back(kHex[md[i] >> 4]);
      out.push_back(kHex[md[i] & 15]);
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

struct Part {
  std::string name;
  std::string filename;
  std::uint64_t size = 0;
  // Set only for parts with a file name; a null pointer sends the data to text instead.
  std::unique_ptr<Sha256> sha;
  std::string text;  // parts without a file name, kept whole
};

}  // namespace

struct FakeCompanion::Impl {
  httplib::Server server;
  std::mutex mu;
  std::map<std::string, Json> routes;  // "METHOD /path" -> reply or list
  // Replies already taken from each list route; script() erases the entry so a new list starts at
  // its first reply.
  std::map<std::string, std::size_t> used;
  Json record = Json::array();
  std::optional<std::string> token;
  // Atomic because wait() polls it without the mutex. Nothing sets it back to false, so after
  // stop() scripted waits end at once.
  std::atomic<bool> released{false};

  Json next_reply(const std::string& key) {
    std::lock_guard lock(mu);
    auto it = routes.find(key);
    if (it == routes.end()) return Json{{"status", 404}, {"json", {{"detail", "Not Found"}}}};
    if (!it->second.is_array()) return it->second;
    // Without this check, size() - 1 below would wrap around on an empty list.
    if (it->second.empty()) return Json{{"status", 404}, {"json", {{"detail", "Not Found"}}}};
    std::size_t& n = used[key];
    // Clamps to the last reply: with two replies, successive calls pick index 0, 1, 1, 1.
    const std::size_t i = std::min(n, it->second.size() - 1);
    ++n;
    return it->second[i];
  }

  void answer(const std::string& key, httplib::Response& res) {
    Json reply = next_reply(key);
    // The waits run without the mutex, so other requests and the control routes still work
    // meanwhile. Delay and hang add up, and the scripted reply is still sent once they end.
    if (reply.contains("delay_ms")) wait(std::chrono::milliseconds(reply["delay_ms"].get<int>()));
    if (reply.value("hang", false)) wait(std::chrono::seconds(60));
    res.status = reply.value("status", 200);
    if (reply.contains("json")) {
      res.set_content(reply["json"].dump(), reply.value("content_type", std::string("application/json")));
    } else {
      res.set_content(reply.value("body", std::string()), reply.value("content_type", std::string("text/plain")));
    }
  }

  void wait(std::chrono::milliseconds d) {
    // Sleeps in 10 ms slices rather than once, so stop() is noticed quickly even during a 60 s
    // hang.
    const auto until = std::chrono::steady_clock::now() + d;
    while (!released && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Json describe(const httplib::Request& req, const std::vector<Part>& parts) {
    Json headers = Json::object();
    for (const char* h : {"x-velto-local-token", "user-agent", "content-type", "authorization", "x-velto-stt-app-key"}) {
      if (req.has_header(h)) headers[h] = req.get_header_value(h);
    }
    Json params = Json::object();
    // A repeated query key keeps its last value here: "?a=1&a=2" records "2". The raw target still
    // shows both.
    for (const auto& [k, v] : req.params) params[k] = v;
    Json ps = Json::array();
    for (const auto& p : parts) {
      Json j = {{"name", p.name}, {"size", p.size}};
      if (!p.filename.empty()) {
        j["filename"] = p.filename;
        j["sha256"] = p.sha ? p.sha->hex() : "";
      } else {
        j["text"] = p.text;
      }
      ps.push_back(std::move(j));
    }
    Json entry = {{"method", req.method}, {"path", req.path},  {"target", req.target},
                  {"query", params},      {"headers", headers}, {"parts", ps}};
    // A JSON body (model preparation, cancel) is kept as its value.
    if (parts.empty() && !req.body.empty() && req.body.size() <= 65536) {
      try {
        entry["body"] = Json::parse(req.body);
      } catch (const std::exception&) {
        entry["body"] = req.body;
      }
    }
    return entry;
  }

  void keep(Json entry) {
    std::lock_guard lock(mu);
    record.push_back(std::move(entry));
  }

  // Returns true once it has filled in the 401, and the caller must then return without answering.
  // With no token set every request passes; a missing header compares as an empty string.
  bool token_refused(const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> want;
    {
      std::lock_guard lock(mu);
      want = token;
    }
    if (!want || req.get_header_value("x-velto-local-token") == *want) return false;
    res.status = 401;
    res.set_content(R"({"detail":"invalid_local_token"})", "application/json");
    return true;
  }
};

FakeCompanion::FakeCompanion(std::string host, int port)
    : impl_(std::make_unique<Impl>()), host_(std::move(host)), port_(port) {
  impl_->routes["GET /health"] = Json{{"json", default_health()}};
  impl_->routes["GET /"] = Json{{"json",
                                 {{"service", "velto-asr"},
                                  {"transcribe", "/v1/transcribe"},
                                  {"transcribe_async", "/v1/transcribe/async"},
                                  {"prepare_cancel", "/v1/models/prepare-cancel"}}}};
  impl_->routes["POST /v1/transcribe"] =
      Json{{"json", {{"engine", "funasr"}, {"segments", default_segments()}, {"warnings", Json::array()}}}};
  impl_->routes["POST /v1/transcribe/async"] = Json{{"json", {{"job_id", "j1"}}}};
  impl_->routes["GET /v1/transcribe/status"] =
      Json{{"json", {{"phase", "done"}, {"engine", "funasr"}, {"segments", default_segments()}}}};
  impl_->routes["POST /v1/transcribe/cancel"] = Json{{"json", {{"ok", true}}}};

  auto& s = impl_->server;
  // The handlers hold this raw pointer, which stays valid because the destructor joins the server
  // thread before impl_ is freed.
  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->keep(impl->describe(req, {}));
    // The trailing slash limits the check to routes below /v1/transcribe/, such as status; health
    // and model routes need no token.
    if (req.path.starts_with("/v1/transcribe/") && impl->token_refused(req, res)) return;
    impl->answer(req.method + " " + req.path, res);
  };
  auto upload = [impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::vector<Part> parts;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& f) {
            Part p;
            p.name = f.name;
            p.filename = f.filename;
            if (!p.filename.empty()) p.sha = std::make_unique<Sha256>();
            parts.push_back(std::move(p));
            return true;
          },
          [&](const char* data, std::size_t n) {
            // The reader announces a part before delivering its data, so back() is the part these
            // bytes belong to.
            Part& p = parts.back();
            p.size += n;
            if (p.sha) {
              p.sha->update(data, n);
            } else {
              p.text.append(data, n);
            }
            return true;
          });
    } else {
      reader([](const char*, std::size_t) { return true; });
    }
    impl->keep(impl->describe(req, parts));
    if (impl->token_refused(req, res)) return;
    impl->answer(req.method + " " + req.path, res);
  };
  // Handlers are tried in the order they are registered, so the control routes must precede the
  // ".*" patterns. They never call keep(), so they stay out of the record.
  s.Get("/__fake/requests", [impl](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(impl->mu);
    res.set_content(impl->record.dump(), "application/json");
  });
  s.Delete("/__fake/requests", [impl](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(impl->mu);
    impl->record = Json::array();
    res.set_content("{}", "application/json");
  });
  s.Put("/__fake/script", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      // script() takes the mutex itself, so this handler must not hold it. Parsing comes first, so
      // malformed JSON gives a 400 and leaves the routes unchanged.
      script(Json::parse(req.body));
      res.set_content("{}", "application/json");
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(e.what(), "text/plain");
    }
  });
  s.Post("/v1/transcribe", upload);
  s.Post("/v1/transcribe/async", upload);
  s.Post("/v1/transcribe/cancel", upload);
  s.Get(".*", plain);
  // Every other POST (model preparation, cancel, unload) answers from the script.
  s.Post(".*", plain);
}

FakeCompanion::~FakeCompanion() { stop(); }

void FakeCompanion::require_token(std::string token) {
  std::lock_guard lock(impl_->mu);
  impl_->token = std::move(token);
}

void FakeCompanion::script(const Json& routes) {
  std::lock_guard lock(impl_->mu);
  for (auto it = routes.begin(); it != routes.end(); ++it) {
    // Replaces the key's whole reply or list; routes not named in the script keep theirs.
    impl_->routes[it.key()] = it.value();
    impl_->used.erase(it.key());
  }
}

bool FakeCompanion::start() {
  impl_->server.set_keep_alive_timeout(1);
  // httplib's default is SO_REUSEPORT, which lets a second server share the
  // port; SO_REUSEADDR only rebinds over connections still in TIME_WAIT.
  impl_->server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Port 0 asks the system for a free port. It is stored in port_, so port() and base_url() are
  // usable only after start() in that case.
  if (port_ == 0) {
    port_ = impl_->server.bind_to_any_port(host_.c_str());
    if (port_ <= 0) return false;
  } else if (!impl_->server.bind_to_port(host_.c_str(), port_)) {
    return false;
  }
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so a quick start-stop would hang.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void FakeCompanion::stop() {
  // Must come before the join: a handler still inside a scripted hang would otherwise hold it up
  // for as long as 60 s.
  impl_->released = true;
  impl_->server.stop();
  // The joinable() check lets the destructor call stop() again after an explicit stop, or without
  // any start().
  if (thread_.joinable()) thread_.join();
}

std::string FakeCompanion::base_url() const { return "http://" + host_ + ":" + std::to_string(port_); }

FakeCompanion::Json FakeCompanion::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->record;
}

void FakeCompanion::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->record = Json::array();
}

// Both model ids are the same string, in line with model_memory_matches_config. The values are
// fixed: require_token() does not alter local_token_required.
FakeCompanion::Json FakeCompanion::default_health() {
  const std::string model = "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";
  return Json{{"service", "velto-asr"},
              {"status", "ok"},
              {"transcription_mode", "funasr"},
              {"ffmpeg_ok", true},
              {"selected_model_ready", true},
              {"funasr_required_models_cached", true},
              {"ready_for_transcribe", true},
              {"model_memory_matches_config", true},
              {"funasr_model_id", model},
              {"funasr_loaded_model_id", model},
              {"local_token_required", false}};
}

FakeCompanion::Json FakeCompanion::default_segments() {
  return Json::array({Json{{"start_sec", 0.0}, {"end_sec", 1.5}, {"text", "你好"}, {"confidence", 0.9}},
                      Json{{"start_sec", 1.5}, {"end_sec", 3.0}, {"text", "世界"}, {"confidence", 0.8}}});
}

}  // namespace velto::testing
