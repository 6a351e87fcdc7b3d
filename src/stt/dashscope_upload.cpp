#include "stt/dashscope_upload.h"

#include "core/desktop_log.h"
#include "core/text.h"
#include "net/url.h"
#include "stt/dashscope_send.h"
#include "stt/online_adapters.h"
#include "stt/vendor_hosts.h"
#include "speech/audio_body.h"
#include "speech/timeline.h"
#include "speech/upload.h"

#include <fmt/format.h>

namespace velto::stt {

namespace fs = std::filesystem;
namespace http = net::http;

namespace detail {

std::expected<VendorReply, std::string> dashscope_send(const RequestBuilder& build,
                                                       bool (*repeat_test)(const http::Error&),
                                                       const core::CancelToken* cancel, std::string_view send_failed,
                                                       std::string_view http_failed) {
  // Wraps the caller's builder so that the first try and the repeat both get the cancel token and
  // the redirect setting. A redirect is thus not followed; it comes back as a non-2xx reply and is
  // reported through `http_failed`.
  auto make = [&]() -> std::expected<http::Request, std::string> {
    auto req = build();
    if (req) {
      req->cancel = cancel;
      req->follow_redirects = false;
    }
    return req;
  };
  auto first = make();
  if (!first) return std::unexpected(first.error());
  // No check runs between the two tries; a cancel is noticed through the token that each request
  // carries.
  auto sent = send_with_direct_repeat(*first, make, repeat_test, nullptr);
  if (!sent) return std::unexpected(sent.error());
  // Tested first because vendor_reply_of gives nothing for a cancelled transfer, which would then
  // be worded as a send failure.
  if (auto stop = cancelled_transfer(*sent)) return std::unexpected(*stop);
  auto reply = vendor_reply_of(*sent);
  // The templates arrive at run time, so fmt cannot check them while compiling: `send_failed` may
  // use one placeholder and `http_failed` two, and one more would throw.
  if (!reply) return std::unexpected(fmt::format(fmt::runtime(send_failed), sent->error().message));
  if (!reply->success()) {
    return std::unexpected(fmt::format(fmt::runtime(http_failed), http::status_text(reply->status),
                                       vendor_body_excerpt(reply->body, 400)));
  }
  return std::move(*reply);
}

std::string dashscope_bearer(std::string_view api_key) { return "Bearer " + std::string(api_key); }

}  // namespace detail

namespace {

// The fallback covers a missing key and a value of another type. A string that is present but
// empty is returned as it is.
std::string string_member(const Json& data, const char* key, std::string fallback) {
  if (!data.is_object()) return fallback;
  const auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// application/x-www-form-urlencoded, as a query value.
std::string form_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a byte above 127 in a signed char would give a negative index into kHex.
  // Text is encoded byte by byte: "a b/c" gives "a+b%2Fc", and "é" in UTF-8 gives "%C3%A9".
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool has_string(const Json& data, const char* key) {
  return data.is_object() && data.contains(key) && data[key].is_string();
}

}  // namespace

// Decides which addresses taken from replies may be contacted: https alone, with a host that is
// either the API host or a subdomain of the cloud domain or of its ".cn" form.
bool is_allowed_dashscope_url(std::string_view text) {
  const auto url = net::Url::parse(text::trim(text));
  if (!url || url->scheme != "https" || !url->host || url->host->empty()) return false;
  const std::string host = text::ascii_lower(*url->host);
  std::string api = text::ascii_lower(dashscope_api_host());
  // A port is cut off, as the comparison below is with a bare host name.
  if (const auto colon = api.find(':'); colon != std::string::npos) api.resize(colon);
  if (host == api) return true;
  const std::string domain = dashscope_cloud_domain();
  for (const std::string& d : {domain, domain + ".cn"}) {
    // The character before the suffix must be a dot. For a domain "example.com", "a.example.com"
    // passes, while "badexample.com" and the bare "example.com" do not.
    if (host.size() > d.size() + 1 && host.ends_with(d) && host[host.size() - d.size() - 1] == '.') return true;
  }
  return false;
}

std::string dashscope_api_base() { return "https://" + dashscope_api_host(); }

http::Request dashscope_upload_policy_request(std::string_view api_key, std::string_view model) {
  http::Request req;
  req.method = "GET";
  req.url = fmt::format("{}/api/v1/uploads?action=getPolicy&model={}", dashscope_api_base(),
                        form_encode(model));
  req.headers = {{"Authorization", detail::dashscope_bearer(api_key)}, {"Content-Type", "application/json"}};
  req.follow_redirects = false;
  return req;
}

http::Request dashscope_submit_request(std::chrono::milliseconds timeout, std::string_view api_key, const Json& body) {
  http::Request req;
  req.method = "POST";
  req.url = dashscope_api_base() + "/api/v1/services/audio/asr/transcription";
  req.timeout = timeout;
  req.headers = {{"Authorization", detail::dashscope_bearer(api_key)},
                 {"Content-Type", "application/json"},
                 {"X-DashScope-Async", "enable"},
                 {"X-DashScope-OssResourceResolve", "enable"}};
  req.body = to_compact(body);
  req.follow_redirects = false;
  return req;
}

std::vector<http::MultipartPart> build_oss_upload_form(const DashScopeUploadPolicy& policy,
                                                       const std::string& object_key, http::MultipartPart file_part) {
  std::vector<http::MultipartPart> form;
  auto text_part = [&](const char* name, const std::string& value) {
    http::MultipartPart p;
    p.name = name;
    p.data = value;
    form.push_back(std::move(p));
  };
  text_part("OSSAccessKeyId", policy.oss_access_key_id);
  text_part("Signature", policy.signature);
  text_part("policy", policy.policy);
  text_part("x-oss-object-acl", policy.x_oss_object_acl);
  text_part("x-oss-forbid-overwrite", policy.x_oss_forbid_overwrite);
  text_part("key", object_key);
  // Asks the storage to answer 200 on success; its default is an empty 204.
  text_part("success_action_status", "200");
  // The storage expects the file under this name and as the last field, since it ignores fields
  // that follow it. New text fields therefore belong above this line.
  file_part.name = "file";
  form.push_back(std::move(file_part));
  return form;
}

std::expected<std::vector<http::MultipartPart>, std::string> prepare_oss_upload_form(
    const fs::path& audio, const std::string& file_name, const DashScopeUploadPolicy& policy,
    const std::string& object_key) {
  // Opens the file anew on each call, so every try streams it from the start.
  auto part = speech::audio_file_stream_body(audio);
  if (!part) return std::unexpected(part.error());
  part->filename = file_name;
  return build_oss_upload_form(policy, object_key, std::move(*part));
}

std::expected<std::string, std::string> upload_audio_to_dashscope_oss(std::string_view api_key, std::string_view model,
                                                                      const fs::path& audio, const fs::path& data_root,
                                                                      const core::CancelToken* cancel) {
  core::append_desktop_log(data_root, fmt::format("INFO dashscope upload_policy model={}", model));
  auto reply = detail::dashscope_send(
      [&]() -> std::expected<http::Request, std::string> { return dashscope_upload_policy_request(api_key, model); },
      is_retryable_http_error, cancel, "百炼上传凭证请求失败: {}", "百炼上传凭证 HTTP {}: {}");
  if (!reply) return std::unexpected(reply.error());
  auto json = detail::decode_reply_body(reply->body);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object() || !json->contains("data")) return std::unexpected(std::string("百炼上传凭证缺少 data"));
  const Json& data = (*json)["data"];
  if (!has_string(data, "upload_host")) return std::unexpected(std::string("百炼上传凭证缺少 upload_host"));
  DashScopeUploadPolicy policy;
  policy.upload_host = data["upload_host"].get<std::string>();
  // The recording is posted to this host, so a reply that names one outside the allowed domains
  // ends the upload before the file is opened.
  if (!is_allowed_dashscope_url(policy.upload_host)) {
    return std::unexpected(std::string("百炼上传凭证 upload_host 不在允许的 HTTPS 阿里云域名下"));
  }
  if (!has_string(data, "upload_dir")) return std::unexpected(std::string("百炼上传凭证缺少 upload_dir"));
  policy.upload_dir = data["upload_dir"].get<std::string>();
  // Missing signing fields are not refused here: they go into the form as empty strings, and the
  // storage's answer decides. The two fields below have working defaults instead.
  policy.oss_access_key_id = string_member(data, "oss_access_key_id", "");
  policy.signature = string_member(data, "signature", "");
  policy.policy = string_member(data, "policy", "");
  policy.x_oss_object_acl = string_member(data, "x_oss_object_acl", "private");
  policy.x_oss_forbid_overwrite = string_member(data, "x_oss_forbid_overwrite", "true");

  const std::string raw_name = audio.filename().string();
  // An empty name, or one that is not valid UTF-8, is replaced, because the name goes into the
  // object key, the form and later JSON.
  const std::string file_name = !raw_name.empty() && text::is_valid_utf8(raw_name) ? raw_name : "audio.wav";
  const std::string object_key = policy.upload_dir + "/" + file_name;

  // Refuses an unreadable or oversized file before the transfer starts; the size itself is used
  // just for the log line.
  auto size = speech::audio_file_size_check(audio);
  if (!size) return std::unexpected(size.error());
  core::append_desktop_log(data_root, fmt::format("INFO dashscope upload_oss bytes={} key={}", *size, object_key));
  // Both tries use the same policy and object key; only the form and its file stream are made
  // again. The request has no Authorization header, as the signed form fields stand in for the API
  // key.
  auto uploaded = detail::dashscope_send(
      [&]() -> std::expected<http::Request, std::string> {
        auto form = prepare_oss_upload_form(audio, file_name, policy, object_key);
        if (!form) return std::unexpected(form.error());
        http::Request req;
        req.method = "POST";
        req.url = policy.upload_host;
        req.multipart = std::move(*form);
        return req;
      },
      is_retryable_http_error, cancel, "百炼 OSS 上传失败: {}", "百炼 OSS 上传 HTTP {}: {}");
  if (!uploaded) return std::unexpected(uploaded.error());
  return "oss://" + object_key;
}

}  // namespace velto::stt
