/*
 * Answers the page's requests: get returns embedded front-end files or hands asset paths to the
 * asset handler, and invoke runs named commands. A command passes the permission check before its
 * body is parsed, then goes either to the shell's own table, filled in the constructor, or to the
 * dispatcher. Results return as JSON through the caller's callback. Exit and restart travel with
 * the response as an after_sent action, while updater commands run on a task pool that the
 * destructor joins.
 */
#include "shell/bridge.h"

#include "core/json_parse.h"
#include "core/text.h"
#include "shell/embedded_assets.h"
#include "shell/update_install.h"

#include <openssl/rand.h>

#include <cctype>
#include <stdexcept>
#include <thread>

namespace velto::shell {

namespace {

constexpr std::string_view kAssetPrefix = "/__asset/";

PageResponse reply_response(const ipc::Reply& r) { return json_response(r.ok ? 200 : 400, r.json); }

// The text becomes a JSON string, so quotes in it are escaped. The replace handler substitutes
// invalid UTF-8, where the default strict one would throw on a command name taken from the
// request.
PageResponse refusal(int status, const std::string& text) {
  return json_response(status, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  // Throwing here keeps an unfilled, all-zero buffer from being used as a nonce.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random bytes available");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  // Reading as unsigned char keeps both indices within 0 to 15; a negative signed char would shift
  // to a negative index. Byte 0xAF gives "af", so 16 bytes make 32 characters.
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    // An empty `from` would match at `pos` forever without advancing, so it counts as no match and
    // the text is copied unchanged.
    const auto hit = from.empty() ? std::string_view::npos : text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The scan resumes after the match in the source, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool accepts_gzip(const HeaderMap& headers) {
  auto it = headers.find("Accept-Encoding");
  if (it == headers.end()) return false;
  const std::string v = text::ascii_lower(it->second);
  std::size_t pos = 0;
  while (pos <= v.size()) {
    const auto comma = v.find(',', pos);
    std::string_view item(v.data() + pos, (comma == std::string::npos ? v.size() : comma) - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    const auto semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    // The first item naming gzip or * decides. For "br, gzip;q=0.5" the second item yields the
    // coding "gzip" and the weight 0.5, hence true.
    if (coding == "gzip" || coding == "*") {
      if (semi == std::string_view::npos) return true;
      std::string_view params = item.substr(semi + 1);
      const auto q = params.find("q=");
      if (q == std::string_view::npos) return true;
      const std::string qv(params.substr(q + 2));
      // A weight that is not a number reads as 0 and so counts as a refusal.
      return std::strtod(qv.c_str(), nullptr) > 0.0;
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return false;
}

// The config, permissions, dispatcher, asset handler and control are kept by reference and must
// outlive the bridge; only the push sink is shared.
PageBridge::PageBridge(const AppConfig& config, const Acl& acl, ipc::Dispatcher& dispatcher, AssetHandler& assets,
                       std::shared_ptr<PushSink> push, ShellControl& control, BridgeOptions options)
    : config_(config),
      acl_(acl),
      dispatcher_(dispatcher),
      assets_(assets),
      push_(std::move(push)),
      control_(control),
      options_(options) {
  // Shell-level commands answer first and act once the answer is out.
  shell_commands_.add_sync("__shell_close_response", [this](ipc::CommandContext& c) {
    const bool allow = c.arg<bool>("allow");
    control_.close_response(allow);
    return ipc::reply::null();
  });
  // The handler itself ends nothing: it reads the code and replies null, and run_shell_command
  // attaches the real exit to the response.
  shell_commands_.add_sync("__shell_exit", [](ipc::CommandContext& c) {
    (void)c.arg<std::int32_t>("code");
    return ipc::reply::null();
  });
  shell_commands_.add_sync("__shell_restart", [](ipc::CommandContext&) { return ipc::reply::null(); });
  // The process facility under its own names.
  shell_commands_.add_sync("plugin:process|exit", [](ipc::CommandContext& c) {
    (void)c.arg<std::int32_t>("code");
    return ipc::reply::null();
  });
  shell_commands_.add_sync("plugin:process|restart", [](ipc::CommandContext&) { return ipc::reply::null(); });
  register_updater_commands();
  tasks_ = std::make_unique<core::TaskPool>(2);
}

PageBridge::~PageBridge() {
  // Cancel comes before the join, which would otherwise wait for a running transfer to finish by
  // itself. The pointer is null when no update endpoint is configured.
  if (updater_) updater_->cancel_all();
  tasks_->join();
}

void PageBridge::register_updater_commands() {
  // Without an endpoint the updater commands are not registered, and a permitted call to one ends
  // as a 404 in invoke.
  if (config_.updater.endpoints.empty()) return;
  UpdaterSettings settings;
  settings.endpoint = config_.updater.endpoints.front();
  settings.pubkey_base64 = config_.updater.pubkey;
  settings.current_version = config_.package.version;
  updater_ = std::make_shared<Updater>(std::move(settings));

  // Download progress as channel messages {event, data}.
  auto progress_to = [](std::shared_ptr<ipc::ChannelSink> ch) {
    // The callback holds the channel by shared_ptr, so the sink lives as long as the callback
    // does.
    return [ch](const DownloadEvent& e) {
      OJson m = OJson::object();
      switch (e.kind) {
        case DownloadEvent::Kind::kStarted:
          m["event"] = "Started";
          m["data"] = {{"contentLength", e.content_length ? OJson(*e.content_length) : OJson(nullptr)}};
          break;
        case DownloadEvent::Kind::kProgress:
          m["event"] = "Progress";
          m["data"] = {{"chunkLength", e.chunk_length}};
          break;
        case DownloadEvent::Kind::kFinished:
          m["event"] = "Finished";
          break;
      }
      ch->send(m.dump());
    };
  };
  // The handlers share ownership of the updater and do not capture the bridge.
  auto updater = updater_;
  shell_commands_.add_async("plugin:updater|check", [updater](ipc::CommandContext& c) {
    const auto timeout_ms = c.opt<std::uint64_t>("timeout").value_or(30'000);
    // Three outcomes: an error text, null when there is no offer, or the offer, whose rid the page
    // passes back to download and install.
    auto r = updater->check(std::chrono::milliseconds(timeout_ms));
    if (!r) return ipc::reply::text(r.error());
    if (!*r) return ipc::reply::null();
    const UpdateOffer& o = **r;
    OJson body = OJson::object();
    body["rid"] = o.rid;
    body["currentVersion"] = o.current_version;
    body["version"] = o.version;
    body["date"] = o.date ? OJson(*o.date) : OJson(nullptr);
    body["body"] = o.body ? OJson(*o.body) : OJson(nullptr);
    body["rawJson"] = OJson::parse(o.raw_json, nullptr, false);
    return ipc::reply::ok(body);
  });
  shell_commands_.add_async("plugin:updater|download", [updater, progress_to](ipc::CommandContext& c) {
    const auto rid = c.arg<std::uint32_t>("rid");
    auto channel = c.channel("onEvent");
    return ipc::answer(updater->download(rid, progress_to(channel)));
  });
  shell_commands_.add_async("plugin:updater|install", [updater](ipc::CommandContext& c) {
    return ipc::answer(updater->install(c.arg<std::uint32_t>("rid")));
  });
  shell_commands_.add_async("plugin:updater|download_and_install", [updater, progress_to](ipc::CommandContext& c) {
    const auto rid = c.arg<std::uint32_t>("rid");
    auto channel = c.channel("onEvent");
    return ipc::answer(updater->download_and_install(rid, progress_to(channel)));
  });
}

void PageBridge::note_answered() const {
  // Only the first successful dispatcher reply starts the cleanup. The thread is detached and may
  // outlive the bridge, so it captures nothing, and it swallows exceptions because one leaving a
  // thread would terminate the program.
  std::call_once(answered_, [] {
    // Removing a whole tree takes a while; the answer does not wait for it.
    std::thread([] {
      try {
        finish_update_after_restart();
      } catch (...) {
      }
    }).detach();
  });
}

PageResponse PageBridge::index_page() const {
  const EmbeddedAsset* index = find_frontend_asset("/" + config_.main_window.url);
  if (index == nullptr) return text_response(404, "Not Found");
  // Body and policy header must carry this same value, or the browser rejects the page's styles.
  // The no-store below makes each load fetch a page with a new one.
  const std::string nonce = random_hex(16);
  PageResponse r;
  r.content_type = std::string(index->mime);
  r.body = replace_all(gunzip(index->gzip, index->raw_size), kStyleNoncePlaceholder, nonce);
  r.headers["Content-Security-Policy"] = render_csp(config_.release_csp, nonce);
  r.headers["Cache-Control"] = "no-store";
  r.headers["X-Content-Type-Options"] = "nosniff";
  return r;
}

PageResponse PageBridge::get(std::string_view path, const HeaderMap& headers) const {
  if (path.starts_with(kAssetPrefix)) {
    // Cutting one character less than the prefix keeps its final slash: "/__asset/data/a.wav"
    // becomes "/data/a.wav", and resolve refuses paths without a leading slash.
    return assets_.serve(path.substr(kAssetPrefix.size() - 1), headers,
                         options_.max_range_bytes == 0 ? UINT64_MAX : options_.max_range_bytes);
  }
  // Must precede the table lookup, which would send the stored index with its nonce placeholder
  // still in place.
  if (path == "/" || path == "/" + config_.main_window.url) return index_page();
  if (path.starts_with("/__")) return text_response(404, "Not Found");
  const EmbeddedAsset* a = find_frontend_asset(path);
  if (a == nullptr) return text_response(404, "Not Found");
  PageResponse r;
  r.content_type = std::string(a->mime);
  if (options_.gzip_passthrough && accepts_gzip(headers)) {
    r.body = std::string(a->gzip);
    r.headers["Content-Encoding"] = "gzip";
  } else {
    r.body = gunzip(a->gzip, a->raw_size);
  }
  // Set for both forms of the body, so a cache does not hand gzip bytes to a client that did not
  // accept them.
  r.headers["Vary"] = "Accept-Encoding";
  r.headers["X-Content-Type-Options"] = "nosniff";
  // Bundled files under /assets/ carry a content hash in their names.
  r.headers["Cache-Control"] = path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache";
  return r;
}

void PageBridge::invoke(std::string_view window, std::string_view command_view, std::string_view content_type,
                        std::string_view body, Done done, std::string origin) const {
  const std::string command(command_view);
  const bool shell_command = shell_commands_.find(command) != nullptr;
  // A name unknown everywhere gets 404, a known but forbidden one 403. A name only the permissions
  // know passes here and is refused after the body is parsed.
  if (!shell_command && !acl_.knows(command) && !dispatcher_.knows(command)) {
    done(refusal(404, ipc::Dispatcher::not_found_text(command)));
    return;
  }
  if (!acl_.allows(window, command)) {
    done(refusal(403, ipc::Dispatcher::not_allowed_text(command)));
    return;
  }

  // A blank body keeps this empty object, so commands without arguments need not send "{}".
  Json payload = Json::object();
  bool raw = false;
  if (text::ascii_lower(content_type).starts_with("application/octet-stream")) {
    raw = true;
    payload = nullptr;
  } else if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    auto parsed = core::parse_json(body);
    if (parsed) payload = std::move(*parsed);
    if (!parsed) {
      done(refusal(400, "invalid JSON arguments for command " + command));
      return;
    }
  }

  // Must come before the "plugin:" test below, since shell commands such as "plugin:process|exit"
  // share that prefix and would get 404.
  if (shell_command) {
    run_shell_command(command, std::move(payload), raw, std::move(done));
    return;
  }
  // Framework plug-in commands are not routed by this shell.
  if (command.starts_with("plugin:")) {
    done(refusal(404, ipc::Dispatcher::not_found_text(command)));
    return;
  }

  ipc::Invocation inv;
  inv.command = command;
  inv.payload = std::move(payload);
  inv.raw_bytes = raw;
  inv.origin = std::move(origin);
  inv.channel = [push = push_](const std::string& id) -> std::shared_ptr<ipc::ChannelSink> {
    if (id.empty() || !push) return nullptr;
    return make_channel(push, id);
  };
  // Shared because both the respond callback and the failure branch after the dispatch need it.
  auto shared_done = std::make_shared<Done>(std::move(done));
  // The callback holds `this`, so the bridge must outlive every pending reply.
  inv.respond = [this, shared_done](ipc::Reply r) {
    if (r.ok) note_answered();
    (*shared_done)(reply_response(r));
  };
  if (!dispatcher_.dispatch_invoke(std::move(inv))) {
    (*shared_done)(refusal(404, ipc::Dispatcher::not_found_text(command)));
  }
}

void PageBridge::run_shell_command(const std::string& command, Json payload, bool raw, Done done) const {
  // Not null: invoke calls this only after finding the command, and the table is filled only
  // during construction.
  const auto* entry = shell_commands_.find(command);
  // Shared so that a posted task can keep the invocation after this function has returned.
  auto inv = std::make_shared<ipc::Invocation>();
  inv->command = command;
  inv->payload = std::move(payload);
  inv->raw_bytes = raw;
  inv->channel = [push = push_](const std::string& id) -> std::shared_ptr<ipc::ChannelSink> {
    if (id.empty() || !push) return nullptr;
    return make_channel(push, id);
  };
  if (entry->kind == ipc::CommandKind::kAsync) {
    // Updater work (network, disk) never runs on the transport's thread.
    tasks_->post([this, entry, inv, done = std::move(done)] {
      done(reply_response(ipc::Dispatcher::run_entry(*entry, *inv, no_states_, no_app_)));
    });
    return;
  }
  const ipc::Reply r = ipc::Dispatcher::run_entry(*entry, *inv, no_states_, no_app_);
  PageResponse resp = reply_response(r);
  if (r.ok && (command == "__shell_exit" || command == "plugin:process|exit")) {
    const int code = inv->payload.at("code").get<int>();
    // Exiting before `done` could end the program with the answer unsent, so the action waits on
    // the response.
    resp.after_sent = [this, code] { control_.exit(code); };
  } else if (r.ok && (command == "__shell_restart" || command == "plugin:process|restart")) {
    resp.after_sent = [this] { control_.restart(); };
  }
  done(std::move(resp));
}

}  // namespace velto::shell
