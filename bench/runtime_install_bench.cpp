// velto-bench-runtime: the runtime installation's hot paths, timed here and
// compared by bench/runtime_install.sh with the reference tools.
//   download FILE DIR [curl-first]
//                       serves FILE on loopback, downloads it with the
//                       installer's resumable download into DIR and with
//                       `curl -s -o`; prints "ours_ms curl_ms"
//   resume FILE DIR     the same server drops the first transfer after
//                       10 MiB; a second download resumes; prints the Range
//                       header of the second request and whether the
//                       digests match
//   sha256 FILE         prints "ms digest" of sha256_file_hex
//   extract ZIP DIR     prints ms of extract_runtime_zip
#include "core/process.h"
#include "runtime/archive_steps.h"
#include "runtime/artifact_download.h"
#include "runtime/runtime_host.h"

#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace velto;

namespace {

long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Serves one file at /a.zip with Range support; can drop the first transfer.
class FileServer {
 public:
  FileServer(const fs::path& file, std::size_t drop_after) : size_(fs::file_size(file)), drop_after_(drop_after) {
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    server_.Get("/a.zip", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        ranges_.push_back(req.get_header_value("Range"));
      }
      const bool drop = drop_after_ > 0 && !dropped_.exchange(true);
      res.set_content_provider(size_, "application/zip",
                               [this, drop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (drop && offset >= drop_after_) return false;
                                 std::size_t n = std::min<std::size_t>(length, buf_size);
                                 if (drop) n = std::min(n, drop_after_ - offset);
                                 std::vector<char> buf(n);
                                 const ssize_t got = ::pread(fd_, buf.data(), n, static_cast<off_t>(offset));
                                 return got > 0 && sink.write(buf.data(), static_cast<std::size_t>(got));
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FileServer() {
    server_.stop();
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/a.zip"; }
  std::vector<std::string> ranges() {
    std::lock_guard lock(mu_);
    return ranges_;
  }

 private:
  static constexpr std::size_t buf_size = 1 << 20;
  std::size_t size_;
  std::size_t drop_after_;
  std::atomic<bool> dropped_{false};
  int fd_ = -1;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> ranges_;
};

runtime::RawRuntimeComponent component(const std::string& url, const std::string& sha) {
  runtime::RawRuntimeComponent c;
  c.id = "asr-sidecar";
  c.version = "9.9.9";
  c.artifact.url = url;
  c.artifact.sha256 = sha;
  return c;
}

runtime::RuntimeHost host() {
  runtime::RuntimeHost h;
  h.local_job = std::make_shared<runtime::LocalRuntimeJobState>();
  h.cuda_job = std::make_shared<runtime::CudaSidecarJobState>();
  return h;
}

// Times curl and ours on the same server, in the order given.
int download(const fs::path& file, const fs::path& dir, bool curl_first) {
  FileServer server(file, 0);
  const auto c = component(server.url(), std::string(64, 'a'));
  const auto paths = runtime::artifact_download_paths(dir, c);
  auto run_ours = [&]() -> long long {
    core::CancelToken cancel;
    const auto t = Clock::now();
    auto r = runtime::download_runtime_artifact(host(), dir, c, paths.part_path, cancel);
    const auto ms = ms_since(t);
    if (!r) std::fprintf(stderr, "download failed: %s\n", r.error().c_str());
    fs::remove(paths.part_path);
    fs::remove(paths.record_path);
    return r ? ms : -1;
  };
  auto run_curl = [&]() -> long long {
    core::ProcessOptions curl;
    curl.argv = {"curl", "-s", "-o", (dir / "curl.zip").string(), server.url()};
    const auto t = Clock::now();
    auto cr = core::run_process(curl);
    const auto ms = ms_since(t);
    fs::remove(dir / "curl.zip");
    return cr && cr->exit_code == 0 ? ms : -1;
  };
  long long ours = 0, theirs = 0;
  if (curl_first) {
    theirs = run_curl();
    ours = run_ours();
  } else {
    ours = run_ours();
    theirs = run_curl();
  }
  if (ours < 0 || theirs < 0) return 1;
  std::printf("%lld %lld\n", ours, theirs);
  return 0;
}

int resume(const fs::path& file, const fs::path& dir) {
  FileServer server(file, std::size_t{10} << 20);
  auto want = runtime::sha256_file_hex(file);
  const auto c = component(server.url(), *want);
  const auto paths = runtime::artifact_download_paths(dir, c);
  core::CancelToken cancel;
  auto first = runtime::download_runtime_artifact(host(), dir, c, paths.part_path, cancel);
  const auto kept = fs::file_size(paths.part_path);
  auto second = runtime::download_runtime_artifact(host(), dir, c, paths.part_path, cancel);
  const auto got = runtime::sha256_file_hex(paths.part_path);
  const auto ranges = server.ranges();
  std::printf("first: %s\nkept bytes: %llu\nsecond request Range: %s\nsecond: %s\ndigest matches: %s\n",
              first ? "ok" : first.error().c_str(), static_cast<unsigned long long>(kept),
              ranges.size() > 1 ? ranges[1].c_str() : "(none)", second ? "ok" : second.error().c_str(),
              got && *got == *want ? "yes" : "no");
  fs::remove(paths.part_path);
  fs::remove(paths.record_path);
  return second && got && *got == *want ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "download" && argc >= 4) return download(argv[2], argv[3], argc > 4 && std::string(argv[4]) == "curl-first");
  if (mode == "resume" && argc == 4) return resume(argv[2], argv[3]);
  if (mode == "sha256") {
    const auto t = Clock::now();
    auto r = runtime::sha256_file_hex(argv[2]);
    std::printf("%lld %s\n", ms_since(t), r ? r->c_str() : r.error().c_str());
    return r ? 0 : 1;
  }
  if (mode == "extract" && argc == 4) {
    core::CancelToken cancel;
    const auto t = Clock::now();
    auto r = runtime::extract_runtime_zip(argv[2], argv[3], cancel);
    std::printf("%lld\n", ms_since(t));
    if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
    return r ? 0 : 1;
  }
  return 2;
}
