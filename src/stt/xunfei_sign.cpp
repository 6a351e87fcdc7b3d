/*
 * Builds signed HTTPS POSTs and sends them, answering with a status and a body or with a ready
 * error text. A request helper picks host, path and content type and calls signed_post, which has
 * the headers computed over the body and attaches that same shared body as a stream. The headers
 * depend on each other: the digest covers the body, the signed text covers the digest, and the
 * authorization covers the signed text. xunfei_send takes a callback instead of a finished
 * request, because a date, a signature and a read position serve one attempt.
 */
#include "stt/xunfei_sign.h"

#include "core/text.h"
#include "stt/clients.h"
#include "stt/vendor_hosts.h"
#include "speech/timeline.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include <cstring>
#include <ctime>

namespace velto::stt {

namespace http = net::http;

namespace {

// Base64 gives 4 characters for each started group of 3 bytes, so a 32-byte hash needs 4 * ((32 +
// 2) / 3) = 44. EVP_EncodeBlock also writes a NUL after the text, which lands on the string's own
// terminator, so the buffer needs no extra byte.
std::string base64(const unsigned char* data, std::size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::string authorization_value(const std::string& signed_text, std::string_view api_key,
                                std::string_view api_secret) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  // HMAC hashes a key longer than the block size first, as RFC 2104 says.
  HMAC(EVP_sha256(), api_secret.data(), static_cast<int>(api_secret.size()),
       reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(), mac, &mac_len);
  // The headers list names the signed lines in the order xunfei_signed_text joins them. Change the
  // two together, or the receiver rebuilds another text and the signature no longer matches.
  return fmt::format(R"(api_key="{}", algorithm="hmac-sha256", headers="host date request-line digest", signature="{}")",
                     api_key, base64(mac, mac_len));
}

http::Request signed_post(std::string_view host, std::string_view path, const XunfeiBody& body,
                          std::string_view content_type, const XunfeiCredentials& creds) {
  http::Request req;
  req.method = "POST";
  req.url = fmt::format("https://{}{}", host, path);
  // Signs the very bytes that the source below streams; the digest holds only while both use the
  // same `body`.
  req.headers = xunfei_signed_headers(host, path, *body, content_type, creds.api_key, creds.api_secret);
  // The key sits inside the signed Authorization value; the secret only signs.
  req.secrets = {std::string(creds.api_key), std::string(creds.api_secret)};
  auto source = std::make_shared<http::BodySource>();
  source->length = body->size();
  // The lambda owns a share of the body, so the bytes outlive the caller's pointer. Its offset
  // only moves forward and 0 marks the end, so a source can be read through once and a repeat
  // needs a new request.
  source->read = [body, offset = std::size_t{0}](char* buffer, std::size_t n) mutable -> std::optional<std::size_t> {
    const std::size_t got = std::min(n, body->size() - offset);
    std::memcpy(buffer, body->data() + offset, got);
    offset += got;
    return got;
  };
  req.body_source = std::move(source);
  req.follow_redirects = false;
  return req;
}

}  // namespace

std::string xunfei_http_date() {
  // Fixed English names: the C library's would follow the locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  // tm_wday and tm_mon count from 0 and tm_year from 1900. Unix time 1000000000 gives weekday 0,
  // day 9, month 8 and year 101, hence "Sun, 09 Sep 2001 01:46:40 GMT".
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string xunfei_body_digest(std::string_view body) {
  unsigned char hash[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), hash);
  return "SHA-256=" + base64(hash, sizeof hash);
}

// The request line is fixed to POST, so this text cannot sign another method. `path` must be the
// one in the URL, and no line feed follows the digest.
std::string xunfei_signed_text(std::string_view host, std::string_view date, std::string_view path,
                               std::string_view digest) {
  return fmt::format("host: {}\ndate: {}\nPOST {} HTTP/1.1\ndigest: {}", host, date, path, digest);
}

// With the date passed in, equal arguments give an equal value, unlike xunfei_signed_headers,
// which reads the clock.
std::string xunfei_sign_request(std::string_view host, std::string_view path, std::string_view body,
                                std::string_view api_key, std::string_view api_secret, std::string_view date) {
  return authorization_value(xunfei_signed_text(host, date, path, xunfei_body_digest(body)), api_key, api_secret);
}

http::Headers xunfei_signed_headers(std::string_view host, std::string_view path, std::string_view body,
                                    std::string_view content_type, std::string_view api_key,
                                    std::string_view api_secret) {
  // Read once and used for both the header and the signed text; two readings could fall in
  // different seconds and break the signature.
  const std::string date = xunfei_http_date();
  std::string digest = xunfei_body_digest(body);
  std::string authorization = authorization_value(xunfei_signed_text(host, date, path, digest), api_key, api_secret);
  return {{"host", std::string(host)},
          {"date", date},
          {"digest", std::move(digest)},
          {"authorization", std::move(authorization)},
          {"content-type", std::string(content_type)}};
}

http::Headers xunfei_signed_json_headers(std::string_view host, std::string_view path, std::string_view body,
                                         std::string_view api_key, std::string_view api_secret) {
  return xunfei_signed_headers(host, path, body, "application/json", api_key, api_secret);
}

http::Request xunfei_api_post_request(std::string_view path, const XunfeiBody& body, const XunfeiCredentials& creds) {
  return signed_post(xunfei_api_host(), path, body, "application/json", creds);
}

http::Request xunfei_query_request(const XunfeiBody& body, const XunfeiCredentials& creds) {
  return signed_post(xunfei_api_host(), "/v2/ost/query", body, "application/json", creds);
}

http::Request xunfei_upload_json_request(std::string_view host, std::string_view path, const XunfeiBody& body,
                                         const XunfeiCredentials& creds) {
  return signed_post(host, path, body, "application/json", creds);
}

http::Request xunfei_upload_form_request(std::string_view host, std::string_view path, const XunfeiBody& body,
                                         std::string_view content_type, const XunfeiCredentials& creds) {
  return signed_post(host, path, body, content_type, creds);
}

std::expected<XunfeiRawReply, std::string> xunfei_send(const std::function<http::Request()>& build,
                                                       const core::CancelToken* cancel, std::string_view send_failed,
                                                       std::string_view read_failed) {
  // Runs for each attempt, so `build` signs again and the cancel token is set on the new request
  // too. It has no failing path, which is why the first result is dereferenced unchecked.
  auto make = [&]() -> std::expected<http::Request, std::string> {
    http::Request req = build();
    req.cancel = cancel;
    return req;
  };
  const http::Request first = *make();
  auto sent = send_with_direct_repeat(first, make, is_connect_or_timeout_error, nullptr);
  if (!sent) return std::unexpected(sent.error());
  // Two layers of failure: the outer one was returned above as text, the inner one is the
  // transfer's own error and still has to be worded.
  const http::Result& r = *sent;
  if (!r) {
    const http::Error& e = r.error();
    if (e.kind == http::ErrorKind::kCancelled) return std::unexpected(std::string(speech::kCancelledText));
    // An error that carries a status happened after the reply had begun, so it is worded as a read
    // failure.
    return std::unexpected(std::string(e.status ? read_failed : send_failed) + e.message);
  }
  // A status such as 500 is still a success here; judging status and envelope is left to the
  // caller.
  return XunfeiRawReply{r->status, text::to_valid_utf8(r->body)};
}

}  // namespace velto::stt
