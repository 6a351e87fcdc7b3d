/*
 * Answers HTTP requests for transcription, model management and job control with JSON replies. The
 * constructor makes an upload folder and registers the handlers; run() then checks the settings,
 * binds the port and blocks until stop(). Requests first meet a token check that lets the open
 * routes and the two upload routes pass, since those decide for themselves what a caller without
 * the token gets. Uploads are streamed into a file in the folder, which is then transcribed at
 * once or given to a job. The other handlers mostly read a few parameters and pass the work to
 * engine_, jobs_ or preparer_.
 */
#include "server.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace velto::companion {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTokenHeader = "x-velto-local-token";

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// The code appears twice: under "detail", the key the plain 401 and 400 replies also use, and
// inside "error" beside the readable message. A client can thus read "detail" on a refusal of
// either form.
void send_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  send_json(res, status, Json{{"detail", code}, {"error", Json{{"code", code}, {"message", message}}}});
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how much of
// a guess was right. It reads given.size() bytes from both strings, so the length test must come
// first.
bool token_matches(const std::string& expected, const std::string& given) {
  return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0;
}

// Routes open without the token: how a caller finds out what answers.
bool open_route(const httplib::Request& req) {
  // Method and path must both match exactly. A route added here skips the token check, so its
  // handler should reply through send_open or, like GET /, hold nothing that names a folder or a
  // job.
  return req.method == "GET" && (req.path == "/health" || req.path == "/" || req.path == "/v1/models/prepare-status");
}

// An absolute path in a text (a word starting with "/") cut to its last component.
std::string hide_paths(const std::string& text) {
  // Copies the text byte by byte and shortens only the paths: "cannot open /srv/models/a.onnx"
  // becomes "cannot open a.onnx", while the slash in "and/or" stays because a letter stands before
  // it.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const bool word_start = i == 0 || std::string_view(" \t\n(:='\"[,").find(text[i - 1]) != std::string_view::npos;
    if (text[i] != '/' || !word_start) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::string_view(" \t\n)'\"],").find(text[end]) == std::string_view::npos) ++end;
    std::string_view path(text.data() + i, end - i);
    if (path.starts_with("//")) {  // the rest of a URL, not a folder
      out += path;
      i = end;
      continue;
    }
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are gone by now, so "/srv/models/" yields "models"; with the slash still
    // there, rfind would hit the last character and leave nothing. A lone "/" does come out empty.
    out += path.substr(path.rfind('/') + 1);
    i = end;
  }
  return out;
}

// Walks arrays and objects recursively and rewrites their string values. Object keys, numbers,
// booleans and null stay as they are.
Json hide_paths_in(Json v) {
  if (v.is_string()) return hide_paths(v.get<std::string>());
  if (v.is_array() || v.is_object()) {
    for (auto& e : v) e = hide_paths_in(std::move(e));
  }
  return v;
}

// Routes that stream their body; they check the token themselves, after
// draining what the client sends, because refusing with the body unread
// resets the connection and the client may never see the answer.
bool upload_route(const httplib::Request& req) {
  // Paths listed here bypass the pre-routing token check, so a handler for one of them must go
  // through accept_upload or check the token itself.
  return req.method == "POST" && (req.path == "/v1/transcribe" || req.path == "/v1/transcribe/async");
}

fs::path make_upload_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
  // holds the real folder name. A missing or empty TMPDIR falls back to /tmp. On failure the empty
  // path is returned, which run() later reports as an error.
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velto-asr-uploads-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return {};
  ::chmod(tmpl.c_str(), 0700);
  return tmpl;
}

// A non-empty file means success, and accept_upload tests just that. The status, code and message
// matter only when file is empty.
struct UploadResult {
  fs::path file;
  int status = 200;
  std::string code;
  std::string message;
};

// The multipart body streamed to a new file in the upload folder; the
// "file" part only, at most 512 MiB.
UploadResult receive_upload(const fs::path& dir, const httplib::Request& req,
                            const httplib::ContentReader& reader) {
  UploadResult r;
  if (!req.is_multipart_form_data()) {
    r.status = 400;
    r.code = "multipart_required";
    r.message = "expected multipart/form-data with a file part";
    return r;
  }
  // The name comes from a fresh id and not from the client's file name, so nothing the client
  // sends can steer where the file lands.
  const fs::path target = dir / ("upload-" + new_job_id());
  std::FILE* out = nullptr;
  std::string current;
  std::uint64_t written = 0;
  bool too_large = false;
  bool have_file = false;
  const bool whole = reader(
      [&](const httplib::MultipartFormData& part) {
        current = part.name;
        if (current == "file" && !have_file) {
          // O_EXCL makes the open fail if the name already exists, and O_NOFOLLOW refuses a
          // symbolic link there, so the upload never overwrites another file. Mode 0600 keeps the
          // recording readable by this user only.
          const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
          if (fd < 0) return false;
          out = ::fdopen(fd, "wb");
          have_file = out != nullptr;
          return have_file;
        }
        return true;
      },
      [&](const char* data, std::size_t n) {
        // Bytes of other form parts are accepted and dropped, so extra fields do not break an
        // upload.
        if (current != "file" || out == nullptr) return true;
        // Counted before writing, so the file never grows past the cap: exactly 536870912 bytes
        // pass, and the chunk that would bring one more ends the read. A short fwrite, as on a
        // full disk, ends it as well and shows up as whole == false.
        written += n;
        if (written > kMaxUploadBytes) {
          too_large = true;
          return false;
        }
        return std::fwrite(data, 1, n, out) == n;
      });
  // The flush at close is where a full disk shows up for the last bytes.
  const bool closed = out == nullptr || std::fclose(out) == 0;
  // Every refusal after the read goes through here so that no partial file stays behind. The
  // remove ignores its error, because target may never have been created.
  auto refuse = [&](int status, std::string code, std::string message) {
    std::error_code ec;
    fs::remove(target, ec);
    r.status = status;
    r.code = std::move(code);
    r.message = std::move(message);
    return r;
  };
  // This test must precede the one on whole: stopping at the cap also makes the reader return
  // false, and the client would otherwise be told of an incomplete upload.
  if (too_large) return refuse(413, "file_too_large", "音频文件超过 512 MiB 上限。");
  // A body that breaks off (client gone, no closing boundary, disk full)
  // is not a recording to transcribe.
  if (!whole || !closed) {
    return refuse(400, "upload_incomplete", "the upload ended before its multipart body was complete");
  }
  if (!have_file) return refuse(400, "file_missing", "multipart body has no file part");
  r.file = target;
  return r;
}

// A refused upload is still read to its end, so the client gets the reply
// instead of a reset connection.
void discard_body(const httplib::Request& req, const httplib::ContentReader& reader) {
  // The reader needs the part-header and content callbacks for a multipart body and a single
  // callback for any other, so both forms are handled. Returning true keeps it reading to the end.
  if (req.is_multipart_form_data()) {
    reader([](const httplib::MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; });
  } else {
    reader([](const char*, std::size_t) { return true; });
  }
}

}  // namespace

// The object is rebuilt so that the job_id key disappears along with its value: {"job_id": "a1"}
// becomes {"job_active": true}, and an empty or non-string id gives false. A reply without job_id
// only has its paths shortened.
Json open_route_view(Json reply) {
  if (reply.is_object() && reply.contains("job_id")) {
    Json out = Json::object();
    for (auto& [key, value] : reply.items()) {
      if (key == "job_id") {
        out["job_active"] = value.is_string() && !value.get<std::string>().empty();
      } else {
        out[key] = std::move(value);
      }
    }
    reply = std::move(out);
  }
  return hide_paths_in(std::move(reply));
}

// This list is written by hand, apart from the handlers registered in routes(). A route added or
// renamed there has to be changed here too, or GET / describes the wrong set.
std::vector<std::string> companion_routes() {
  return {"GET /",
          "GET /health",
          "POST /v1/transcribe",
          "POST /v1/transcribe/async",
          "GET /v1/transcribe/status",
          "POST /v1/transcribe/cancel",
          "GET /v1/models/catalog",
          "POST /v1/models/prepare/async",
          "GET /v1/models/prepare-status",
          "POST /v1/models/prepare-cancel",
          "POST /v1/models/warmup",
          "POST /v1/models/unload"};
}

// jobs_ and preparer_ are built from engine_, so engine_ must stay declared before them in the
// class; members are initialised in declaration order and destroyed in reverse.
CompanionServer::CompanionServer(CompanionConfig config)
    : engine_(std::move(config)), jobs_(engine_), preparer_(engine_), server_(std::make_unique<httplib::Server>()) {
  upload_dir_ = make_upload_dir();
  routes();
}

// The error_code overload keeps a failed removal from throwing, which in a destructor would end
// the program. The path is empty when the folder could not be made.
CompanionServer::~CompanionServer() {
  std::error_code ec;
  if (!upload_dir_.empty()) fs::remove_all(upload_dir_, ec);
}

// run() blocks its caller while serving, so this has to be called from another thread or a
// handler.
void CompanionServer::stop() { server_->stop(); }

void CompanionServer::routes() {
  // The handlers capture this and use the members directly, so they are valid only as long as the
  // CompanionServer itself.
  httplib::Server& s = *server_;
  // Request bodies beyond the upload cap (and its multipart framing) are refused.
  s.set_payload_max_length(kMaxUploadBytes + 1024 * 1024);
  s.set_read_timeout(300, 0);
  s.set_write_timeout(300, 0);
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const auto& token = engine_.config().token;
    if (!token || open_route(req) || upload_route(req)) return httplib::Server::HandlerResponse::Unhandled;
    if (!token_matches(*token, req.get_header_value(kTokenHeader))) {
      send_json(res, 401, Json{{"detail", "invalid_local_token"}});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The open routes answer in full only to a caller with the token.
  auto send_open = [this](const httplib::Request& req, httplib::Response& res, Json reply) {
    // With no token configured, no caller can prove itself, so these routes then give the
    // shortened view to everyone, although the pre-routing check lets all other requests through.
    const auto& token = engine_.config().token;
    const bool trusted = token && token_matches(*token, req.get_header_value(kTokenHeader));
    send_json(res, 200, trusted ? std::move(reply) : open_route_view(std::move(reply)));
  };

  // The directory of routes: nothing in it names a folder or a job.
  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    Json d;
    d["service"] = "velto-asr";
    d["health"] = "/health";
    d["transcribe"] = "/v1/transcribe";
    d["transcribe_async"] = "/v1/transcribe/async";
    d["transcribe_status"] = "/v1/transcribe/status";
    d["transcribe_cancel"] = "/v1/transcribe/cancel";
    d["model_catalog"] = "/v1/models/catalog";
    d["prepare_model_async"] = "/v1/models/prepare/async";
    d["prepare_status"] = "/v1/models/prepare-status";
    d["prepare_cancel"] = "/v1/models/prepare-cancel";
    d["warmup"] = "/v1/models/warmup";
    d["unload"] = "/v1/models/unload";
    d["routes"] = companion_routes();
    send_json(res, 200, d);
  });

  s.Get("/health", [this, send_open](const httplib::Request& req, httplib::Response& res) {
    send_open(req, res, engine_.health());
  });

  // The upload of a transcription, drained and refused without the token or
  // while the model cannot serve; nullopt once the error reply is sent.
  auto accept_upload = [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) -> std::optional<fs::path> {
    const auto& token = engine_.config().token;
    if (token && !token_matches(*token, req.get_header_value(kTokenHeader))) {
      discard_body(req, reader);
      send_json(res, 401, Json{{"detail", "invalid_local_token"}});
      return std::nullopt;
    }
    // Checked before the body is stored, so a model that cannot serve costs no disk space and the
    // client learns the reason right after its upload is drained.
    const ModelState m = engine_.model_state(engine_.config().model_id);
    if (!m.servable) {
      discard_body(req, reader);
      send_error(res, 503, "model_not_ready", m.reason);
      return std::nullopt;
    }
    auto up = receive_upload(upload_dir_, req, reader);
    if (up.file.empty()) {
      send_error(res, up.status, up.code, up.message);
      return std::nullopt;
    }
    return up.file;
  };

  s.Post("/v1/transcribe", [this, accept_upload](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
    const auto file = accept_upload(req, res, reader);
    if (!file) return;
    // This call runs inside the request, so the client waits for the whole transcription. The file
    // is removed before the result is examined, so that success and failure both clean up.
    auto r = engine_.transcribe(*file, nullptr, nullptr);
    std::error_code ec;
    fs::remove(*file, ec);
    if (!r) return send_error(res, r.error().http_status, r.error().code, r.error().message);
    send_json(res, 200, *r);
  });

  s.Post("/v1/transcribe/async", [this, accept_upload](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
    const auto file = accept_upload(req, res, reader);
    if (!file) return;
    // The handler leaves the file in place, because the job needs it after this reply has gone
    // out. The returned id is what the status and cancel routes take.
    const std::string id = jobs_.start(*file);
    send_json(res, 200, Json{{"job_id", id}, {"phase", "queued"}});
  });

  s.Get("/v1/transcribe/status", [this](const httplib::Request& req, httplib::Response& res) {
    send_json(res, 200, jobs_.status(req.get_param_value("job_id")));
  });

  s.Post("/v1/transcribe/cancel", [this](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.get_param_value("job_id");
    // Parsing with exceptions off turns an empty or malformed body into a value that is not an
    // object, so the query parameter stays in force. A string job_id in the body wins over the one
    // in the query.
    if (auto body = Json::parse(req.body, nullptr, false); body.is_object() && body.contains("job_id") &&
                                                          body["job_id"].is_string()) {
      id = body["job_id"].get<std::string>();
    }
    const bool cancelled = jobs_.cancel(id);
    send_json(res, 200, Json{{"job_id", id}, {"cancelled", cancelled}});
  });

  s.Get("/v1/models/catalog", [this](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, Json{{"items", engine_.catalog_items()}});
  });

  s.Post("/v1/models/prepare/async", [this](const httplib::Request& req, httplib::Response& res) {
    std::string id = engine_.config().model_id;
    bool force = false;
    // The body is optional: without a usable model_id the configured model is prepared, and an
    // empty string counts as absent. Fields of the wrong type are ignored, not refused.
    if (auto body = Json::parse(req.body, nullptr, false); body.is_object()) {
      if (body.contains("model_id") && body["model_id"].is_string() && !body["model_id"].get<std::string>().empty()) {
        id = body["model_id"].get<std::string>();
      }
      if (body.contains("force") && body["force"].is_boolean()) force = body["force"].get<bool>();
    }
    // The built-in model's id is let through by name, as it need not have the form
    // is_valid_model_id asks for. Others are checked before the preparer sees them.
    if (id != kPocketsphinxModelId && !is_valid_model_id(id)) {
      return send_json(res, 400, Json{{"detail", "model_id_invalid"}});
    }
    send_json(res, 200, preparer_.start(id, force));
  });

  s.Get("/v1/models/prepare-status", [this, send_open](const httplib::Request& req, httplib::Response& res) {
    send_open(req, res, preparer_.status());
  });

  s.Post("/v1/models/prepare-cancel", [this](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, preparer_.cancel());
  });

  s.Post("/v1/models/warmup", [this](const httplib::Request&, httplib::Response& res) {
    const ModelState m = engine_.model_state(engine_.config().model_id);
    // A model that cannot serve is answered with 200 and "skipped", so a caller must read the
    // status field; only a failed load gives an HTTP error.
    if (!m.servable) return send_json(res, 200, Json{{"status", "skipped"}, {"reason", m.reason}});
    auto r = engine_.ensure_loaded();
    if (!r) return send_error(res, r.error().http_status, r.error().code, r.error().message);
    send_json(res, 200, Json{{"status", "ok"}, {"funasr_loaded_model_id", engine_.loaded_model_id()}});
  });

  s.Post("/v1/models/unload", [this](const httplib::Request&, httplib::Response& res) {
    // The loaded id is read after the unload, so the reply shows the resulting state next to the
    // model that stays configured.
    engine_.unload();
    send_json(res, 200, Json{{"status", "ok"}, {"funasr_loaded_model_id", engine_.loaded_model_id()},
                             {"funasr_model_id", engine_.config().model_id}});
  });
}

std::expected<void, std::string> CompanionServer::run() {
  const auto& cfg = engine_.config();
  // The settings are checked before a socket is opened. Port 0 is refused because the system would
  // then pick a port that callers do not know.
  if (!is_loopback_host(cfg.host)) return std::unexpected("ASR_HOST must be a loopback address, got " + cfg.host);
  if (cfg.port <= 0 || cfg.port > 65535) return std::unexpected(std::string("ASR_PORT must be a port number"));
  if (upload_dir_.empty()) return std::unexpected(std::string("cannot create the upload folder"));
  // No SO_REUSEPORT: a second server must not share the port with us.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The socket options must be set before this call, since it creates the socket. The line printed
  // below therefore means that the port is really held.
  if (!server_->bind_to_port(cfg.host, cfg.port)) {
    return std::unexpected("cannot listen on " + cfg.host + ":" + std::to_string(cfg.port));
  }
  std::fprintf(stderr, "velto-asr listening on %s:%d\n", cfg.host.c_str(), cfg.port);
  std::fflush(stderr);
  if (!server_->listen_after_bind()) return std::unexpected(std::string("server stopped with an error"));
  return {};
}

}  // namespace velto::companion
