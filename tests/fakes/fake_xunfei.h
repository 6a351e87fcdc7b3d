/*
 * Each POST arrives in one handler, which reads the body, rebuilds it if it was multipart, checks
 * the signed headers against it, and records the request with the outcome. A refused request stops
 * there. An accepted one first updates the upload state, then takes its reply from a script if the
 * path has one, or else from the built-in route table. Server threads and the test thread share
 * the scripts, the log, the slices and the result under one mutex. Call start() before asking for
 * the port; scripts and the result may be changed while the server runs.
 */
#pragma once
// A fake of the iFlytek speed-transcription service (upload host and task
// host on one HTTPS server): it checks what the vendor checks (a fresh
// date, the body digest recomputed over the exact bytes, the HMAC-SHA256
// signature with the configured APISecret, the APIKey) and refuses a
// mismatch with 403, reassembles sliced uploads, and answers the task
// routes. Any route can be scripted instead; a script's replies are used in
// order and the last repeats. Every request is recorded.
#include "fakes/fake_stt_vendor.h"
#include "fakes/loopback_http.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velto::testing {

struct XunfeiRecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  // Length of the whole part, so a 1000-byte part has size 1000 beside a 256-byte head.
  std::uint64_t size = 0;
  std::string head;  // the first 256 bytes
};

struct XunfeiRecorded {
  std::string path;
  std::string host;  // the Host header as sent
  std::string date;
  std::string digest;
  std::string authorization;
  std::string content_type;
  bool signature_ok = false;
  // Empty exactly when signature_ok is true; the same text is sent back in the 403 body.
  std::string refusal;  // why the signature check failed
  // Holds whatever body was not multipart, without checking that it parses; stays empty for a
  // multipart request, which fills parts instead.
  std::string json;     // a JSON body as sent
  std::vector<XunfeiRecordedPart> parts;
};

class FakeXunfei {
 public:
  FakeXunfei(const std::string& cert_pem, const std::string& key_pem, std::string api_key, std::string api_secret)
      : server_("127.0.0.1", cert_pem, key_pem), api_key_(std::move(api_key)), api_secret_(std::move(api_secret)) {
    // Taking a ContentReader leaves the reading of the body to handle(), which needs the part
    // headers as well as the data. The lambda keeps this, so the object must stay where it was
    // built.
    server_.on().Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { handle(req, res, reader); });
  }

  void start() { server_.start(); }
  int port() const { return server_.port(); }
  std::string connect_to_entry(const std::string& host) const {
    return host + ":443:127.0.0.1:" + std::to_string(port());
  }

  void script(const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mu_);
    // Replaces an earlier script for the path and begins again at its first reply.
    scripts_[path] = {std::move(replies), 0};
  }
  // The query's answer once the task is done.
  void set_result(std::string final_query_reply) {
    std::lock_guard lock(mu_);
    result_ = std::move(final_query_reply);
  }

  std::vector<XunfeiRecorded> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<XunfeiRecorded> requests_to(const std::string& path) const {
    std::vector<XunfeiRecorded> out;
    // Walks the copy that requests() made under the lock; taking mu_ here too would deadlock, as
    // it isn't recursive.
    for (auto& r : requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  std::size_t count(const std::string& path) const { return requests_to(path).size(); }
  std::size_t request_count() const {
    std::lock_guard lock(mu_);
    return requests_.size();
  }
  // The audio of the last single upload or completed sliced upload.
  std::string uploaded() const {
    std::lock_guard lock(mu_);
    return uploaded_;
  }

  static std::string base64(const unsigned char* data, std::size_t n) {
    // Base64 gives 4 characters for each started group of 3 bytes: 32 bytes need 4 * (34 / 3) =
    // 44. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator,
    // and returns the length without it.
    std::string out(4 * ((n + 2) / 3), '\0');
    out.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n))));
    return out;
  }

 private:
  struct Script {
    std::vector<ScriptedReply> replies;
    std::size_t next = 0;
  };
  struct Part {
    std::string name, filename, content_type, data;
  };

  // Encodes the 32 raw digest bytes, not their hex text, so the result has 44 characters.
  static std::string sha256_b64(const std::string& s) {
    unsigned char h[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), h);
    return base64(h, sizeof h);
  }

  // The body as the vendor's layout has it, rebuilt from the parsed parts:
  // any other layout on the wire fails the digest.
  static std::string rebuild_form(const std::string& boundary, const std::vector<Part>& parts) {
    std::string b;
    for (const Part& p : parts) {
      b += "--" + boundary + "\r\n";
      b += "Content-Disposition: form-data; name=\"" + p.name + "\"";
      // The filename and the Content-Type line appear only when the part had them. A plain field
      // "slice_id" with value 1 is just the disposition line, a blank line and "1", each ended by
      // CRLF.
      if (!p.filename.empty()) b += "; filename=\"" + p.filename + "\"";
      b += "\r\n";
      if (!p.content_type.empty()) b += "Content-Type: " + p.content_type + "\r\n";
      b += "\r\n" + p.data + "\r\n";
    }
    return b + "--" + boundary + "--\r\n";
  }

  // Returns the first reason for refusal, or an empty string when the request passes. It reads
  // only its arguments and the two credentials, which don't change after construction, so handle()
  // calls it without the lock.
  std::string check_signature(const XunfeiRecorded& r, const std::string& body) const {
    if (r.date.empty() || r.digest.empty() || r.authorization.empty()) return "missing signed header";
    std::tm tm{};
    const char* end = ::strptime(r.date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (end == nullptr || *end != '\0') return "bad date";
    // timegm reads the fields as UTC, matching the GMT in the format. A date up to 300 seconds off
    // in either direction passes; 301 is stale.
    if (std::llabs(static_cast<long long>(::timegm(&tm) - std::time(nullptr))) > 300) return "stale date";
    if (r.digest != "SHA-256=" + sha256_b64(body)) return "digest mismatch";
    // The raw string needs its own delimiter because the pattern contains )" itself. Parameter
    // names, order and spacing must match exactly; only the key and the signature are captured.
    static const std::regex kAuth(
        R"re(^api_key="([^"]*)", algorithm="hmac-sha256", headers="host date request-line digest", signature="([^"]*)"$)re");
    std::smatch m;
    if (!std::regex_match(r.authorization, m, kAuth)) return "malformed authorization";
    if (m[1] != api_key_) return "apikey not found";
    // The signed text must match the client's byte for byte: four lines in this order, with no
    // newline after the last. POST can be fixed because no other method is registered.
    const std::string text =
        "host: " + r.host + "\ndate: " + r.date + "\nPOST " + r.path + " HTTP/1.1\ndigest: " + r.digest;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), api_secret_.data(), static_cast<int>(api_secret_.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &n);
    if (m[2] != base64(mac, n)) return "HMAC signature cannot be verified";
    return {};
  }

  // The caller must hold mu_. An empty reply list counts as no script, which also keeps size() - 1
  // below from wrapping around.
  std::optional<ScriptedReply> scripted(const std::string& path) {
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->second.replies.empty()) return std::nullopt;
    Script& s = it->second;
    // With two replies, successive calls use index 0, 1, 1 and so on.
    const std::size_t i = std::min(s.next, s.replies.size() - 1);
    ++s.next;
    return s.replies[i];
  }

  void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    XunfeiRecorded r;
    r.path = req.path;
    r.host = req.get_header_value("Host");
    r.date = req.get_header_value("date");
    r.digest = req.get_header_value("digest");
    r.authorization = req.get_header_value("authorization");
    r.content_type = req.get_header_value("Content-Type");
    std::string body;
    std::vector<Part> parts;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& f) {
            parts.push_back({f.name, f.filename, f.content_type, {}});
            return true;
          },
          [&](const char* d, std::size_t n) {
            // The header callback runs before the data of its part, so back() is the part being
            // received, even when its data comes in several chunks.
            parts.back().data.append(d, n);
            return true;
          });
      const auto at = r.content_type.find("boundary=");
      // Skips the 9 characters of "boundary=" and takes the rest of the header as the boundary.
      body = rebuild_form(at == std::string::npos ? "" : r.content_type.substr(at + 9), parts);
      for (const Part& p : parts) {
        r.parts.push_back({p.name, p.filename, p.content_type, p.data.size(), p.data.substr(0, 256)});
      }
    } else {
      reader([&](const char* d, std::size_t n) {
        body.append(d, n);
        return true;
      });
      r.json = body;
    }
    r.refusal = check_signature(r, body);
    r.signature_ok = r.refusal.empty();

    // Locked only now, so a slow body doesn't hold up other requests or the test's getters. From
    // here to the return, recording, state change and choice of reply are one step.
    std::lock_guard lock(mu_);
    requests_.push_back(r);
    // A refused request is in the log but neither changes the upload state nor uses up a scripted
    // reply.
    if (!r.signature_ok) {
      res.status = 403;
      res.set_content(R"({"message":")" + r.refusal + R"("})", "application/json");
      return;
    }
    auto field = [&](const char* name) -> std::string {
      for (const Part& p : parts) {
        if (p.name == name) return p.data;
      }
      return {};
    };
    if (r.path == "/file/upload") uploaded_ = field("data");
    if (r.path == "/file/mpupload/init") slices_.clear();
    // The integer key puts slice 10 after slice 2, where text keys would not, and a slice sent
    // again replaces the earlier one. Slices may therefore arrive in any order.
    if (r.path == "/file/mpupload/upload") slices_[std::stoi(field("slice_id"))] = field("data");
    if (r.path == "/file/mpupload/complete") {
      uploaded_.clear();
      for (auto& [n, bytes] : slices_) uploaded_ += bytes;
    }
    // Comes after the upload state is updated, so a slice answered with a scripted error is still
    // stored.
    if (auto s = scripted(r.path)) {
      res.status = s->status;
      res.set_content(s->body, s->content_type.c_str());
      return;
    }
    res.status = 200;
    if (r.path == "/file/upload" || r.path == "/file/mpupload/complete") {
      res.set_content(R"({"code":0,"data":{"url":"https://xfyun-ost.test/audio/a.wav"}})", "application/json");
    } else if (r.path == "/file/mpupload/init") {
      res.set_content(R"({"code":0,"data":{"upload_id":"up-1"}})", "application/json");
    } else if (r.path == "/file/mpupload/upload") {
      res.set_content(R"({"code":0,"ok":1})", "application/json");
    } else if (r.path == "/v2/ost/pro_create") {
      res.set_content(R"({"code":0,"data":{"task_id":"task-1"}})", "application/json");
    } else if (r.path == "/v2/ost/query") {
      res.set_content(result_, "application/json");
    } else {
      res.status = 404;
      res.set_content(R"({"message":"no such route"})", "application/json");
    }
  }

  LoopbackHttpServer server_;
  std::string api_key_;
  std::string api_secret_;
  // Guards the members declared below it; mutable so that const getters can lock it.
  mutable std::mutex mu_;
  std::map<std::string, Script> scripts_;
  std::vector<XunfeiRecorded> requests_;
  std::map<int, std::string> slices_;
  std::string uploaded_;
  // The default answer has two lattice entries, each with its text split over two ws items, so a
  // client has to join them to get "第一句。" and "第二句。". set_result() replaces the whole reply, not
  // just the text.
  std::string result_ = R"({"code":0,"data":{"task_status":"4","result":{"lattice":[
      {"begin":"0","end":"1500","json_1best":{"st":{"rt":[{"ws":[{"cw":[{"w":"第一句"}]},{"cw":[{"w":"。"}]}]}]}}},
      {"begin":"1600","end":"3000","json_1best":{"st":{"rt":[{"ws":[{"cw":[{"w":"第二句"}]},{"cw":[{"w":"。"}]}]}]}}}]}}})";
};

}  // namespace velto::testing
