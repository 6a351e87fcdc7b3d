#pragma once
// Signed requests to the iFlytek speed-transcription hosts: every POST
// carries host, date, a SHA-256 digest of the exact body bytes and an
// HMAC-SHA256 authorization over those, keyed with the APISecret. Headers
// are built anew for every send, so a repeat gets a fresh date and
// signature. Nothing here stores or logs a credential.
#include "core/cancel.h"
#include "net/http.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velto::stt {

// The three trimmed, non-empty credentials of a run or a probe.
struct XunfeiCredentials {
  std::string app_id;
  std::string api_key;
  std::string api_secret;
};

// Now in UTC as an HTTP date: "Tue, 16 Dec 2026 09:59:36 GMT".
std::string xunfei_http_date();
// "SHA-256=" and the Base64 of the body's SHA-256.
std::string xunfei_body_digest(std::string_view body);
// The four signed lines joined by line feeds: host, date, request line, digest.
std::string xunfei_signed_text(std::string_view host, std::string_view date, std::string_view path,
                               std::string_view digest);
// The authorization header value for one body sent at `date`.
std::string xunfei_sign_request(std::string_view host, std::string_view path, std::string_view body,
                                std::string_view api_key, std::string_view api_secret, std::string_view date);

// host, date, digest, authorization, content-type, in that order.
net::http::Headers xunfei_signed_headers(std::string_view host, std::string_view path, std::string_view body,
                                          std::string_view content_type, std::string_view api_key,
                                          std::string_view api_secret);
net::http::Headers xunfei_signed_json_headers(std::string_view host, std::string_view path, std::string_view body,
                                               std::string_view api_key, std::string_view api_secret);

// The exact bytes of one request body, shared by its attempts: a repeat
// sends the same bytes under a new signature without copying them.
using XunfeiBody = std::shared_ptr<const std::string>;

// Ready POSTs to "https://" + host + path with the body and the signed
// headers. They follow no redirect: a signature is for one host.
net::http::Request xunfei_api_post_request(std::string_view path, const XunfeiBody& body,
                                            const XunfeiCredentials& creds);
net::http::Request xunfei_query_request(const XunfeiBody& body, const XunfeiCredentials& creds);
net::http::Request xunfei_upload_json_request(std::string_view host, std::string_view path, const XunfeiBody& body,
                                               const XunfeiCredentials& creds);
net::http::Request xunfei_upload_form_request(std::string_view host, std::string_view path, const XunfeiBody& body,
                                               std::string_view content_type, const XunfeiCredentials& creds);

// One signed request sent with the one repeat of the iFlytek routes: on
// stt_client_proxied, and once more on stt_client_direct, built again with
// a fresh signature, when no response came because the connection failed or
// timed out. `cancel` rides on every attempt. Failures: "转写已取消" for a
// cancelled transfer, `send_failed` + the client's text when no response
// came, `read_failed` + the client's text when the body could not be read.
struct XunfeiRawReply {
  long status = 0;
  std::string body;  // invalid UTF-8 replaced
};
std::expected<XunfeiRawReply, std::string> xunfei_send(const std::function<net::http::Request()>& build,
                                                       const core::CancelToken* cancel, std::string_view send_failed,
                                                       std::string_view read_failed);

}  // namespace velto::stt
