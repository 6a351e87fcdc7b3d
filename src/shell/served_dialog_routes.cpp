// The page's side of the served dialogs: the waiting list, the upload of
// chosen files (multipart, or raw byte ranges, streamed to disk), cancel, a
// typed folder, and the download of a saved file.
#include "core/json.h"
#include "shell/http_server.h"
#include "shell/multipart.h"
#include "shell/page_types.h"
#include "shell/served_dialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <optional>

namespace velto::shell {

namespace {

// What a JSON route of the dialogs may send: a list of chosen names, a path.
constexpr std::uint64_t kMaxJsonBody = 1 << 20;
// Multipart uploads: every file at its cap, with room for the part heads.
constexpr std::uint64_t kMaxMultipartBody = std::uint64_t{4} << 40;
// One request's body passes through a single buffer of this size, so it bounds what pump_body
// holds in memory, however large the upload is.
constexpr std::size_t kReadChunk = 1 << 20;

void answer_json(http::Response& res, int status, const std::string& json) {
  res.text(status, json, "application/json");
  res.set_header("Cache-Control", "no-store");
}

// The message may carry a path or system error text. With the replace handler, bytes that are not
// valid UTF-8 become replacement characters; the strict default would throw here.
void refuse(http::Response& res, const DialogRefusal& r) {
  OJson body = {{"message", r.message}};
  answer_json(res, r.status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The {id} segment is what the handlers below read as req.captures[0].
std::string route(const char* tail) { return std::string(kDialogRoutePrefix) + "{id}" + tail; }

std::optional<std::uint64_t> u64_param(const http::Request& req, const char* key) {
  const std::string v = req.param(key).value_or("");
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // The whole value must be one decimal number in range. For "12x" the parse stops at the x, so
  // end is not the end of the text and the result is nullopt; a missing value, "-1" and an
  // overflowing number end the same way.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

// attachment; filename="ascii"; filename*=UTF-8''percent-encoded
std::string content_disposition(const std::string& name) {
  // The name is built twice: a plain form for clients that read only filename, and an exact one
  // for filename*. For "é.txt", whose first character is the bytes C3 A9, ascii becomes "__.txt"
  // and encoded "%C3%A9.txt".
  std::string ascii;
  std::string encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // A quote or backslash would end or escape the quoted string in the header, and a control byte
    // could break the header line.
    ascii += (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') ? '_' : c;
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                       c == '.' || c == '-' || c == '_' || c == '~';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      // The high half of the byte comes first: 0xC3 gives index 12, 'C', then index 3, '3'.
      encoded += kHex[u >> 4];
      encoded += kHex[u & 0xF];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// Only an oversized body gets 413. Every other read error counts as an upload that broke off.
DialogRefusal body_refusal(http::BodyError e) {
  if (e == http::BodyError::kTooLarge) return {413, "上传内容过大。"};
  return {400, "上传未完成。"};
}

// Hands the request body to `take` a chunk at a time; false, with the
// refusal answered, when the body broke off or `take` refused a chunk.
template <typename Take>
bool pump_body(http::BodyReader& body, http::Response& res, Take&& take) {
  // The buffer lives on the heap because a megabyte is a lot for a thread's stack, and it is not
  // zeroed since read fills it before use.
  std::unique_ptr<char[]> chunk(new char[kReadChunk]);
  while (true) {
    auto got = body.read(chunk.get(), kReadChunk);
    if (!got) {
      refuse(res, body_refusal(got.error()));
      return false;
    }
    // Zero bytes mean the body has ended; it says nothing about whether the content is whole, so
    // the callers check that themselves afterwards.
    if (*got == 0) return true;
    if (std::optional<DialogRefusal> refused = take(chunk.get(), *got)) {
      refuse(res, *refused);
      return false;
    }
  }
}

}  // namespace

// The handlers keep a reference to dialogs, which therefore has to outlive the server's use of
// these routes.
void register_dialog_routes(http::Server& svr, ServedDialogs& dialogs) {
  svr.route("GET", std::string(kDialogRoutePrefix) + "pending", 0, [&dialogs](http::Request&, http::Response& res) {
    answer_json(res, 200, dialogs.pending_json());
  });

  svr.route_stream("POST", route("/files"), kMaxMultipartBody,
                   [&dialogs](const http::Request& req, http::BodyReader& body, http::Response& res) {
    // The boundary is checked before begin_upload, so a request of the wrong type does not mark
    // the dialog as uploading.
    const auto boundary = multipart_boundary(req.header("Content-Type"));
    if (!boundary) {
      refuse(res, {415, "上传须为 multipart/form-data。"});
      return;
    }
    // The batch lives until this handler returns. Unless commit succeeded, its destructor deletes
    // the files received so far, so the early returns below need no cleanup of their own.
    auto batch = dialogs.begin_upload(req.captures[0], req.content_length);
    if (!batch) {
      refuse(res, batch.error());
      return;
    }
    // The parser's callbacks can return only a bool. They leave the actual refusal here, and the
    // feed step below picks it up.
    std::optional<DialogRefusal> failed;
    bool skipping = false;
    MultipartParser parser(
        *boundary,
        [&](const MultipartParser::Part& part) {
          // Plain form fields carry no file.
          skipping = !part.filename || part.filename->empty();
          if (skipping) return true;
          auto begun = (*batch)->begin_file(*part.filename);
          if (!begun) failed = begun.error();
          return begun.has_value();
        },
        [&](const char* data, std::size_t size) {
          // The bytes of a skipped part are still consumed; returning false would stop the whole
          // upload.
          if (skipping) return true;
          auto written = (*batch)->write(data, size);
          if (!written) failed = written.error();
          return written.has_value();
        });
    const bool read = pump_body(body, res, [&](const char* data, std::size_t size) -> std::optional<DialogRefusal> {
      if (parser.feed(data, size)) return std::nullopt;
      // When feed fails and no callback left a reason, the multipart text itself was malformed.
      return failed.value_or(DialogRefusal{400, "上传内容格式错误。"});
    });
    if (!read) return;
    // A body can end without a read error and still lack its closing boundary. Without this check
    // a cut-off last file would be committed as if whole.
    if (!parser.complete()) {
      refuse(res, {400, "上传未完成。"});
      return;
    }
    if (auto done = (*batch)->commit(); !done) {
      refuse(res, done.error());
      return;
    }
    answer_json(res, 200, R"({"ok":true})");
  });

  svr.route("POST", route("/stage"), kMaxJsonBody, [&dialogs](http::Request& req, http::Response& res) {
    // With exceptions off, malformed text gives a discarded value that is not an object. The list
    // then stays empty and the request is refused below.
    const Json body = Json::parse(req.body, nullptr, false);
    std::vector<ServedDialogs::StagedFile> files;
    if (body.is_object() && body.contains("files") && body["files"].is_array()) {
      for (const auto& f : body["files"]) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("size") ||
            !f["size"].is_number_unsigned()) {
          // One bad entry empties the list, so the announcement is refused as a whole. Skipping
          // the entry instead would shift the indexes by which /range names its files.
          files.clear();
          break;
        }
        files.push_back({f["name"].get<std::string>(), f["size"].get<std::uint64_t>()});
      }
    }
    if (files.empty()) {
      refuse(res, {400, "缺少要上传的文件。"});
      return;
    }
    // The number returned identifies this announcement. The page has to send it with each range
    // and with the commit, and a later announcement makes it invalid.
    auto staged = dialogs.stage_files(req.captures[0], files);
    if (!staged) {
      refuse(res, staged.error());
      return;
    }
    answer_json(res, 200, R"({"generation":)" + std::to_string(*staged) + "}");
  });

  svr.route_stream("PUT", route("/range"), kMaxUploadFileBytes,
                   [&dialogs](const http::Request& req, http::BodyReader& body, http::Response& res) {
    const auto generation = u64_param(req, "generation");
    // This is the index of the file in the list sent to /stage, counted from 0.
    const auto file = u64_param(req, "file");
    const auto offset = u64_param(req, "offset");
    if (!generation || !file || !offset) {
      refuse(res, {400, "上传请求不完整。"});
      return;
    }
    // A range names its length up front: that is the part of the file it claims.
    if (!req.content_length) {
      refuse(res, {411, "上传请求缺少长度。"});
      return;
    }
    // begin_range claims the bytes from offset up to offset + length for this request. If the
    // handler leaves before finish succeeds, the writer's destructor gives the claim back and the
    // page can send the range again.
    auto writer = dialogs.begin_range(req.captures[0], *generation, *file, *offset, *req.content_length);
    if (!writer) {
      refuse(res, writer.error());
      return;
    }
    const bool read = pump_body(body, res, [&](const char* data, std::size_t size) -> std::optional<DialogRefusal> {
      if (auto written = (*writer)->write(data, size); !written) return written.error();
      return std::nullopt;
    });
    if (!read) return;
    // finish flushes what is still buffered and refuses a range that brought fewer bytes than it
    // claimed.
    if (auto done = (*writer)->finish(); !done) {
      refuse(res, done.error());
      return;
    }
    answer_json(res, 200, R"({"ok":true})");
  });

  svr.route("POST", route("/commit"), kMaxJsonBody, [&dialogs](http::Request& req, http::Response& res) {
    const auto generation = u64_param(req, "generation");
    if (!generation) {
      refuse(res, {400, "上传请求不完整。"});
      return;
    }
    // The dialog is answered here, once the ranges of each announced file cover it completely; the
    // single /range requests leave it waiting.
    if (auto done = dialogs.commit_staged(req.captures[0], *generation); !done) {
      refuse(res, done.error());
      return;
    }
    answer_json(res, 200, R"({"ok":true})");
  });

  // {"seq":N,"ids":[…]}: the dialogs the page ("X-Velto-Page") shows now.
  svr.route("POST", std::string(kDialogRoutePrefix) + "shown", kMaxJsonBody,
            [&dialogs](http::Request& req, http::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    std::vector<std::string> ids;
    // The checks run left to right, so each lookup happens only after the type before it is known.
    // A negative or fractional seq is not an unsigned number and is refused, and the list's length
    // is limited before any id is copied.
    bool valid = body.is_object() && body.contains("seq") && body["seq"].is_number_unsigned() && body.contains("ids") &&
                 body["ids"].is_array() && body["ids"].size() <= kMaxWaitingDialogs;
    if (valid) {
      for (const auto& id : body["ids"]) {
        if (!id.is_string()) {
          valid = false;
          break;
        }
        ids.push_back(id.get<std::string>());
      }
    }
    if (!valid) {
      refuse(res, {400, "对话框列表格式错误。"});
      return;
    }
    // An id that is not plain becomes an empty string, for which page_shows answers false.
    const std::string page = plain_page_id(req.header("X-Velto-Page"));
    const bool known = dialogs.page_shows(page, body["seq"].get<std::uint64_t>(), ids);
    // An unknown page is not an HTTP error: it gets status 200 with ok false, which tells it that
    // no event stream is open under its id.
    answer_json(res, 200, known ? R"({"ok":true})" : R"({"ok":false})");
  });

  // ?left=1: the page ("X-Velto-Page") that showed it is going away (it reloads, its tab closes).
  svr.route("POST", route("/cancel"), kMaxJsonBody, [&dialogs](http::Request& req, http::Response& res) {
    const std::string& id = req.captures[0];
    // A page that goes away withdraws just its own view, and the dialog stays open while another
    // page shows it. A plain cancel ends it for all pages.
    const bool done = req.param("left").value_or("") == "1"
                          ? dialogs.page_left(id, plain_page_id(req.header("X-Velto-Page")))
                          : dialogs.cancel(id);
    answer_json(res, 200, done ? R"({"ok":true})" : R"({"ok":false})");
  });

  svr.route("POST", route("/folder"), kMaxJsonBody, [&dialogs](http::Request& req, http::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    // Only the shape is checked here; answer_folder decides whether the path is absolute and an
    // existing folder.
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
      refuse(res, {400, "缺少文件夹路径。"});
      return;
    }
    if (auto done = dialogs.answer_folder(req.captures[0], body["path"].get<std::string>()); !done) {
      refuse(res, done.error());
      return;
    }
    answer_json(res, 200, R"({"ok":true})");
  });

  svr.route("GET", route("/download"), 0, [&dialogs](http::Request& req, http::Response& res) {
    // The id is copied because the done callback below keeps it for after the handler has
    // returned.
    const std::string id = req.captures[0];
    auto d = dialogs.download(id);
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. With no
    // download under this id, fd stays -1 and the request ends in the same 404.
    const int fd = d ? ::open(d->file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
    struct stat st {};
    // fstat asks about the open descriptor, not the path, so type and size belong to the very file
    // that will be sent.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      refuse(res, {404, "该文件已不可下载。"});
      return;
    }
    res.status = 200;
    res.content_type = "application/octet-stream";
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Disposition", content_disposition(d->name));
    res.file = FileBody{std::make_shared<FileHandle>(fd), 0, static_cast<std::uint64_t>(st.st_size)};
    // This route also answers HEAD, which sends no content. It must not count as a download, since
    // download_done deletes the file.
    const bool head = req.method == "HEAD";
    res.done = [&dialogs, id, head](bool complete) {
      // A transfer that broke off reports complete as false, and the file then stays available for
      // another try.
      if (!head) dialogs.download_done(id, complete);
    };
  });
}

}  // namespace velto::shell
