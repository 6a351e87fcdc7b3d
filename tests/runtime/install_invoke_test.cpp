// The runtime installation end to end: velto-desktop-runtimetest (trusting
// this build tree's test key) kept open with `invoke -`, a fake release host
// on loopback and the fake runtime inside the archives it serves.
#include "fakes/release_server.h"
#include "runtime/runtime_fixture.h"
#include "support/invoke_session.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <thread>

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeReleaseServer;

// publish() serves the manifest here and env() points the application at the same path, so a new
// manifest replaces the one before it.
constexpr const char* kManifestPath = "/runtime/velto-runtime-manifest.json";

// One served archive: path is its path on the server, not on disk. The body is kept so a test can
// serve the same bytes elsewhere, and the digest so it can be published or deliberately replaced.
struct Artifact {
  std::string path;
  std::string body;
  std::string sha256;
};

// Holds the fake release host and the application's data folder for one test. The usual order is
// artifact(), component(), publish(), then a download command; publishing again while a session is
// open offers it another version.
class Release {
 public:
  FakeReleaseServer server;
  TempDir tmp;
  // The initializer uses tmp, and root uses data, so these members have to stay in this order.
  fs::path data = tmp / "xdg" / "studio.tarnowelde.velto";
  fs::path root = data / "local_runtime" / "asr-sidecar";

  // An archive around the fake runtime, served at /art/<name>.zip.
  Artifact artifact(const std::string& name, const std::string& mode, const std::vector<std::string>& extra = {}) {
    const fs::path zip = tmp / (name + ".zip");
    std::vector<std::string> args = {"runtime", zip.string(), rt::fake_runtime_exe(), mode};
    args.insert(args.end(), extra.begin(), extra.end());
    rt::make_archive(args);
    // Body and digest come from the same file, so they agree unless a test overrides the published
    // digest.
    Artifact a{"/art/" + name + ".zip", read_file(zip), rt::sha256sum(zip)};
    server.put(a.path, {.body = a.body});
    return a;
  }
  // Serves a hostile archive kind of make_archive.py.
  Artifact hostile(const std::string& kind, const std::vector<std::string>& extra = {}) {
    const fs::path zip = tmp / (kind + ".zip");
    std::vector<std::string> args = {kind, zip.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    rt::make_archive(args);
    Artifact a{"/art/" + kind + ".zip", read_file(zip), rt::sha256sum(zip)};
    server.put(a.path, {.body = a.body});
    return a;
  }
  json component(const std::string& id, const std::string& version, const Artifact& a,
                 const std::string& exe = "velto-asr-sidecar") {
    return rt::component(id, version, server.url(a.path), a.sha256, a.body.size(), exe);
  }
  void publish(const json& components) {
    const json payload = {{"manifest_version", 1}, {"published_at", "2024-06-01"}, {"components", components}};
    server.put(kManifestPath, {.body = rt::signed_manifest(payload)});
  }
  std::vector<std::pair<std::string, std::string>> env(std::vector<std::pair<std::string, std::string>> more = {}) {
    more.emplace_back("VELTO_LOCAL_RUNTIME_MANIFEST_URL", server.url(kManifestPath));
    more.emplace_back("VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", "1");
    return more;
  }
  // Sessions of one Release share the same xdg folder, so opening another one after the first has
  // ended acts as a restart that finds only what was left on disk.
  std::unique_ptr<InvokeSession> open(std::vector<std::pair<std::string, std::string>> more = {}) {
    return std::make_unique<InvokeSession>(tmp / "xdg", env(std::move(more)), rt::runtime_test_binary());
  }
};

// One line out, one line back. Replies carry no name here, so calls must not overlap: each has to
// read its reply before the next is sent.
json call(InvokeSession& s, const std::string& cmd, const json& args = json::object()) {
  s.send(json{{"cmd", cmd}, {"args", args}}.dump());
  const auto line = s.read_line(std::chrono::seconds(60));
  if (!line) throw std::runtime_error("no reply to " + cmd);
  return json::parse(*line);
}

// Polls a status command until its job leaves the active phases.
json wait_job(InvokeSession& s, const std::string& status_cmd = "local_runtime_diagnose") {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < until) {
    const json r = call(s, status_cmd);
    const std::string phase = r["ok"]["install"]["phase"];
    // Any phase outside the three active ones ends the wait, idle included, so the job must have
    // been started before this is called. Callers still have to check which phase it ended in.
    if (phase != "downloading" && phase != "installing" && phase != "verifying") return r["ok"];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("the job did not end");
}

json wait_for_bytes(InvokeSession& s, const std::string& status_cmd = "local_runtime_diagnose") {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    const json r = call(s, status_cmd)["ok"];
    // The type is tested first because the field is null when no download is running, and
    // converting null to a number throws.
    if (r["install"]["downloadedBytes"].is_number() && r["install"]["downloadedBytes"].get<std::uint64_t>() > 0) {
      return r;
    }
    // Polls faster than wait_job so that a throttled download is caught while it is still in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("no bytes arrived");
}

// Reads the file anew on each call, so successive checks see what the application has written
// since.
json marker(const Release& r) { return json::parse(read_file(r.root / "current.json")); }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code a missing folder yields an empty list instead of an exception, so a check
  // for emptiness also passes when the folder does not exist.
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting makes the lists comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RuntimeInstallInvoke, InstallUpgradeRollbackRestoreAndClear) {
  Release r;
  const auto v1 = r.artifact("v1", "healthy");
  r.publish(json::array({r.component("asr-sidecar", "1.0.0", v1)}));
  auto s = r.open();

  EXPECT_EQ(call(*s, "local_runtime_download_sidecar"), json::parse(R"({"ok":{"started":true}})"));
  json d = wait_job(*s);
  ASSERT_EQ(d["install"]["phase"], "installed") << d.dump();
  EXPECT_EQ(d["install"]["message"], "本机语音识别组件已安装完成。");
  EXPECT_EQ(d["installed"]["status"], "installed") << d.dump();
  EXPECT_EQ(d["manifestStatus"], "ok");
  EXPECT_EQ(d["availableVersion"], "1.0.0");
  EXPECT_TRUE(d["blockingIssue"].is_null());
  // Compared as text, not as parsed JSON, so indentation, key order and the missing final newline
  // are part of the expectation.
  EXPECT_EQ(read_file(r.root / "current.json"),
            "{\n  \"exe_relpath\": \"velto-asr-sidecar\",\n  \"last_install_phase\": \"ready\",\n"
            "  \"last_verify_error\": null,\n  \"previous_exe_relpath\": null,\n  \"previous_version\": null,\n"
            "  \"verify_state\": \"ok\",\n  \"version\": \"1.0.0\"\n}");
  EXPECT_TRUE(names_in(r.root / "downloads").empty());
  // The exact list also shows that no staging folder is left beside the version.
  EXPECT_EQ(names_in(r.root), (std::vector<std::string>{"1.0.0", "current.json", "downloads"}));
  struct stat st {};
  ASSERT_EQ(::stat((r.root / "1.0.0" / "velto-asr-sidecar").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must let the extracted
  // file be executed.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const std::string log = read_file(r.data / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO local_runtime_installed version=1.0.0 signature_key=velto-runtime-release-v1 source=" +
                     r.server.url(kManifestPath)),
            std::string::npos)
      << log;

  const auto v2 = r.artifact("v2", "healthy");
  r.publish(json::array({r.component("asr-sidecar", "2.0.0", v2)}));
  call(*s, "local_runtime_download_sidecar");
  ASSERT_EQ(wait_job(*s)["install"]["phase"], "installed");
  EXPECT_EQ(marker(r)["version"], "2.0.0");
  EXPECT_EQ(marker(r)["previous_version"], "1.0.0");

  // The same version again, now a runtime that exits: the previous version comes back.
  const auto v2_broken = r.artifact("v2-broken", "exit 1");
  // Only the archive and its digest change while the version stays 2.0.0, so an equal version
  // number must not be taken as already installed.
  r.publish(json::array({r.component("asr-sidecar", "2.0.0", v2_broken)}));
  call(*s, "local_runtime_download_sidecar");
  d = wait_job(*s);
  // A successful rollback ends in the same phase as an installation; only the message and the
  // version tell that the new build was refused.
  EXPECT_EQ(d["install"]["phase"], "installed") << d.dump();
  EXPECT_EQ(d["install"]["message"], "新版本安装验证失败，已自动恢复上一版本（1.0.0）。");
  EXPECT_EQ(d["install"]["version"], "1.0.0");
  EXPECT_EQ(marker(r)["version"], "1.0.0");
  // The version that failed is kept as the previous one, which gives the restore below something
  // to swap with.
  EXPECT_EQ(marker(r)["previous_version"], "2.0.0");
  EXPECT_NE(read_file(r.data / "logs" / "desktop.log").find("INFO local_runtime_auto_rollback version=1.0.0"),
            std::string::npos);

  // Restore swaps current and previous; twice brings the first back.
  EXPECT_EQ(call(*s, "local_runtime_restore_previous"), json::parse(R"({"ok":{"ok":true}})"));
  d = wait_job(*s);
  EXPECT_EQ(d["install"]["message"], "已恢复上一版本的本机语音识别组件。");
  EXPECT_EQ(marker(r)["version"], "2.0.0");
  call(*s, "local_runtime_restore_previous");
  EXPECT_EQ(wait_job(*s)["install"]["version"], "1.0.0");
  EXPECT_EQ(marker(r)["version"], "1.0.0");
  EXPECT_EQ(marker(r)["previous_version"], "2.0.0");

  EXPECT_EQ(call(*s, "local_runtime_clear_install"), json::parse(R"({"ok":{"ok":true}})"));
  // The whole folder goes, with marker, versions and downloads.
  EXPECT_FALSE(fs::exists(r.root));
  // A refusal arrives inside the outer ok: the command itself worked, and the inner flag and
  // reason say that nothing was done.
  EXPECT_EQ(call(*s, "local_runtime_clear_install"),
            json::parse(R"({"ok":{"ok":false,"reason":"not_installed"}})"));
  EXPECT_EQ(call(*s, "local_runtime_revalidate_install"),
            json::parse(R"({"ok":{"ok":false,"reason":"not_installed"}})"));
  // With no job running, cancelling reports a plain false rather than an error.
  EXPECT_EQ(call(*s, "local_runtime_cancel_download"), json::parse(R"({"ok":false})"));
}

TEST(RuntimeInstallInvoke, RevalidationOfABrokenSoleVersion) {
  Release r;
  const auto v1 = r.artifact("v1", "healthy");
  r.publish(json::array({r.component("asr-sidecar", "1.0.0", v1)}));
  {
    // The inner scope ends this session before the second one opens the same data folder.
    auto s = r.open();
    call(*s, "local_runtime_download_sidecar");
    ASSERT_EQ(wait_job(*s)["install"]["phase"], "installed");
    // Breaks the installed copy in place; the served archive stays healthy. The runtime reads its
    // mode from the file beside its executable.
    write_file(r.root / "1.0.0" / "mode.txt", "exit 1");
    EXPECT_EQ(call(*s, "local_runtime_revalidate_install"), json::parse(R"({"ok":{"ok":true}})"));
    const json d = wait_job(*s);
    // Unlike the failed upgrade in the test above, there is no previous version to fall back to,
    // so the job ends in error and the marker records the version as corrupt.
    EXPECT_EQ(d["install"]["phase"], "error");
    EXPECT_EQ(d["install"]["message"], "本机语音识别组件验证失败。");
    EXPECT_TRUE(d["install"]["error"].get<std::string>().starts_with("local_runtime_verify_process_exited:exit code: 1"));
  }
  EXPECT_EQ(marker(r)["verify_state"], "corrupt");
  EXPECT_EQ(marker(r)["last_install_phase"], "verifying");
  // After a restart the job is idle again and the installation speaks for itself.
  auto s = r.open();
  const json d = call(*s, "local_runtime_diagnose")["ok"];
  EXPECT_EQ(d["installed"]["status"], "corrupt");
  // The child's stderr is still reported by a session that has started no job of its own.
  EXPECT_NE(d["blockingIssue"].get<std::string>().find("stderr=fake runtime: model load failed"), std::string::npos)
      << d.dump();
  EXPECT_EQ(call(*s, "local_runtime_restore_previous"), json::parse(R"({"ok":{"ok":false,"reason":"no_previous"}})"));
}

TEST(RuntimeInstallInvoke, ResumeMirrorsAndCancel) {
  Release r;
  // 12 << 20 is 12 MiB of padding, which takes the archive past the point where the connection
  // drops.
  const auto big = r.artifact("big", "healthy", {"--pad", std::to_string(12 << 20)});
  // The first attempt loses its connection after 10 MiB.
  r.server.edit(big.path, [](auto& f) {
    f.drop_after = std::size_t{10} << 20;
    f.drops_left = 1;
  });
  // The same bytes under a second path, so a download begun at the primary can be finished here
  // with the same digest.
  r.server.put("/mirror/big.zip", {.body = big.body});
  r.publish(json::array({r.component("asr-sidecar", "1.0.0", big)}));
  auto s = r.open();
  call(*s, "local_runtime_download_sidecar");
  json d = wait_job(*s);
  EXPECT_EQ(d["install"]["phase"], "error");
  EXPECT_TRUE(d["install"]["error"].get<std::string>().find("artifact_stream_failed: ") != std::string::npos);
  EXPECT_EQ(d["blockingIssue"], "下载语音识别组件失败，请检查网络、镜像源或本地文件后重试。");
  // The name combines the version with the first 16 characters of the digest. Adding a mirror
  // changes neither, so the next job finds the same partial file.
  const fs::path part = r.root / "downloads" / ("1.0.0-" + big.sha256.substr(0, 16) + ".zip.part");
  // 10485760 is 10 << 20, the drop point, so the partial file must hold exactly the first 10 MiB
  // of the archive. sha256sum prints the file name after the digest, hence the cut to 64
  // characters.
  EXPECT_EQ(rt::sha256sum(part), rt::run({"sh", "-c", "head -c 10485760 '" + (r.tmp / "big.zip").string() + "' | sha256sum"}).substr(0, 64));

  // Now the primary is gone: the mirror continues from the kept 10 MiB.
  r.server.edit(big.path, [](auto& f) { f.status = 404; });
  json comp = r.component("asr-sidecar", "1.0.0", big);
  // The braces make a JSON array with a single address.
  comp["mirror_urls"] = {r.server.url("/mirror/big.zip")};
  r.publish(json::array({comp}));
  call(*s, "local_runtime_download_sidecar");
  ASSERT_EQ(wait_job(*s)["install"]["phase"], "installed");
  const auto mirror = r.server.log_for("/mirror/big.zip");
  // A single request shows that the mirror was not asked a second time from the beginning.
  ASSERT_EQ(mirror.size(), 1u);
  // An open-ended range: everything from offset 10485760 on, which is the first byte not yet on
  // disk.
  EXPECT_EQ(mirror[0].range, "bytes=10485760-");
  // The primary was asked for the same remainder. The last log entry is taken because the first
  // attempt is logged as well.
  EXPECT_EQ(r.server.log_for(big.path).back().range, "bytes=10485760-");

  // A throttled download cancelled: the partial file stays and the next start resumes it.
  const auto slow = r.artifact("slow", "healthy", {"--pad", std::to_string(1 << 20)});
  r.server.edit(slow.path, [](auto& f) {
    // At 32 KiB every 25 ms, 1 MiB takes 32 steps or about 0.8 s, which leaves time to observe and
    // cancel the download.
    f.throttle_bytes = 32 * 1024;
    f.throttle_interval = std::chrono::milliseconds(25);
  });
  r.publish(json::array({r.component("asr-sidecar", "1.1.0", slow)}));
  call(*s, "local_runtime_download_sidecar");
  // Without this wait the cancel could come before the first byte, and there would be no partial
  // file to resume.
  wait_for_bytes(*s);
  EXPECT_EQ(call(*s, "local_runtime_download_sidecar"),
            json::parse(R"({"ok":{"started":false,"reason":"already_running"}})"));
  EXPECT_EQ(call(*s, "local_runtime_cancel_download"), json::parse(R"({"ok":true})"));
  d = wait_job(*s);
  // The byte counts are null again although the partial file remains; progress is kept in the
  // file, not in the job's status.
  EXPECT_EQ(d["install"], json::parse(R"({"phase":"cancelled","message":"已取消下载；已保存进度，下次将从断点续传。",
      "downloadedBytes":null,"totalBytes":null,"version":null,"error":null})"));
  EXPECT_EQ(d["blockingIssue"], "已取消本机语音识别组件下载。");
  const fs::path slow_part = r.root / "downloads" / ("1.1.0-" + slow.sha256.substr(0, 16) + ".zip.part");
  // Measured after the job has ended, so the size no longer changes and must equal the offset
  // requested on resume.
  const auto kept = fs::file_size(slow_part);
  EXPECT_GT(kept, 0u);
  // Zero turns the throttling off for the second attempt.
  r.server.edit(slow.path, [](auto& f) { f.throttle_bytes = 0; });
  call(*s, "local_runtime_download_sidecar");
  ASSERT_EQ(wait_job(*s)["install"]["phase"], "installed");
  // If 65536 bytes were kept, the request has to read "bytes=65536-".
  EXPECT_EQ(r.server.log_for(slow.path).back().range, "bytes=" + std::to_string(kept) + "-");
  // The mirror's 1.0.0 was the current version until this installation replaced it.
  EXPECT_EQ(marker(r)["previous_version"], "1.0.0");
}

// All cases run in one session over the same installed 1.0.0, so each one also shows that the
// refusals before it did no damage.
TEST(RuntimeInstallInvoke, HostileArchivesLeaveTheInstalledVersion) {
  Release r;
  const auto v1 = r.artifact("v1", "healthy");
  r.publish(json::array({r.component("asr-sidecar", "1.0.0", v1)}));
  auto s = r.open();
  call(*s, "local_runtime_download_sidecar");
  ASSERT_EQ(wait_job(*s)["install"]["phase"], "installed");

  struct Case {
    std::string name;
    Artifact artifact;
    // Kept apart from the artifact's own digest so that a sound archive can be published with a
    // bad one.
    std::string sha256;  // as published
    std::string want;    // beginning of the job's error
  };
  const auto traversal = r.hostile("traversal");
  const auto many = r.hostile("many", {"20001"});
  const auto bzip2 = r.hostile("bzip2");
  const auto v2 = r.artifact("v2", "healthy");
  // The first three publish the true digest, so the refusal has to come from reading the archive.
  // The short digest has 63 characters and is rejected for its form, while the wrong one has the
  // full 64 and fails only when compared.
  const std::vector<Case> cases = {
      {"traversal", traversal, traversal.sha256, "zip_path_traversal"},
      {"many", many, many.sha256, "local_runtime_extract_too_many_entries"},
      {"bzip2", bzip2, bzip2.sha256, "read_zip_entry_failed: "},
      {"blank digest", v2, "  ", "local_runtime_sha256_missing"},
      {"short digest", v2, v2.sha256.substr(1), "local_runtime_sha256_missing"},
      {"wrong digest", v2, std::string(64, '0'), "local_runtime_sha256_mismatch"},
  };
  for (const auto& c : cases) {
    // The three digest cases share one archive path; clearing the log keeps the request check
    // below to the current case.
    r.server.clear_log();
    json comp = r.component("asr-sidecar", "2.0.0", c.artifact);
    // Replaced before publish() signs the manifest, so the signature is valid and the digest is
    // the only thing wrong.
    comp["artifact"]["sha256"] = c.sha256;
    r.publish(json::array({comp}));
    call(*s, "local_runtime_download_sidecar");
    const json d = wait_job(*s);
    EXPECT_EQ(d["install"]["phase"], "error") << c.name;
    EXPECT_TRUE(d["install"]["error"].get<std::string>().starts_with(c.want)) << c.name << ": " << d["install"].dump();
    // The job's failure and the state of the installation are reported separately: the first is an
    // error while the second still says installed.
    EXPECT_EQ(d["installed"]["status"], "installed") << c.name;
    EXPECT_EQ(d["installed"]["version"], "1.0.0") << c.name;
    // A refused digest leaves nothing to resume from.
    if (c.want == "local_runtime_sha256_mismatch") {
      EXPECT_TRUE(names_in(r.root / "downloads").empty()) << c.name;
    }
    for (const auto& n : names_in(r.root)) EXPECT_FALSE(n.starts_with("staging-")) << c.name << ": " << n;
    if (c.want == "local_runtime_sha256_missing") {
      // No request at all for the archive: an unusable digest is refused before anything is
      // downloaded.
      EXPECT_TRUE(r.server.log_for(c.artifact.path).empty()) << c.name;
      EXPECT_EQ(d["blockingIssue"], "当前 manifest 未给出有效的 SHA256，已拒绝下载安装。");
    }
  }
}

TEST(RuntimeInstallInvoke, CudaBuild) {
  Release r;
  const fs::path gpu = r.tmp / "gpu";
  // Stands in for the driver's proc file under a folder passed in VELTO_TEST_GPU_ROOT, so
  // detection does not depend on the machine running the test.
  write_file(gpu / "proc/driver/nvidia/version", "NVRM version: 550.54\n");
  const auto slow = r.artifact("slow", "healthy", {"--pad", std::to_string(1 << 20)});
  r.server.edit(slow.path, [](auto& f) {
    f.throttle_bytes = 32 * 1024;
    f.throttle_interval = std::chrono::milliseconds(25);
  });
  // The extra argument sets the executable's name inside the archive, and the component below has
  // to name the same file.
  const auto cuda = r.artifact("cuda", "healthy", {"velto-asr-sidecar-cuda"});
  r.publish(json::array({r.component("asr-sidecar", "1.0.0", slow),
                         r.component("asr-sidecar-cuda", "2.1.0", cuda, "velto-asr-sidecar-cuda")}));
  auto s = r.open({{"VELTO_TEST_GPU_ROOT", gpu.string()}});

  // The two jobs exclude each other.
  call(*s, "local_runtime_download_sidecar");
  // Makes sure the first job is really downloading when the second is requested.
  wait_for_bytes(*s);
  EXPECT_EQ(call(*s, "asr_download_cuda_sidecar"),
            json::parse(R"({"ok":{"started":false,"reason":"lrc_download_running"}})"));
  call(*s, "local_runtime_cancel_download");
  // Cancelling only asks the job to stop. Its end has to be awaited, or the CUDA download below
  // could still be refused.
  ASSERT_EQ(wait_job(*s)["install"]["phase"], "cancelled");

  json st = call(*s, "asr_cuda_sidecar_status")["ok"];
  EXPECT_EQ(st["nvidiaDetected"], true) << st.dump();
  EXPECT_EQ(st["cudaInstalled"], false);
  EXPECT_TRUE(st["manifestIssue"].is_null());
  // A card is detected, no CUDA build is installed and the manifest has no issue. Once the build
  // is installed, the recommendation goes away.
  EXPECT_EQ(st["recommendDownload"], true);
  EXPECT_EQ(call(*s, "asr_download_cuda_sidecar"), json::parse(R"({"ok":{"started":true,"reason":null}})"));
  st = wait_job(*s, "asr_cuda_sidecar_status");
  EXPECT_EQ(st["install"]["phase"], "installed") << st.dump();
  EXPECT_EQ(st["install"]["message"], "GPU 加速组件已安装。请重启侧车以启用加速。");
  EXPECT_EQ(st["cudaInstalled"], true);
  EXPECT_EQ(st["recommendDownload"], false);
  EXPECT_EQ(st["installedVersion"], "2.1.0");
  // This build lives outside local_runtime, with its working folder cuda-sidecar next to it.
  const fs::path install = r.data / "bundled-asr" / "velto-asr-sidecar-cuda";
  EXPECT_EQ(read_file(install / "velto-cuda-install-version.txt"), "2.1.0\n");
  EXPECT_FALSE(fs::exists(r.data / "bundled-asr" / "cuda-sidecar" / "staging"));
  EXPECT_TRUE(names_in(r.data / "bundled-asr" / "cuda-sidecar" / "downloads").empty());

  // A build whose executable has another name fails at promotion: the old build stays.
  const auto odd = r.artifact("odd", "healthy", {"odd-folder/run"});
  // The executable does exist under the name the manifest gives, so download and extraction have
  // nothing to object to; only the final step insists on velto-asr-sidecar-cuda.
  r.publish(json::array({r.component("asr-sidecar-cuda", "2.2.0", odd, "odd-folder/run")}));
  call(*s, "asr_download_cuda_sidecar");
  st = wait_job(*s, "asr_cuda_sidecar_status");
  EXPECT_EQ(st["install"]["phase"], "error");
  EXPECT_EQ(st["install"]["error"], "asr_cuda_executable_missing");
  EXPECT_EQ(st["install"]["message"], "GPU 加速组件安装失败；将继续使用 CPU 转写。");
  // The version file and the executable are both checked, since a half-done replacement could
  // leave one without the other.
  EXPECT_EQ(read_file(install / "velto-cuda-install-version.txt"), "2.1.0\n");
  EXPECT_TRUE(fs::is_regular_file(install / "velto-asr-sidecar-cuda"));
  // The exact list rules out any backup or half-moved folder left by the failed promotion.
  EXPECT_EQ(names_in(r.data / "bundled-asr"), (std::vector<std::string>{"cuda-sidecar", "velto-asr-sidecar-cuda"}));
}

}  // namespace
}  // namespace velto::test
