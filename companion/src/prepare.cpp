/*
 * Downloads a model's files from a hub into the model cache on a detached thread, one preparation
 * at a time. start() installs a fresh State and launches run(), which lists the files, fetches
 * each into a ".part" file, checks it, renames it into place and at the end checks that the folder
 * holds what a model needs. status() and cancel() reach the same State under its own mutex; where
 * both locks are held, mu_ is taken first. Parts left by a broken transfer are resumed by the next
 * attempt or the next run.
 */
#include "prepare.h"

#include "net/http.h"
#include "jobs.h"
#include "core/json_parse.h"
#include "core/time.h"

#include <openssl/evp.h>

#include <fstream>
#include <thread>

namespace velto::companion {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Attempts for each file within one run; each continues from the bytes earlier ones left in the
// part.
constexpr int kResumeAttempts = 8;
// A preparation whose progress has not moved for this long is stale.
constexpr std::int64_t kStaleMs = 5 * 60 * 1000;

// Works byte by byte on all but the unreserved URL characters: a space becomes "%20" and a
// three-byte UTF-8 character three escapes. keep_slash is for a model id inside the URL path; in a
// query value the slash becomes "%2F".
std::string percent_encode(std::string_view s, bool keep_slash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Hub paths are joined to the model folder, so absolute paths, "..", backslashes, control
// characters and empty components are refused. "a/b.onnx" passes; "a//b", "a/" and "../b" do not.
bool safe_relative(const std::string& p) {
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos || p.find('\0') != std::string::npos) {
    return false;
  }
  std::size_t start = 0;
  // <= rather than <, so that a trailing slash yields one last, empty component and is refused.
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7f) return false;
    }
    start = end + 1;
  }
  return true;
}

std::string file_sha256(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read is usually short and puts the stream in a failed state, yet its bytes still
    // belong to the digest; gcount() tells how many there are.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, md, &n);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

// A file that does not exist counts as 0 bytes, so a part not yet begun resumes from the start.
std::uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto s = fs::file_size(p, ec);
  return ec ? 0 : s;
}

}  // namespace

std::expected<std::vector<HubFile>, std::string> parse_hub_file_list(const std::string& body) {
  auto doc = core::parse_json(body);
  if (!doc || !doc->is_object()) return std::unexpected(std::string("hub reply is not JSON"));
  const velto::Json* files = nullptr;
  if (doc->contains("Data") && (*doc)["Data"].is_object() && (*doc)["Data"].contains("Files")) {
    files = &(*doc)["Data"]["Files"];
  }
  if (files == nullptr || !files->is_array()) return std::unexpected(std::string("hub reply has no file list"));
  std::vector<HubFile> out;
  for (const auto& f : *files) {
    if (!f.is_object()) continue;
    // An entry without a Type is taken as a file; one with another type, such as a folder, is
    // skipped.
    if (f.contains("Type") && f["Type"].is_string() && f["Type"].get<std::string>() != "blob") continue;
    if (!f.contains("Path") || !f["Path"].is_string()) continue;
    HubFile h;
    h.path = f["Path"].get<std::string>();
    // One bad path rejects the whole list instead of being skipped, so nothing from that list is
    // fetched.
    if (!safe_relative(h.path)) return std::unexpected("hub names an unsafe file path: " + h.path);
    // A missing or negative size is ignored; run() treats size 0 as not announced and then cannot
    // check the length.
    if (f.contains("Size") && f["Size"].is_number_integer() && f["Size"].get<std::int64_t>() >= 0) {
      h.size = f["Size"].get<std::uint64_t>();
    }
    if (f.contains("Sha256") && f["Sha256"].is_string()) h.sha256 = f["Sha256"].get<std::string>();
    // file_sha256() writes lower-case digits and the two are compared as plain strings.
    for (char& c : h.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.push_back(std::move(h));
  }
  return out;
}

// Returns an empty list when the folder is complete. Either model file will do, so the lack of
// both is one entry naming the two alternatives. The PocketSphinx model has other files, which
// run() checks through the engine.
std::vector<std::string> missing_model_files(const fs::path& dir, const std::string& model_id) {
  std::vector<std::string> missing;
  if (model_id == kPocketsphinxModelId) return missing;
  std::error_code ec;
  if (!fs::is_regular_file(dir / "model.int8.onnx", ec) && !fs::is_regular_file(dir / "model.onnx", ec)) {
    missing.push_back("model.int8.onnx|model.onnx");
  }
  if (!fs::is_regular_file(dir / "tokens.txt", ec)) missing.push_back("tokens.txt");
  return missing;
}

// Shared by the worker thread and the callers of status() and cancel(). mu guards the changing
// fields; the cancel token is also used without it.
struct Preparer::State {
  std::mutex mu;
  std::string job_id;
  std::string model_id;
  std::string phase = "running";
  std::string message = "starting";
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::string current_file;
  std::string error_code;
  std::string error_message;
  Json result;
  std::int64_t updated_at_ms = 0;
  core::CancelToken cancel;
  // Marks a cancel asked for by a caller, which finish() turns into the outcome; the destructor
  // fires only the token.
  bool cancel_requested = false;
  void touch() { updated_at_ms = now_ms(); }
};

Preparer::Preparer(Engine& engine) : engine_(engine) {}

Preparer::~Preparer() {
  std::lock_guard lock(mu_);
  if (current_) current_->cancel.cancel();
}

Json Preparer::start(const std::string& model_id, bool force) {
  std::lock_guard lock(mu_);
  if (current_) {
    std::lock_guard sl(current_->mu);
    if (current_->phase == "running") {
      // Even a stale run blocks a new one, since its thread may still be writing the same part
      // files; only the reason differs.
      const bool stale = now_ms() - current_->updated_at_ms > kStaleMs;
      return Json{{"started", false}, {"reason", stale ? "prepare_stuck" : "already_running"},
                  {"job_id", current_->job_id}};
    }
  }
  auto st = std::make_shared<State>();
  st->job_id = new_job_id();
  st->model_id = model_id;
  st->touch();
  current_ = st;
  // The thread holds its own reference to the State, so its updates stay valid after current_ is
  // replaced.
  std::thread([this, st, model_id, force] { run(st, model_id, force); }).detach();
  return Json{{"started", true}, {"job_id", st->job_id}, {"model_id", model_id}};
}

Json Preparer::status() {
  std::shared_ptr<State> st;
  {
    std::lock_guard lock(mu_);
    st = current_;
  }
  Json s;
  if (!st) {
    s["phase"] = "idle";
    s["stale"] = false;
    return s;
  }
  std::lock_guard sl(st->mu);
  s["phase"] = st->phase;
  s["message"] = st->message;
  // 150 of 200 bytes gives 75. With no announced sizes the total is 0 and the figure stays 0 until
  // the end.
  int pct = st->total > 0 ? static_cast<int>(st->downloaded * 100 / st->total) : 0;
  // All bytes can be in while the digest check and rename are still to come, so 100 is kept for
  // done.
  if (st->phase == "running") pct = std::min(pct, 99);
  if (st->phase == "done") pct = 100;
  s["progress_percent"] = pct;
  s["downloaded_bytes"] = st->downloaded;
  s["total_bytes"] = st->total;
  if (!st->current_file.empty()) s["current_file"] = st->current_file;
  s["updated_at_ms"] = st->updated_at_ms;
  s["stale"] = st->phase == "running" && now_ms() - st->updated_at_ms > kStaleMs;
  s["job_id"] = st->job_id;
  s["model_id"] = st->model_id;
  if (!st->error_code.empty()) {
    s["error_code"] = st->error_code;
    s["error_message"] = st->error_message;
  }
  if (!st->result.is_null()) s["result"] = st->result;
  return s;
}

Json Preparer::cancel() {
  std::shared_ptr<State> st;
  {
    std::lock_guard lock(mu_);
    st = current_;
  }
  if (!st) return Json{{"cancelled", false}};
  std::lock_guard sl(st->mu);
  if (st->phase != "running") return Json{{"cancelled", false}, {"phase", st->phase}};
  // Set under mu before the token fires, so finish() sees it when the aborted request comes back
  // as an error.
  st->cancel_requested = true;
  st->message = "cancelling";
  st->cancel.cancel();
  return Json{{"cancelled", true}, {"job_id", st->job_id}};
}

void Preparer::run(std::shared_ptr<State> st, std::string model_id, bool force) {
  const CompanionConfig& cfg = engine_.config();
  // Every end of run() goes through here. It takes st->mu, so the caller must not hold it. A
  // requested cancel overrides any outcome but done: a run that completed anyway stays done.
  auto finish = [&](std::string phase, std::string code = {}, std::string message = {}) {
    std::lock_guard sl(st->mu);
    if (st->cancel_requested && phase != "done") {
      phase = "cancelled";
      code.clear();
    }
    st->phase = std::move(phase);
    st->error_code = std::move(code);
    st->error_message = std::move(message);
    st->current_file.clear();
    st->touch();
  };
  // Must run before finish("done"), so that a poll which sees done also finds the result.
  auto done_result = [&](const fs::path& dir, Json warnings) {
    std::lock_guard sl(st->mu);
    st->result = Json{{"path", dir.string()}, {"vad_path", nullptr}, {"punc_path", nullptr},
                      {"warnings", std::move(warnings)}, {"model_id", model_id}};
  };

  if (model_id == kPocketsphinxModelId) {
    // Shipped by the system's package: nothing to download.
    const ModelState s = engine_.model_state(model_id);
    // Only the presence of the files counts here, not whether the recogniser can run.
    if (!s.cached) return finish("error", "model_prepare_incomplete", s.reason);
    done_result(s.dir, Json::array({"系统软件包自带的模型，无需下载。"}));
    return finish("done");
  }
  const fs::path dir = model_download_dir(cfg.modelscope_cache, model_id);
  if (dir.empty()) return finish("error", "model_id_invalid", "invalid model id: " + model_id);

  {
    std::lock_guard sl(st->mu);
    st->message = "downloading_recognizer";
    st->touch();
  }
  net::http::ClientConfig cc;
  cc.name = "model-hub";
  cc.connect_timeout = 20s;
  cc.total_timeout = 60s;
  cc.user_agent = "velto-asr-sidecar/1.0.0";
  if (const char* map = std::getenv("VELTO_TEST_CONNECT_TO"); map != nullptr && *map != '\0') {
    std::string m = map;
    // Splits the value at semicolons and skips empty pieces: "x;;y" gives two entries.
    for (std::size_t a = 0; a < m.size();) {
      auto b = m.find(';', a);
      if (b == std::string::npos) b = m.size();
      if (b > a) cc.resolve.push_back(m.substr(a, b - a));
      a = b + 1;
    }
  }
  if (const char* ca = std::getenv("VELTO_TEST_EXTRA_CA_FILE"); ca != nullptr && *ca != '\0') cc.ca_file = ca;
  net::http::Client client(cc);
  const std::string base = cfg.hub_url + "/api/v1/models/" + percent_encode(model_id, true);

  net::http::Request list;
  list.url = base + "/repo/files?Revision=master&Recursive=true";
  list.cancel = &st->cancel;
  auto listed = client.send(list);
  std::vector<HubFile> files;
  if (!listed) {
    // A cancelled request also comes back as an error, so the token is asked before the network is
    // blamed.
    if (st->cancel.cancelled()) return finish("cancelled");
    return finish("error", "model_prepare_network_error", listed.error().message);
  }
  if (listed->status == 404) {
    // The hub does not have the model: name what a model needs.
    const auto missing = missing_model_files(dir, model_id);
    std::string names;
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    return finish("error", "model_prepare_incomplete", "missing: " + names);
  }
  if (!listed->success()) {
    return finish("error", "http_" + std::to_string(listed->status), "hub listing failed");
  }
  if (auto parsed = parse_hub_file_list(listed->body); !parsed) {
    return finish("error", "model_prepare_failed", parsed.error());
  } else {
    files = std::move(*parsed);
  }
  {
    std::lock_guard sl(st->mu);
    st->total = 0;
    // Files without an announced size add nothing to the total.
    for (const auto& f : files) st->total += f.size;
    st->touch();
  }

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return finish("error", "model_prepare_failed", "cannot create " + dir.string() + ": " + ec.message());
  Json warnings = Json::array();
  std::uint64_t finished_bytes = 0;
  for (const auto& f : files) {
    if (st->cancel.cancelled()) return finish("cancelled");
    const fs::path target = dir / f.path;
    // The part lies beside its target, so the final rename stays within one folder and a
    // half-loaded file does not carry the final name.
    const fs::path part = target.string() + ".part";
    // A failure here shows up below, when the part cannot be opened.
    fs::create_directories(target.parent_path(), ec);
    {
      std::lock_guard sl(st->mu);
      st->current_file = f.path;
      st->touch();
    }
    // A finished file of the announced size is kept.
    if (!force && fs::is_regular_file(target, ec) && (f.size == 0 || size_or_zero(target) == f.size) &&
        (f.sha256.empty() || file_sha256(target) == f.sha256)) {
      // Kept files count as downloaded, by their real size, so progress includes them.
      finished_bytes += size_or_zero(target);
      std::lock_guard sl(st->mu);
      st->downloaded = finished_bytes;
      continue;
    }
    bool complete = false;
    bool gone = false;  // the hub lists the file but has none to give
    std::string last_error;
    for (int attempt = 0; attempt < kResumeAttempts && !complete; ++attempt) {
      if (st->cancel.cancelled()) return finish("cancelled");
      // Measured afresh on each attempt, because the previous one may have added bytes.
      std::uint64_t have = size_or_zero(part);
      // A part longer than the file cannot be its beginning, so it is dropped and the download
      // starts over.
      if (f.size > 0 && have > f.size) {
        fs::remove(part, ec);
        have = 0;
      }
      // An earlier run may have stopped between the last byte and the rename; a request now would
      // ask for a range past the end.
      if (f.size > 0 && have == f.size) {
        complete = true;
        break;
      }
      std::ofstream out(part, std::ios::binary | std::ios::app);
      if (!out) return finish("error", "model_prepare_failed", "cannot write " + part.string());
      net::http::Request get;
      get.url = base + "/repo?Revision=master&FilePath=" + percent_encode(f.path, false);
      get.cancel = &st->cancel;
      // A large file can outlast the client's 60 s total, so this request sets its own limits,
      // with a separate one for stalls.
      get.timeout = std::chrono::milliseconds(0);
      get.stall_timeout = std::chrono::seconds(60);
      // With 400 of 1000 bytes on disk this asks for "bytes=400-", and the append mode above puts
      // the reply after them.
      if (have > 0) get.headers.push_back({"Range", "bytes=" + std::to_string(have) + "-"});
      std::uint64_t written = have;
      const std::uint64_t base_done = finished_bytes;
      get.on_head = [&](long status, const net::http::Headers&) {
        if (status == 200 && have > 0) {
          // The hub ignored the range and sends the whole file: start the
          // part over rather than append the file's beginning to its middle.
          out.close();
          out.open(part, std::ios::binary | std::ios::trunc);
          written = 0;
        }
        return static_cast<bool>(out);
      };
      get.on_body = [&](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written += chunk.size();
        std::lock_guard sl(st->mu);
        // Counts finished files, resumed bytes and new ones: 5000 done before, 400 resumed and 100
        // received show 5500.
        st->downloaded = base_done + written;
        st->touch();
        return static_cast<bool>(out);
      };
      auto r = client.send(get);
      // Flushes buffered bytes to disk; the size read below and the next attempt's range depend on
      // it.
      out.close();
      if (!r) {
        if (st->cancel.cancelled()) return finish("cancelled");
        last_error = r.error().message;
        // The wait grows with each failed request, 200 ms, then 400 ms, up to 1600 ms on the
        // eighth.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt + 1)));
        continue;
      }
      if (r->status == 416) {
        // Nothing left to send: the part is whole or wrong; the size decides.
      } else if (!r->success()) {
        last_error = "HTTP " + std::to_string(r->status);
        if (r->status == 404 || r->status == 410) {
          gone = true;
          break;
        }
        continue;
      }
      const std::uint64_t got = size_or_zero(part);
      // Without an announced size, a reply that got this far counts as the whole file.
      if (f.size == 0 || got == f.size) {
        complete = true;
      } else if (got > f.size) {
        fs::remove(part, ec);
        last_error = "file larger than announced";
      } else {
        // The part stays on disk, so the next attempt asks only for the rest.
        last_error = "connection closed before the end of the file";
      }
    }
    if (gone) {
      // Asking again meets the same answer: not resumable, unlike a broken
      // connection. A part file begun only now holds nothing worth keeping.
      if (size_or_zero(part) == 0) fs::remove(part, ec);
      return finish("error", "model_prepare_incomplete", "missing: " + f.path + " (hub answered " + last_error + ")");
    }
    if (!complete) {
      // A cancel during the last wait leaves the loop without meeting the check at its top.
      if (st->cancel.cancelled()) return finish("cancelled");
      return finish("error", "model_prepare_network_error", f.path + ": " + last_error);
    }
    if (!f.sha256.empty() && file_sha256(part) != f.sha256) {
      // A wrong part of full length must go, or the next run would take it as complete without
      // downloading and fail on the same digest again.
      fs::remove(part, ec);
      return finish("error", "model_prepare_incomplete", f.path + ": sha256_mismatch");
    }
    fs::rename(part, target, ec);
    if (ec) return finish("error", "model_prepare_failed", "cannot move " + f.path + " into place: " + ec.message());
    // Uses the length on disk, so files of unannounced size are counted too.
    finished_bytes += size_or_zero(target);
    std::lock_guard sl(st->mu);
    st->downloaded = finished_bytes;
  }
  // Fetching everything listed does not prove the list held a whole model: one with only
  // model.onnx still lacks tokens.txt.
  const auto missing = missing_model_files(dir, model_id);
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    return finish("error", "model_prepare_incomplete", "missing: " + names);
  }
  done_result(dir, warnings);
  finish("done");
}

}  // namespace velto::companion
