// The page's side of the served dialogs: the waiting list, the upload of
// chosen files (multipart, streamed to disk), cancel, a typed folder, and
// the download of a saved file.
#include "core/json.h"
#include "shell/page_types.h"
#include "shell/served_dialogs.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <optional>

namespace velto::shell {

namespace {

constexpr const char* kIdPattern = "([0-9a-f]{32})";

void answer_json(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(json, "application/json");
}

void refuse(httplib::Response& res, const DialogRefusal& r) {
  OJson body = {{"message", r.message}};
  answer_json(res, r.status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string route(const char* tail) { return std::string(kDialogRoutePrefix) + kIdPattern + tail; }

std::optional<std::uint64_t> u64_param(const httplib::Request& req, const char* key) {
  const std::string v = req.get_param_value(key);
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

// attachment; filename="ascii"; filename*=UTF-8''percent-encoded
std::string content_disposition(const std::string& name) {
  std::string ascii;
  std::string encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    ascii += (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') ? '_' : c;
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                       c == '.' || c == '-' || c == '_' || c == '~';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[u >> 4];
      encoded += kHex[u & 0xF];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

void register_dialog_routes(httplib::Server& svr, ServedDialogs& dialogs) {
  svr.Get(std::string(kDialogRoutePrefix) + "pending", [&dialogs](const httplib::Request&, httplib::Response& res) {
    answer_json(res, 200, dialogs.pending_json());
  });

  svr.Post(route("/files"), [&dialogs](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
    if (!req.is_multipart_form_data()) {
      refuse(res, {415, "上传须为 multipart/form-data。"});
      return;
    }
    auto batch = dialogs.begin_upload(req.matches[1].str());
    if (!batch) {
      refuse(res, batch.error());
      return;
    }
    std::optional<DialogRefusal> failed;
    bool skipping = false;
    const bool read = reader(
        [&](const httplib::MultipartFormData& part) {
          // Plain form fields carry no file.
          skipping = part.filename.empty();
          if (skipping) return true;
          auto begun = (*batch)->begin_file(part.filename);
          if (!begun) failed = begun.error();
          return begun.has_value();
        },
        [&](const char* data, std::size_t size) {
          if (skipping) return true;
          auto written = (*batch)->write(data, size);
          if (!written) failed = written.error();
          return written.has_value();
        });
    if (failed) {
      refuse(res, *failed);
      return;
    }
    if (!read) {
      refuse(res, {400, "上传未完成。"});
      return;
    }
    if (auto done = (*batch)->commit(); !done) {
      refuse(res, done.error());
      return;
    }
    answer_json(res, 200, R"({"ok":true})");
  });

  svr.Post(route("/stage"), [&dialogs](const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    std::vector<ServedDialogs::StagedFile> files;
    if (body.is_object() && body.contains("files") && body["files"].is_array()) {
      for (const auto& f : body["files"]) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("size") ||
            !f["size"].is_number_unsigned()) {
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
    auto staged = dialogs.stage_files(req.matches[1].str(), files);
    if (!staged) {
      refuse(res, staged.error());
      return;
    }
    answer_json(res, 200, R"({"generation":)" + std::to_string(*staged) + "}");
  });

  svr.Put(route("/range"), [&dialogs](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
    const auto generation = u64_param(req, "generation");
    const auto file = u64_param(req, "file");
    const auto offset = u64_param(req, "offset");
    if (!generation || !file || !offset) {
      refuse(res, {400, "上传请求不完整。"});
      return;
    }
    auto writer = dialogs.begin_range(req.matches[1].str(), *generation, *file, *offset);
    if (!writer) {
      refuse(res, writer.error());
      return;
    }
    std::optional<DialogRefusal> failed;
    const bool read = reader([&](const char* data, std::size_t size) {
      auto written = (*writer)->write(data, size);
      if (!written) failed = written.error();
      return written.has_value();
    });
    if (failed) {
      refuse(res, *failed);
      return;
    }
    if (!read) {
      refuse(res, {400, "上传未完成。"});
      return;
    }
    if (auto done = (*writer)->finish(); !done) {
      refuse(res, done.error());
      return;
    }
    answer_json(res, 200, R"({"ok":true})");
  });

  svr.Post(route("/commit"), [&dialogs](const httplib::Request& req, httplib::Response& res) {
    const auto generation = u64_param(req, "generation");
    if (!generation) {
      refuse(res, {400, "上传请求不完整。"});
      return;
    }
    if (auto done = dialogs.commit_staged(req.matches[1].str(), *generation); !done) {
      refuse(res, done.error());
      return;
    }
    answer_json(res, 200, R"({"ok":true})");
  });

  svr.Post(route("/cancel"), [&dialogs](const httplib::Request& req, httplib::Response& res) {
    answer_json(res, 200, dialogs.cancel(req.matches[1].str()) ? R"({"ok":true})" : R"({"ok":false})");
  });

  svr.Post(route("/folder"), [&dialogs](const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
      refuse(res, {400, "缺少文件夹路径。"});
      return;
    }
    if (auto done = dialogs.answer_folder(req.matches[1].str(), body["path"].get<std::string>()); !done) {
      refuse(res, done.error());
      return;
    }
    answer_json(res, 200, R"({"ok":true})");
  });

  svr.Get(route("/download"), [&dialogs](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1].str();
    auto d = dialogs.download(id);
    const int fd = d ? ::open(d->file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      refuse(res, {404, "该文件已不可下载。"});
      return;
    }
    auto file = std::make_shared<FileHandle>(fd);
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Disposition", content_disposition(d->name));
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
      res.set_content("", "application/octet-stream");
      dialogs.download_done(id, true);
      return;
    }
    res.set_content_provider(
        size, "application/octet-stream",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const std::string chunk =
              read_file_range(FileBody{file, 0, 0}, offset, std::min<std::size_t>(length, 1 << 20));
          if (chunk.empty()) return false;
          return sink.write(chunk.data(), chunk.size());
        },
        [&dialogs, id](bool complete) { dialogs.download_done(id, complete); });
  });
}

}  // namespace velto::shell
