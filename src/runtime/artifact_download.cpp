/*
 * Brings a component's archive into a partial file, trying its sources in turn until one succeeds.
 * download_runtime_artifact is the entry: it derives the file pair, prunes other leftovers, checks
 * the resume record against the component, then sends each source to the HTTP or the local-copy
 * path. Both paths write the bytes first and the record after them, and the size of the partial
 * file on disk, not the record, decides where an HTTP transfer resumes. Failures travel as error
 * texts; the exact text "cancelled" ends the whole run, while others lead to the next source.
 */
#include "runtime/artifact_download.h"

#include "core/fs_util.h"
#include "net/http.h"
#include "core/json.h"
#include "core/json_struct.h"
#include "core/text.h"
#include "core/time.h"
#include "runtime/runtime_folders.h"
#include "runtime/runtime_host.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>
#include <system_error>

namespace velto::runtime {

namespace fs = std::filesystem;

// Read by member name (unknown members skipped, a repeated one refused) or
// as an array of the five values.
constexpr auto json_struct(core::jr::Tag<DownloadResumeMeta>) {
  using S = DownloadResumeMeta;
  namespace jr = core::jr;
  // A record without total_bytes still reads. One lacking another of these fields fails to read,
  // and reconcile_resume_record then treats it as damaged: the partial file is kept and resumed.
  return jr::describe<S>("DownloadResumeMeta", jr::UnknownKeys::kIgnore, jr::required<&S::version>("version"),
                         jr::required<&S::sha256>("sha256"), jr::required<&S::url>("url"),
                         jr::with_default<&S::total_bytes>("total_bytes"),
                         jr::required<&S::updated_at_ms>("updated_at_ms"));
}

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// One read of a local copy, and so also the distance between its cancel checks, record writes and
// progress reports.
constexpr std::size_t kCopyBuffer = 1u << 20;
// Fewer, larger socket reads on fast links (the curl tool reads 100 KiB).
constexpr long kReceiveBuffer = 256 * 1024;
// How many received bytes the record and the progress may lag behind.
constexpr std::size_t kBlock = 1u << 20;

// Compares before adding, because unsigned addition would wrap to a small number. With a = kMaxU64
// - 1 and b = 5, a exceeds kMaxU64 - 5, so the result is kMaxU64.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

// Call it directly after the failing system call; a library call in between may change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// One spelling of the hash for both the file name and the record, so a manifest that changes only
// its case or surrounding blanks still finds the same partial file.
std::string trimmed_lower_sha(const RawRuntimeComponent& c) {
  return text::ascii_lower(text::trim(c.artifact.sha256));
}

// A file descriptor closed on every path.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  // Two owners would close the same number twice, and by then the system may have given it to
  // another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  // Closes the held descriptor before taking the new one; without an argument it just closes. Zero
  // is a valid descriptor, so -1 stands for none.
  void reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

// Writes all of `data`; interrupted writes are retried.
std::expected<void, std::string> write_all(int fd, std::string_view data) {
  // A write may take less than it was offered: if 10,000 of 16,384 bytes go out, the next round
  // offers the remaining 6,384. A return of zero counts as failure, since retrying it could loop
  // forever.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::io_error_text(last_error()));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A missing or unreadable file counts as 0 bytes, which callers take as "start from the
// beginning".
std::uint64_t file_length(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void report(const RuntimeHost& host, const RawRuntimeComponent& c, std::string message, std::uint64_t downloaded,
            std::optional<std::uint64_t> total) {
  report_runtime_progress(host, {"downloading", std::move(message), downloaded, total, c.version, std::nullopt});
}

// Removes entries ending in ".part" or ".meta.json" other than the current pair, so partial files
// of another version or hash do not survive the start of this one. The kept paths are compared as
// written, so they must be built from the same spelling of dir. Failures are ignored: leftovers
// cost space but do not block the download.
void prune_stale_downloads(const fs::path& dir, const ArtifactDownloadPaths& keep) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  // Names are collected first and deleted afterwards, so the folder does not change under the
  // iterator.
  std::vector<fs::path> stale;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p == keep.part_path || p == keep.record_path) continue;
    const std::string name = p.filename().string();
    if (!text::is_valid_utf8(name)) continue;
    if (p.extension() == ".part" || name.ends_with(".meta.json")) stale.push_back(p);
  }
  for (const auto& p : stale) {
    std::error_code rm;
    fs::remove_all(p, rm);
  }
}

// Runs before any transfer, because the HTTP path resumes from whatever length it finds. The file
// name holds a sanitized version and 16 digits of the hash, so the record's full values decide
// whether the bytes belong to this component. The url is not compared: a mirror may continue what
// another source began.
void reconcile_resume_record(const RawRuntimeComponent& c, const ArtifactDownloadPaths& paths) {
  if (const auto record = read_resume_record(paths.record_path)) {
    const std::string want = std::string(text::trim(c.artifact.sha256));
    const bool same = record->version == c.version && record->sha256.size() == want.size() &&
                      text::ascii_iequals(record->sha256, want);
    if (!same) remove_download_files(paths.part_path, paths.record_path);
    return;
  }
  // A partial file nobody vouches for is thrown away; a damaged record beside
  // one is not proof of a foreign file, so both stay and the file is resumed.
  if (is_regular(paths.part_path) && !is_regular(paths.record_path)) remove_quietly(paths.part_path);
}

// The key names must match those json_struct describes, or read_resume_record can no longer read
// what is written here.
std::string record_text(const RawRuntimeComponent& component, const std::string& source,
                        std::optional<std::uint64_t> total_bytes) {
  OJson j;
  j["version"] = component.version;
  j["sha256"] = trimmed_lower_sha(component);
  j["url"] = source;
  j["total_bytes"] = value_or_null(total_bytes);
  j["updated_at_ms"] = static_cast<std::uint64_t>(now_ms());
  return to_indented(j);
}

// Rewrites the resume record in place for one transfer, keeping the file
// open: over the old text, then cut to the new length. Truncating to zero
// first would make some file systems flush on every close.
class RecordWriter {
 public:
  // Keeps a reference to the component, which must outlive the writer. Nothing is opened until the
  // first write, so the record file can still be deleted before that point.
  RecordWriter(fs::path path, const RawRuntimeComponent& component, std::string source)
      : path_(std::move(path)), component_(component), source_(std::move(source)) {}

  std::expected<void, std::string> write(std::optional<std::uint64_t> total) {
    if (fd_.fd < 0) {
      std::error_code ec;
      fs::create_directories(path_.parent_path(), ec);
      if (ec) return std::unexpected("download_meta_dir_failed: " + core::io_error_text(ec));
      // No O_TRUNC here: the old text stays until the new one has been written over it.
      fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      if (fd_.fd < 0) return std::unexpected("download_meta_write_failed: " + core::io_error_text(last_error()));
    }
    const std::string body = record_text(component_, source_, total);
    std::size_t done = 0;
    while (done < body.size()) {
      // pwrite names its own position, so each call to write starts again at byte 0 whatever was
      // written before.
      const ssize_t n = ::pwrite(fd_.fd, body.data() + done, body.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        return std::unexpected("download_meta_write_failed: " +
                               (n == 0 ? std::string("failed to write whole buffer") : core::io_error_text(last_error())));
      }
      done += static_cast<std::size_t>(n);
    }
    // Cuts off the tail of a longer predecessor. A text of 190 bytes over one of 200 would
    // otherwise leave 10 old bytes behind the JSON, and the record would not parse.
    if (::ftruncate(fd_.fd, static_cast<off_t>(body.size())) != 0) {
      return std::unexpected("download_meta_write_failed: " + core::io_error_text(last_error()));
    }
    return {};
  }

 private:
  fs::path path_;
  const RawRuntimeComponent& component_;
  std::string source_;
  Fd fd_;
};

// The first Content-Length header decides. Its whole value must be a number that fits 64 bits;
// "12abc", a negative or an overflowing value gives nothing, and the caller falls back to the
// manifest's size.
std::optional<std::uint64_t> content_length(const net::http::Headers& headers) {
  for (const auto& h : headers) {
    if (!text::ascii_iequals(h.name, "content-length")) continue;
    std::uint64_t v = 0;
    const auto r = std::from_chars(h.value.data(), h.value.data() + h.value.size(), v);
    if (r.ec == std::errc() && r.ptr == h.value.data() + h.value.size()) return v;
    return std::nullopt;
  }
  return std::nullopt;
}

// Each round of the loop sends one request; a second round happens only after a 416. on_head opens
// the partial file according to the status, on_body appends to it, and the checks after send turn
// the outcome into a result. Because the start offset is read from disk, a call for the next
// mirror continues where the previous one stopped.
std::expected<void, std::string> download_artifact_resumable(const RuntimeHost& host, const RawRuntimeComponent& c,
                                                             const std::string& url,
                                                             const ArtifactDownloadPaths& paths,
                                                             const core::CancelToken& cancel) {
  std::unique_ptr<net::http::Client> client;
  try {
    net::http::ClientConfig config;
    config.name = "runtime-artifact";
    config.connect_timeout = std::chrono::seconds(10);
    config.total_timeout = std::chrono::seconds(1800);
    client = std::make_unique<net::http::Client>(std::move(config));
  } catch (const std::exception& e) {
    return std::unexpected("artifact_client_build_failed: " + std::string(e.what()));
  }
  std::uint64_t offset = file_length(paths.part_path);
  if (offset > 0) {
    report(host, c, fmt::format("正在从断点续传本机语音识别组件（已下载 {} MB）…", offset / 1'048'576), offset,
           c.artifact.size_bytes);
  }
  bool restarted_after_416 = false;
  while (true) {
    if (cancel.cancelled()) return std::unexpected(std::string("cancelled"));
    net::http::Request req;
    req.url = url;
    // With 500 bytes on disk, numbered 0 to 499, "bytes=500-" asks for the first missing one.
    if (offset > 0) req.headers.push_back({"Range", fmt::format("bytes={}-", offset)});
    req.cancel = &cancel;
    req.receive_buffer_bytes = kReceiveBuffer;
    req.max_body_bytes = 64 * 1024;  // error bodies are never read

    // These locals are shared with the callbacks by reference and start afresh for each request. A
    // status of 0 after send means that no response head arrived.
    long status = 0;
    std::optional<std::uint64_t> expected_total;
    std::optional<std::string> local_error;
    bool resume = false;
    bool cancelled = false;
    std::uint64_t downloaded = 0;
    Fd out;
    RecordWriter record(paths.record_path, c, url);
    // libcurl hands over at most 16 KiB at a time: every chunk goes to the
    // file at once, the record (whose content does not depend on the count)
    // after the first chunk and then once per block, the progress with it.
    std::uint64_t unreported = 0;
    bool recorded = false;
    // Brings record and progress up to date. A failed record write goes into local_error and
    // returns false, which stops the transfer when called from on_body.
    auto note = [&]() -> bool {
      if (auto r = record.write(expected_total); !r) {
        local_error = r.error();
        return false;
      }
      recorded = true;
      unreported = 0;
      report(host, c, resume ? "正在断点续传本机语音识别组件…" : "正在下载本机语音识别组件…", downloaded,
             expected_total);
      return true;
    };
    req.on_head = [&](long code, const net::http::Headers& headers) {
      status = code;
      if (code < 200 || code > 299) return false;
      if (const auto len = content_length(headers)) {
        // A 206 reply states the length of the remaining part. At offset 700 with a Content-Length
        // of 300, the total is 1,000.
        expected_total = code == 206 ? sat_add(*len, offset) : *len;
      } else {
        expected_total = c.artifact.size_bytes;
      }
      if (code == 200 && offset > 0) {
        // The server sent the whole archive: start the file over.
        remove_download_files(paths.part_path, paths.record_path);
        // Setting the offset to 0 also selects the truncating open below and a count from zero.
        // Otherwise the full archive would be appended to the old bytes.
        offset = 0;
      }
      std::error_code ec;
      fs::create_directories(paths.part_path.parent_path(), ec);
      if (ec) {
        local_error = "artifact_create_failed: " + core::io_error_text(ec);
        return false;
      }
      if (offset > 0) {
        // Opened without O_CREAT, so a partial file that has vanished since its length was read
        // gives an error instead of a new file lacking its beginning.
        out.reset(::open(paths.part_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (out.fd < 0) local_error = "artifact_open_failed: " + core::io_error_text(last_error());
      } else {
        out.reset(::open(paths.part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (out.fd < 0) local_error = "artifact_create_failed: " + core::io_error_text(last_error());
      }
      if (local_error) return false;
      resume = offset > 0;
      downloaded = offset;
      return true;
    };
    req.on_body = [&](std::string_view chunk) {
      if (cancel.cancelled()) {
        cancelled = true;
        return false;
      }
      if (auto w = write_all(out.fd, chunk); !w) {
        local_error = "artifact_write_failed: " + w.error();
        return false;
      }
      downloaded = sat_add(downloaded, chunk.size());
      unreported += chunk.size();
      // The first chunk writes the record at once, so an early stop leaves a partial file with a
      // record; without one, the next start would delete it. With 16 KiB chunks, the next update
      // comes 64 chunks later, at 1 MiB.
      return (recorded && unreported < kBlock) || note();
    };
    auto r = client->send(req);
    out.reset();
    // The last bytes written before the end, a failure or a cancel.
    if (unreported > 0 && !local_error) (void)note();

    // The status is examined before r, so a response refused in on_head is reported by its HTTP
    // code. A 416 at or past the manifest's size means nothing is left to fetch: with 1,000 of
    // 1,000 bytes present, the file counts as complete and just the record is renewed.
    if (status == 416) {
      if (c.artifact.size_bytes && offset >= *c.artifact.size_bytes) {
        return record.write(c.artifact.size_bytes);
      }
      // One fresh start; a server that refuses that too has nothing for us.
      if (restarted_after_416) return std::unexpected(std::string("artifact_http_416"));
      restarted_after_416 = true;
      remove_download_files(paths.part_path, paths.record_path);
      offset = 0;
      continue;
    }
    if (status != 0 && (status < 200 || status > 299)) {
      return std::unexpected("artifact_http_" + std::to_string(status));
    }
    // Comes before the checks of cancelled and r, so a disk error is named as such and not as the
    // broken stream it caused. It also catches a failure of the final note above.
    if (local_error) return std::unexpected(*local_error);
    // A cancel shows up either in on_body or as the client's own error; the latter counts only if
    // the token is really set. If a head had arrived, the record is written so that the next start
    // can resume.
    if (cancelled || (!r && r.error().kind == net::http::ErrorKind::kCancelled && cancel.cancelled())) {
      if (status != 0) {
        if (auto w = record.write(expected_total); !w) return w;
      }
      return std::unexpected(std::string("cancelled"));
    }
    if (!r) {
      // A known status means the connection broke during the transfer; without one, the request
      // failed before any response.
      if (status != 0) return std::unexpected("artifact_stream_failed: " + r.error().message);
      return std::unexpected("artifact_fetch_failed: " + r.error().message);
    }
    return record.write(expected_total);
  }
}

// Copies from the first byte, emptying any partial file already there; a local source is not
// resumed. The record is renewed after each block, with the size taken before the copy as its
// total.
std::expected<void, std::string> copy_local_artifact(const RuntimeHost& host, const RawRuntimeComponent& c,
                                                     const std::string& source, const ArtifactDownloadPaths& paths,
                                                     const core::CancelToken& cancel) {
  const fs::path path = source.starts_with("file://") ? fs::path(source.substr(7)) : fs::path(source);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    // file_size refuses folders with its own text; stat's is the system's.
    std::error_code st;
    (void)fs::status(path, st);
    return std::unexpected("artifact_stat_failed: " + core::io_error_text(st ? st : ec));
  }
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return std::unexpected("artifact_open_failed: " + core::io_error_text(last_error()));
  fs::create_directories(paths.part_path.parent_path(), ec);
  if (ec) return std::unexpected("artifact_create_failed: " + core::io_error_text(ec));
  Fd out(::open(paths.part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.fd < 0) return std::unexpected("artifact_create_failed: " + core::io_error_text(last_error()));
  std::vector<char> buf(kCopyBuffer);
  std::uint64_t copied = 0;
  RecordWriter record(paths.record_path, c, source);
  while (true) {
    if (cancel.cancelled()) return std::unexpected(std::string("cancelled"));
    const ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("artifact_read_failed: " + core::io_error_text(last_error()));
    }
    if (n == 0) return {};
    if (auto w = write_all(out.fd, std::string_view(buf.data(), static_cast<std::size_t>(n))); !w) {
      return std::unexpected("artifact_write_failed: " + w.error());
    }
    copied = sat_add(copied, static_cast<std::uint64_t>(n));
    if (auto r = record.write(static_cast<std::uint64_t>(size)); !r) return r;
    report(host, c, "正在复制本机语音识别组件…", copied, static_cast<std::uint64_t>(size));
  }
}

}  // namespace

// Works on decoded characters, so a multi-byte one becomes a single "_": "1.2/β" gives "1.2__".
// Since "/" is replaced as well, a version cannot add a folder level to the path.
std::string sanitize_file_name(std::string_view text) {
  std::string out;
  for (const char32_t ch : text::decode_utf8(text)) {
    const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                      ch == '.';
    out.push_back(keep ? static_cast<char>(ch) : '_');
  }
  return out;
}

// Version "1.2+a" with a hash starting "ABCDEF0123456789" gives "1.2_a-abcdef0123456789.zip.part".
// prune_stale_downloads recognizes leftovers by these two endings, so change them together.
ArtifactDownloadPaths artifact_download_paths(const fs::path& downloads_dir, const RawRuntimeComponent& component) {
  const std::string prefix = text::take_chars(trimmed_lower_sha(component), 16);
  const fs::path part = downloads_dir / (sanitize_file_name(component.version) + "-" + prefix + ".zip.part");
  return {part, fs::path(part.string() + ".meta.json")};
}

ArtifactDownloadPaths runtime_download_paths(const fs::path& data_root, const RawRuntimeComponent& component) {
  return artifact_download_paths(runtime_downloads_dir(data_root), component);
}

// Repeats are found by exact comparison after trimming, and the order is the order of attempts. If
// nothing but blanks is given, the list is empty and download_runtime_artifact returns
// "artifact_fetch_failed".
std::vector<std::string> artifact_sources(const RawRuntimeComponent& component) {
  std::vector<std::string> out;
  auto add = [&](std::string_view s) {
    const std::string t(text::trim(s));
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) return;
    out.push_back(t);
  };
  add(component.artifact.url);
  for (const auto& m : component.mirror_urls) add(m);
  return out;
}

void remove_download_record(const fs::path& record_path) { remove_quietly(record_path); }

void remove_download_files(const fs::path& part_path, const fs::path& record_path) {
  remove_quietly(part_path);
  remove_quietly(record_path);
}

std::expected<DownloadResumeMeta, std::string> read_resume_record(const fs::path& record_path) {
  auto bytes = core::read_file_text(record_path);
  if (!bytes) return std::unexpected(core::io_error_text(bytes.error()));
  try {
    return core::jr::read_document<DownloadResumeMeta>(*bytes);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> write_resume_record(const fs::path& record_path, const RawRuntimeComponent& component,
                                                     const std::string& source,
                                                     std::optional<std::uint64_t> total_bytes) {
  // The temporary writer closes its descriptor at the end of this statement.
  return RecordWriter(record_path, component, source).write(total_bytes);
}

std::expected<void, std::string> download_runtime_artifact(const RuntimeHost& host, const fs::path& downloads_dir,
                                                           const RawRuntimeComponent& component,
                                                           const fs::path& expected_part,
                                                           const core::CancelToken& cancel) {
  const auto paths = artifact_download_paths(downloads_dir, component);
  // Checked before anything is created or deleted. The comparison is purely textual: "/d/./x"
  // matches "/d/x", but symbolic links are not followed.
  if (paths.part_path.lexically_normal() != expected_part.lexically_normal()) {
    return std::unexpected("artifact_target_mismatch:" + expected_part.string() + ":" + paths.part_path.string());
  }
  std::error_code ec;
  fs::create_directories(downloads_dir, ec);
  if (ec) return std::unexpected("artifact_downloads_dir_failed: " + core::io_error_text(ec));
  // Pruning and reconciling must come before the first source, and once is enough: between sources
  // the partial file has to stay so the next one can continue it.
  prune_stale_downloads(downloads_dir, paths);
  reconcile_resume_record(component, paths);
  const auto sources = artifact_sources(component);
  std::optional<std::string> last_error_text;
  for (std::size_t j = 0; j < sources.size(); ++j) {
    if (cancel.cancelled()) return std::unexpected(std::string("cancelled"));
    const std::string& source = sources[j];
    if (j >= 1) {
      // The count covers mirrors alone: with three sources, the second attempt shows 1/2.
      report(host, component,
             fmt::format("主下载源失败，正在尝试镜像源 {}/{}（保留已下载字节）…", j, sources.size() - 1),
             file_length(paths.part_path), component.artifact.size_bytes);
    }
    const bool http = source.starts_with("http://") || source.starts_with("https://");
    auto r = http ? download_artifact_resumable(host, component, source, paths, cancel)
                  : copy_local_artifact(host, component, source, paths, cancel);
    if (r) return {};
    // Matches the exact text the transfer functions return, so a cancel does not move on to a
    // mirror.
    if (r.error() == "cancelled") return r;
    last_error_text = source + ": " + r.error();
  }
  // Reports the last failed source; errors of earlier ones are overwritten.
  return std::unexpected(last_error_text.value_or("artifact_fetch_failed"));
}

}  // namespace velto::runtime
