/*
 * Tests the artifact download against a fake release server whose answers each test can alter. A
 * download fills a ".part" file and keeps a JSON record beside it, which says what the partial
 * bytes belong to. The tests set up or interrupt such a pair, download again, and compare the file
 * with the served body, the Range headers the server logged and the progress messages. Together
 * they pin when bytes are kept, when they are thrown away and which source is asked next.
 */
#include "runtime/artifact_download.h"

#include "fakes/release_server.h"
#include "runtime/runtime_fixture.h"
#include "runtime/runtime_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

namespace velto::runtime {
namespace {

namespace fs = std::filesystem;
using testing::FakeReleaseServer;

// The seed is fixed, so every run serves the same bytes. As the content has no pattern, a resume
// at the wrong offset shows up in the comparison.
std::string random_bytes(std::size_t n, unsigned seed = 1) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A host that records every progress report.
struct Recorder {
  // Guards reports, which the download fills through the callback while another thread may be
  // polling messages().
  std::mutex mu;
  std::vector<LocalRuntimeInstallProgress> reports;
  RuntimeHost host;
  Recorder() {
    host.local_job = std::make_shared<LocalRuntimeJobState>();
    host.cuda_job = std::make_shared<CudaSidecarJobState>();
    // The callback holds a pointer to this object, so the recorder has to stay in place and
    // outlive any download using its host.
    host.observe_progress = [this](const LocalRuntimeInstallProgress& p) {
      std::lock_guard lock(mu);
      reports.push_back(p);
    };
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.message);
    return out;
  }
  // Needs at least one report; back() on an empty list is undefined.
  LocalRuntimeInstallProgress last() {
    std::lock_guard lock(mu);
    return reports.back();
  }
};

struct DownloadCase {
  FakeReleaseServer server;
  test::TempDir tmp;
  Recorder rec;
  std::string body;
  RawRuntimeComponent comp;
  fs::path dir;
  ArtifactDownloadPaths paths;
  core::CancelToken cancel;

  // The default of 614,417 bytes is no round number, so the last read is a short one.
  explicit DownloadCase(std::size_t size = 600 * 1024 + 17) : body(random_bytes(size)) {
    server.put("/a.zip", {.body = body});
    comp.id = "asr-sidecar";
    comp.version = "1.0.0";
    comp.artifact.url = server.url("/a.zip");
    // Not the digest of the body, yet downloads succeed with it, so these tests say nothing about
    // the content being checked against it. The blanks and capitals show that it is normalised
    // before use.
    comp.artifact.sha256 = "  " + std::string(64, 'C') + " ";
    dir = tmp / "downloads";
    // The file names are built from version and digest, so both must be set first.
    paths = artifact_download_paths(dir, comp);
  }
  std::expected<void, std::string> download() {
    return download_runtime_artifact(rec.host, dir, comp, paths.part_path, cancel);
  }
  // Leaves the first n bytes as an earlier attempt would. The record names another address than
  // the one downloaded from, so a resume can't depend on the address. Passing nullopt leaves the
  // bytes without a record.
  void leave_partial(std::size_t n, const std::optional<std::string>& record_version = "1.0.0") {
    test::write_file(paths.part_path, body.substr(0, n));
    if (record_version) {
      RawRuntimeComponent other = comp;
      other.version = *record_version;
      ASSERT_TRUE(write_resume_record(paths.record_path, other, "http://elsewhere.test/a.zip", std::nullopt));
    }
  }
  // One entry per request in order, with an empty string for a request without a Range header.
  std::vector<std::string> ranges() {
    std::vector<std::string> out;
    for (const auto& l : server.log_for("/a.zip")) out.push_back(l.range);
    return out;
  }
};

TEST(RuntimeDownload, NamesAndSources) {
  RawRuntimeComponent c;
  c.version = "2.0 rc1";
  c.artifact.sha256 = "ABCDEF";
  auto p = artifact_download_paths("/d", c);
  EXPECT_EQ(p.part_path, "/d/2.0_rc1-abcdef.zip.part");
  EXPECT_EQ(p.record_path, "/d/2.0_rc1-abcdef.zip.part.meta.json");
  c.version = "1.4.0";
  c.artifact.sha256 = "  0A1B2C3D4E5F60718293";
  // The digest is trimmed, lower-cased and cut to its first 16 characters; this one has 20.
  EXPECT_EQ(artifact_download_paths("/d", c).part_path.filename(), "1.4.0-0a1b2c3d4e5f6071.zip.part");
  EXPECT_EQ(sanitize_file_name("1.0 beta/2"), "1.0_beta_2");
  // One underscore per character, not per byte: these two take six bytes in UTF-8.
  EXPECT_EQ(sanitize_file_name("版本"), "__");

  c.artifact.url = "https://a/x.zip";
  c.mirror_urls = {" https://a/x.zip ", "", "https://b/x.zip", "https://b/x.zip"};
  // Blanks are trimmed before comparing, so the first mirror is recognised as the main address.
  // The empty entry and the repeated one go too.
  EXPECT_EQ(artifact_sources(c), (std::vector<std::string>{"https://a/x.zip", "https://b/x.zip"}));
}

TEST(RuntimeDownload, FreshDownloadWritesRecordAndReportsBytes) {
  DownloadCase t;
  ASSERT_TRUE(t.download());
  EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
  EXPECT_EQ(t.ranges(), (std::vector<std::string>{""}));
  EXPECT_FALSE(t.server.log().front().user_agent);
  const auto record = read_resume_record(t.paths.record_path);
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->sha256, std::string(64, 'c'));
  EXPECT_EQ(record->url, t.comp.artifact.url);
  EXPECT_EQ(record->total_bytes, t.body.size());
  const std::string text = test::read_file(t.paths.record_path);
  // Pins the layout of the record as text: two-space indent, version first, no line end after the
  // last brace.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": \"1.0.0\",\n  \"sha256\": ")) << text;
  EXPECT_NE(text.back(), '\n');
  const auto last = t.rec.last();
  EXPECT_EQ(last.phase, "downloading");
  EXPECT_EQ(last.message, "正在下载本机语音识别组件…");
  EXPECT_EQ(last.downloaded_bytes, t.body.size());
  EXPECT_EQ(last.total_bytes, t.body.size());
  EXPECT_EQ(last.version, "1.0.0");
}

TEST(RuntimeDownload, ResumesOnlyWhatTheRecordVouchesFor) {
  {  // matching record (digest differing in case and blanks): Range from the file's length
    DownloadCase t(4 << 20);
    // One byte short of 3 MiB. The message below says 2 MB, so the amount is rounded down.
    t.leave_partial(3'145'727);
    const std::size_t have = fs::file_size(t.paths.part_path);
    ASSERT_TRUE(t.download());
    EXPECT_EQ(t.ranges(), (std::vector<std::string>{"bytes=" + std::to_string(have) + "-"}));
    EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
    // The total is the size of the whole file, not of the part still to come.
    EXPECT_EQ(t.rec.last().total_bytes, t.body.size());
    EXPECT_EQ(t.rec.last().message, "正在断点续传本机语音识别组件…");
    EXPECT_EQ(t.rec.messages().front(), "正在从断点续传本机语音识别组件（已下载 2 MB）…");
  }
  {  // a record of another version: both go, no Range
    DownloadCase t;
    // The part file sits under the right name, but its record names another version, so its bytes
    // can't be used.
    t.leave_partial(1000, "0.9.0");
    ASSERT_TRUE(t.download());
    EXPECT_EQ(t.ranges(), (std::vector<std::string>{""}));
    EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
  }
  {  // a partial file nobody vouches for goes
    DownloadCase t;
    t.leave_partial(1000, std::nullopt);
    ASSERT_TRUE(t.download());
    EXPECT_EQ(t.ranges(), (std::vector<std::string>{""}));
  }
  {  // a damaged record beside the file: both stay and the file is resumed
    DownloadCase t;
    t.leave_partial(1000, std::nullopt);
    // An unreadable record is treated differently from a missing one: the bytes are kept and the
    // download goes on from 1000.
    test::write_file(t.paths.record_path, "not json");
    ASSERT_TRUE(t.download());
    EXPECT_EQ(t.ranges(), (std::vector<std::string>{"bytes=1000-"}));
    EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
  }
}

TEST(RuntimeDownload, ServerAnswersOtherThanPartialContent) {
  {  // 200 to a Range request: the file starts over
    DownloadCase t;
    t.server.edit("/a.zip", [](auto& f) { f.ignore_range = true; });
    // The server sends the whole body in spite of the Range header. Appending it would leave 5000
    // bytes too many.
    t.leave_partial(5000);
    ASSERT_TRUE(t.download());
    EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
    EXPECT_EQ(t.rec.last().total_bytes, t.body.size());
    EXPECT_EQ(t.rec.last().message, "正在下载本机语音识别组件…");
  }
  {  // 416 for a complete file of known size: done without a body
    DownloadCase t;
    // With the size known, a 416 for a file already that long means there is nothing left to
    // fetch. The record had no total before and gets one now.
    t.comp.artifact.size_bytes = t.body.size();
    t.leave_partial(t.body.size());
    ASSERT_TRUE(t.download());
    EXPECT_EQ(t.ranges().size(), 1u);
    EXPECT_EQ(read_resume_record(t.paths.record_path)->total_bytes, t.body.size());
  }
  {  // 416 without a known size: one fresh start
    DownloadCase t;
    t.server.edit("/a.zip", [](auto& f) { f.always_416 = true; });
    t.leave_partial(100);
    ASSERT_TRUE(t.download());
    // The refused range leads to a second request without one, which brings the whole file.
    EXPECT_EQ(t.ranges(), (std::vector<std::string>{"bytes=100-", ""}));
    EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
  }
  {  // a server that answers 416 to everything: no endless restarts
    DownloadCase t;
    t.server.edit("/a.zip", [](auto& f) { f.status = 416; });
    t.leave_partial(100);
    EXPECT_EQ(t.download().error(), t.comp.artifact.url + ": artifact_http_416");
    // The fresh start happens once; a second 416 ends the attempt with an error.
    EXPECT_EQ(t.ranges().size(), 2u);
  }
}

TEST(RuntimeDownload, MirrorContinuesFromTheBytesKept) {
  // The main source breaks off after 200,000 bytes. The mirror serves the same body and is asked
  // only for the rest, so bytes from two sources make up one file.
  DownloadCase t;
  t.server.put("/mirror.zip", {.body = t.body});
  t.server.edit("/a.zip", [](auto& f) {
    f.drop_after = 200'000;
    f.drops_left = 1;
  });
  t.comp.mirror_urls = {t.server.url("/mirror.zip")};
  ASSERT_TRUE(t.download());
  EXPECT_EQ(t.server.log_for("/mirror.zip").front().range, "bytes=200000-");
  EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
  const auto messages = t.rec.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "主下载源失败，正在尝试镜像源 1/1（保留已下载字节）…"),
            messages.end());

  DownloadCase both;
  both.server.edit("/a.zip", [](auto& f) { f.status = 404; });
  both.comp.mirror_urls = {both.server.url("/nowhere.zip")};
  // When every source fails, the error names the last one tried.
  EXPECT_EQ(both.download().error(), both.server.url("/nowhere.zip") + ": artifact_http_404");
}

TEST(RuntimeDownload, DroppedConnectionKeepsBytesForTheNextAttempt) {
  DownloadCase t;
  t.server.edit("/a.zip", [](auto& f) {
    f.drop_after = 300'000;
    f.drops_left = 1;
  });
  const auto first = t.download();
  ASSERT_FALSE(first.has_value());
  EXPECT_TRUE(first.error().starts_with(t.comp.artifact.url + ": artifact_stream_failed: ")) << first.error();
  // A failed download leaves its bytes on disk, and that length is the offset of the next request.
  EXPECT_EQ(fs::file_size(t.paths.part_path), 300'000u);
  ASSERT_TRUE(t.download());
  // Exactly one request per call: with no mirrors, a dropped connection is not retried within the
  // same download.
  EXPECT_EQ(t.ranges(), (std::vector<std::string>{"", "bytes=300000-"}));
  EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
}

TEST(RuntimeDownload, CancelKeepsThePartialFile) {
  DownloadCase t;
  // At 16 KiB every 20 ms the body takes about 38 steps, or three quarters of a second, which
  // leaves the other thread time to cancel midway.
  t.server.edit("/a.zip", [](auto& f) {
    f.throttle_bytes = 16 * 1024;
    f.throttle_interval = std::chrono::milliseconds(20);
  });
  // Waits for the first progress report, so the cancel arrives once the download is under way.
  // Should no report ever come, the loop would not end and join would hang.
  std::thread canceller([&] {
    while (t.rec.messages().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t.cancel.cancel();
  });
  EXPECT_EQ(t.download().error(), "cancelled");
  canceller.join();
  const auto kept = fs::file_size(t.paths.part_path);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, t.body.size());
  EXPECT_TRUE(read_resume_record(t.paths.record_path).has_value());

  t.server.edit("/a.zip", [](auto& f) { f.throttle_bytes = 0; });
  // A new token, since the one in t has been cancelled.
  core::CancelToken fresh;
  ASSERT_TRUE(download_runtime_artifact(t.rec.host, t.dir, t.comp, t.paths.part_path, fresh));
  EXPECT_EQ(t.ranges().back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
}

TEST(RuntimeDownload, LocalSourcesPruningAndRefusals) {
  DownloadCase t;
  test::write_file(t.tmp / "src.zip", t.body);
  // Leftovers of another version go; other files stay.
  test::write_file(t.dir / "0.9.0-aaaa.zip.part", "old");
  // Both the partial file and its record go, as either alone is of no use to a resume.
  test::write_file(t.dir / "0.9.0-aaaa.zip.part.meta.json", "{}");
  test::write_file(t.dir / "readme.txt", "keep");
  t.comp.artifact.url = "file://" + (t.tmp / "src.zip").string();
  ASSERT_TRUE(t.download());
  EXPECT_EQ(test::read_file(t.paths.part_path), t.body);
  EXPECT_EQ(t.rec.last().message, "正在复制本机语音识别组件…");
  EXPECT_EQ(t.rec.last().total_bytes, t.body.size());
  EXPECT_FALSE(fs::exists(t.dir / "0.9.0-aaaa.zip.part"));
  EXPECT_FALSE(fs::exists(t.dir / "0.9.0-aaaa.zip.part.meta.json"));
  EXPECT_TRUE(fs::exists(t.dir / "readme.txt"));

  // A plain path is accepted like a file address.
  t.comp.artifact.url = (t.tmp / "src.zip").string();
  EXPECT_TRUE(t.download());
  // An unsupported scheme is not recognised as such: the whole string is taken for a local path,
  // and looking it up fails.
  t.comp.artifact.url = "ftp://h/x.zip";
  EXPECT_TRUE(t.download().error().starts_with("ftp://h/x.zip: artifact_stat_failed: ")) << t.download().error();
  // A blank address leaves no source at all, so the error has no address in front.
  t.comp.artifact.url = "  ";
  EXPECT_EQ(t.download().error(), "artifact_fetch_failed");
  // The caller's target has to match the path worked out from directory, version and digest; any
  // other is refused.
  EXPECT_TRUE(download_runtime_artifact(t.rec.host, t.dir, t.comp, t.tmp / "other.part", t.cancel)
                  .error()
                  .starts_with("artifact_target_mismatch:" + (t.tmp / "other.part").string() + ":"));
}

}  // namespace
}  // namespace velto::runtime
