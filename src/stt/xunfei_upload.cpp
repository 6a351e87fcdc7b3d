/*
 * Uploads a recording as multipart forms and returns the URL under which the host serves it.
 * xunfei_upload_audio chooses by size between a single form and a sliced upload, which runs init,
 * one form per slice and complete, tied together by the upload_id from init. Both ways send
 * through upload_post, which handles transport and HTTP status, while the envelope is judged
 * afterwards by its callers. Finished bodies are held by shared pointer, so a repeated attempt
 * signs the same bytes again. The slice helpers share one file descriptor and its position, so
 * each seek must be followed by its reads before the next seek.
 */
#include "stt/xunfei_upload.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "net/http.h"
#include "core/text.h"
#include "core/uuid.h"
#include "stt/vendor_hosts.h"
#include "stt/xunfei_reply.h"
#include "speech/audio_body.h"
#include "speech/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <limits>

namespace velto::stt {

namespace fs = std::filesystem;
namespace http = net::http;

namespace {

constexpr std::string_view kCrlf = "\r\n";

std::string errno_text(int err) { return core::io_error_text(std::error_code(err, std::generic_category())); }

// The last delimiter differs from the others by its trailing "--". It must stand at the start of a
// line, which holds because each part ends with a line break.
void close_form(std::string& body, std::string_view boundary) {
  body += "--";
  body += boundary;
  body += "--";
  body += kCrlf;
}

// Sends, reads and judges one upload-host reply.
std::expected<Json, std::string> upload_post(const std::function<http::Request()>& build,
                                             const core::CancelToken* cancel, std::string_view send_failed,
                                             std::string_view read_failed, std::string_view rejected) {
  auto reply = xunfei_send(build, cancel, send_failed, read_failed);
  if (!reply) return std::unexpected(reply.error());
  Json json = xunfei_reply_json(reply->body);
  // A 2xx reply is passed on even when its envelope reports a failure, so callers have to test
  // xunfei_reply_ok themselves. Outside 2xx an envelope that says ok still counts as success.
  if ((reply->status >= 200 && reply->status <= 299) || xunfei_reply_ok(json)) return json;
  // The body goes into the error text only after redaction, as such texts may be shown or logged.
  return std::unexpected(fmt::format("{}{}: {}", rejected, http::status_text(reply->status),
                                     core::redact_log_text(reply->body)));
}

// Offset and length of slice k, positioned there.
std::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> slice_span(int fd, std::uint64_t k,
                                                                             std::uint64_t size) {
  // Tested by division, because the product itself would wrap around and point at a wrong but
  // valid-looking offset.
  if (k > std::numeric_limits<std::uint64_t>::max() / kXunfeiSliceBytes) {
    return std::unexpected(std::string("讯飞分片偏移溢出"));
  }
  const std::uint64_t offset = k * kXunfeiSliceBytes;
  // Also keeps size - offset below from wrapping, and refuses an empty file, where even slice 0
  // starts at the end.
  if (offset >= size) return std::unexpected(std::string("讯飞分片索引超出文件大小"));
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected("定位讯飞分片失败: " + errno_text(errno));
  }
  // Full slices except perhaps the last: in a file of 2.5 slices, k = 2 starts after two slices
  // and is half a slice long.
  return std::pair{offset, std::min(kXunfeiSliceBytes, size - offset)};
}

// Reads from the current position until `length` bytes are there, since read() may return fewer
// than asked or be interrupted by a signal. End of file before that means the file shrank after
// its size was taken, and fails rather than sending unfilled bytes.
std::expected<void, std::string> read_exact(int fd, char* out, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::read(fd, out + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("读取讯飞分片失败: " + errno_text(errno));
    if (n == 0) return std::unexpected(std::string("读取讯飞分片失败: 文件在读取时变短"));
    got += static_cast<std::size_t>(n);
  }
  return {};
}

// Ends with the blank line that closes the part's headers. The caller must append the bytes and
// then a line break, or the next delimiter would run into the data.
void file_part_head(std::string& body, std::string_view boundary, std::string_view filename) {
  body += "--";
  body += boundary;
  body += kCrlf;
  body += "Content-Disposition: form-data; name=\"data\"; filename=\"";
  body += filename;
  body += "\"";
  body += kCrlf;
  body += "Content-Type: application/octet-stream";
  body += kCrlf;
  body += kCrlf;
}

// Owns the descriptor and closes it on each return path. A negative value is allowed, so the
// result of open() can be wrapped before it is tested. Copying is barred because two owners would
// close the same number twice.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::expected<std::string, std::string> sliced_upload(const fs::path& file, std::uint64_t size,
                                                      const XunfeiCredentials& creds, const std::string& host,
                                                      const core::CancelToken* cancel) {
  // A new request_id is made for each request of the upload; it is the upload_id that links them.
  const Json init_body = {{"app_id", creds.app_id}, {"request_id", new_uuid_v4()}};
  auto init = xunfei_upload_post_json(host, "/file/mpupload/init", init_body, creds, cancel);
  if (!init) return std::unexpected(init.error());
  const Json::json_pointer upload_ptr("/data/upload_id");
  if (!init->contains(upload_ptr) || !init->at(upload_ptr).is_string()) {
    return std::unexpected(std::string("分块 init 缺少 upload_id"));
  }
  const std::string upload_id = init->at(upload_ptr).get<std::string>();

  const FdGuard fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected("打开讯飞上传文件失败: " + errno_text(errno));
  // Rounds up: two slices and one byte give 3, exactly two slices give 2, so no empty slice is
  // sent at the end.
  const std::uint64_t count = (size + kXunfeiSliceBytes - 1) / kXunfeiSliceBytes;
  // Lives outside the loop so that the slices can reuse one allocation. `form` dies at the end of
  // each round and gives up its share before the next slice is built.
  std::shared_ptr<std::string> buffer;
  for (std::uint64_t k = 0; k < count; ++k) {
    auto form = xunfei_slice_upload_form_from_file(fd.get(), k, size, creds.app_id, new_uuid_v4(), upload_id, buffer);
    if (!form) return std::unexpected(form.error());
    auto reply = xunfei_upload_post_form(host, "/file/mpupload/upload", *form, creds, cancel);
    if (!reply) return std::unexpected(reply.error());
    // Needed besides the error test above, because a 2xx reply with a failing envelope arrives
    // here as a value. One refused slice ends the upload before complete is sent.
    if (!xunfei_reply_ok(*reply)) return std::unexpected(core::redact_log_text(xunfei_upload_reply_message(*reply)));
  }

  const Json complete_body = {{"app_id", creds.app_id}, {"request_id", new_uuid_v4()}, {"upload_id", upload_id}};
  // Sent only after each slice was accepted; its reply carries the URL.
  auto complete = xunfei_upload_post_json(host, "/file/mpupload/complete", complete_body, creds, cancel);
  if (!complete) return std::unexpected(complete.error());
  return xunfei_upload_reply_url(*complete);
}

}  // namespace

std::string xunfei_new_boundary() {
  std::string id = new_uuid_v4();
  // Without the hyphens 32 characters remain, 49 with the prefix, within the 70 that multipart
  // allows. The audio is not searched for the boundary; its randomness makes a clash improbable.
  std::erase(id, '-');
  return "----VeltoBoundary" + id;
}

// The bytes go in raw, with no encoding or escaping, so audio containing zero bytes or line breaks
// passes unchanged.
void xunfei_form_file_part(std::string& body, std::string_view boundary, std::string_view filename,
                           std::string_view bytes) {
  file_part_head(body, boundary, filename);
  body += bytes;
  body += kCrlf;
}

void xunfei_form_text_part(std::string& body, std::string_view boundary, std::string_view name,
                           std::string_view value) {
  body += "--";
  body += boundary;
  body += kCrlf;
  body += "Content-Disposition: form-data; name=\"";
  body += name;
  body += "\"";
  body += kCrlf;
  body += kCrlf;
  body += value;
  body += kCrlf;
}

XunfeiForm xunfei_single_upload_form(std::string_view app_id, std::string_view request_id, std::string_view bytes,
                                     std::string_view filename) {
  XunfeiForm f;
  f.boundary = xunfei_new_boundary();
  std::string body;
  // Room for the audio plus the framing, so the large body is normally not reallocated while the
  // small parts are added. A long filename merely makes it grow.
  body.reserve(bytes.size() + 512);
  xunfei_form_file_part(body, f.boundary, filename, bytes);
  xunfei_form_text_part(body, f.boundary, "app_id", app_id);
  xunfei_form_text_part(body, f.boundary, "request_id", request_id);
  close_form(body, f.boundary);
  f.body = std::make_shared<const std::string>(std::move(body));
  // Must name the boundary used inside the body, or the receiver cannot split the parts. Form and
  // content type therefore travel together in one XunfeiForm.
  f.content_type = "multipart/form-data; boundary=" + f.boundary;
  return f;
}

XunfeiForm xunfei_slice_upload_form(std::string_view app_id, std::string_view request_id, std::string_view upload_id,
                                    std::uint64_t slice_number, std::string_view bytes, std::string_view filename) {
  XunfeiForm f;
  f.boundary = xunfei_new_boundary();
  std::string body;
  body.reserve(bytes.size() + 768);
  xunfei_form_file_part(body, f.boundary, filename, bytes);
  xunfei_form_text_part(body, f.boundary, "app_id", app_id);
  xunfei_form_text_part(body, f.boundary, "request_id", request_id);
  xunfei_form_text_part(body, f.boundary, "upload_id", upload_id);
  // Written as given, with nothing added here; xunfei_slice_upload_form_from_file numbers its
  // slices from 1, so slice k of the file corresponds to k + 1.
  xunfei_form_text_part(body, f.boundary, "slice_id", std::to_string(slice_number));
  close_form(body, f.boundary);
  f.body = std::make_shared<const std::string>(std::move(body));
  f.content_type = "multipart/form-data; boundary=" + f.boundary;
  return f;
}

// Returns one slice as a separate string, with k counted from 0. It moves the descriptor's
// position, so two threads must not use the same `fd` at once.
std::expected<std::string, std::string> xunfei_read_slice(int fd, std::uint64_t k, std::uint64_t size) {
  auto span = slice_span(fd, k, size);
  if (!span) return std::unexpected(span.error());
  std::string out;
  // Filled by the reads below, so not zeroed first.
  out.resize_and_overwrite(static_cast<std::size_t>(span->second), [](char*, std::size_t n) { return n; });
  if (auto ok = read_exact(fd, out.data(), out.size()); !ok) return std::unexpected(ok.error());
  return out;
}

// Builds the slice's whole form in `buffer`, reading the file straight into its place between the
// part header and the text parts, so the audio is not copied a second time. `buffer` may be null
// on the first call.
std::expected<XunfeiForm, std::string> xunfei_slice_upload_form_from_file(int fd, std::uint64_t k, std::uint64_t size,
                                                                          std::string_view app_id,
                                                                          std::string_view request_id,
                                                                          std::string_view upload_id,
                                                                          std::shared_ptr<std::string>& buffer) {
  auto span = slice_span(fd, k, size);
  if (!span) return std::unexpected(span.error());
  // A count above 1 means an earlier form still holds these bytes, perhaps for a request in
  // progress. Overwriting them would break that form's digest, so it keeps the old string and a
  // new one is started.
  if (!buffer || buffer.use_count() > 1) buffer = std::make_shared<std::string>();
  std::string& body = *buffer;
  // Clearing keeps the capacity, so later slices normally need no new allocation.
  body.clear();
  // k counts from 0 but the host is sent numbers from 1: k = 0 gives "slice_1.bin" and slice_id 1.
  const std::uint64_t n = k + 1;
  XunfeiForm f;
  f.boundary = xunfei_new_boundary();
  file_part_head(body, f.boundary, fmt::format("slice_{}.bin", n));
  const std::size_t at = body.size();
  const auto length = static_cast<std::size_t>(span->second);
  // The first `at` characters, the part header, survive the resize; the rest has no defined
  // content until the read below fills it. A failed read leaves a half-built buffer, which the
  // next call clears.
  body.resize_and_overwrite(at + length, [](char*, std::size_t m) { return m; });
  if (auto ok = read_exact(fd, body.data() + at, length); !ok) return std::unexpected(ok.error());
  body += kCrlf;
  xunfei_form_text_part(body, f.boundary, "app_id", app_id);
  xunfei_form_text_part(body, f.boundary, "request_id", request_id);
  xunfei_form_text_part(body, f.boundary, "upload_id", upload_id);
  xunfei_form_text_part(body, f.boundary, "slice_id", std::to_string(n));
  close_form(body, f.boundary);
  // The form shares the buffer instead of copying it, so the caller must not write to `buffer`
  // while the form is in use.
  f.body = buffer;
  f.content_type = "multipart/form-data; boundary=" + f.boundary;
  return f;
}

std::expected<Json, std::string> xunfei_upload_post_json(std::string_view host, std::string_view path, const Json& body,
                                                         const XunfeiCredentials& creds,
                                                         const core::CancelToken* cancel) {
  const XunfeiBody bytes = std::make_shared<const std::string>(to_compact(body));
  return upload_post([&] { return xunfei_upload_json_request(host, path, bytes, creds); }, cancel, "讯飞 HTTP 失败: ",
                     "读取响应: ", "讯飞 HTTP ");
}

std::expected<Json, std::string> xunfei_upload_post_form(std::string_view host, std::string_view path,
                                                         const XunfeiForm& form, const XunfeiCredentials& creds,
                                                         const core::CancelToken* cancel) {
  // Refers to the caller's form, which is enough because the sending is over when this returns.
  // Each attempt signs again over the same body.
  return upload_post([&] { return xunfei_upload_form_request(host, path, form.body, form.content_type, creds); },
                     cancel, "讯飞上传 HTTP 失败: ", "读取上传响应: ", "讯飞上传 HTTP ");
}

std::expected<std::string, std::string> xunfei_upload_reply_url(const Json& reply) {
  if (!xunfei_reply_ok(reply)) return std::unexpected(core::redact_log_text(xunfei_upload_reply_message(reply)));
  const Json::json_pointer url_ptr("/data/url");
  const Json::json_pointer audio_ptr("/data/audio_url");
  const Json* v = nullptr;
  // Chosen by presence: a data.url that is null or blank is not replaced by data.audio_url but
  // ends in the missing-URL error. Surrounding blanks are trimmed from the one chosen.
  if (reply.contains(url_ptr)) {
    v = &reply.at(url_ptr);
  } else if (reply.contains(audio_ptr)) {
    v = &reply.at(audio_ptr);
  }
  if (v && v->is_string()) {
    const std::string_view url = text::trim(v->get_ref<const std::string&>());
    if (!url.empty()) return std::string(url);
  }
  return std::unexpected(std::string("讯飞上传响应缺少 data.url"));
}

std::expected<std::string, std::string> xunfei_upload_audio(const fs::path& file, const XunfeiCredentials& creds,
                                                            const fs::path& data_root,
                                                            const core::CancelToken* cancel) {
  auto checked = speech::audio_file_size_check(file);
  if (!checked) return std::unexpected(checked.error());
  const std::uint64_t size = *checked;
  const std::string raw_name = file.filename().string();
  // Used by the single form only; slices carry their own names. An empty or invalid UTF-8 name is
  // replaced, so the form's header stays valid text.
  const std::string filename = !raw_name.empty() && text::is_valid_utf8(raw_name) ? raw_name : "audio.wav";
  // A file of exactly the threshold size is already sliced. Below it the whole recording is read
  // into memory.
  const bool sliced = size >= kXunfeiSliceThresholdBytes;
  core::append_desktop_log(data_root, fmt::format("INFO xunfei upload bytes={} multipart={}", size, sliced));
  const std::string host = xunfei_upload_host();
  if (sliced) return sliced_upload(file, size, creds, host, cancel);

  auto bytes = speech::audio_file_read_limited(file);
  if (!bytes) return std::unexpected(bytes.error());
  XunfeiForm form = xunfei_single_upload_form(creds.app_id, new_uuid_v4(), *bytes, filename);
  // The form holds its own copy by now, and clear() alone would keep the memory. Releasing it
  // avoids holding the recording twice during the upload.
  bytes->clear();
  bytes->shrink_to_fit();
  auto reply = xunfei_upload_post_form(host, "/file/upload", form, creds, cancel);
  if (!reply) return std::unexpected(reply.error());
  return xunfei_upload_reply_url(*reply);
}

}  // namespace velto::stt
