/*
 * Follows a signed manifest from its source to the texts shown to a user. Bytes are fetched over
 * HTTP or from a file, the signature is split off, and the rest is brought into a canonical form
 * over which the signature is verified; status records and messages are then built from the
 * outcome. Many cases start from one small payload and change a single thing, before signing to
 * test a rule or after signing to break the signature. The manifest address and the permission for
 * plain HTTP are environment variables, shared by the whole process, so tests set them before the
 * call that reads them.
 */
#include "runtime/manifest.h"

#include "core/base64.h"
#include "fakes/release_server.h"
#include "runtime/cuda_install.h"
#include "runtime/diagnose.h"
#include "runtime/runtime_host.h"
#include "runtime/env_guard.h"
#include "runtime/runtime_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace velto::runtime {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
namespace rt = test::rt;

// Returns a new object each time, so a test may edit it freely, but it has to do so before
// signing. The artifact is never downloaded in these tests, which is why a made-up address and a
// hash of 64 equal letters will do.
json one_component_payload() {
  return {{"manifest_version", 1},
          {"published_at", "2024-05-01"},
          {"components",
           json::array({rt::component("asr-sidecar", "1.0.0", "https://h/a.zip", std::string(64, 'a'), 1000)})}};
}

// Documents as publishers might write them: members in any order, "\/",
// Chinese, control characters, a repeated member.
TEST(RuntimeManifest, SignedBytesAreThePythonCanonicalForm) {
  // Members are out of alphabetical order and slashes are written as "\/", so copying the input
  // bytes through could not give the canonical form.
  const std::string comp = R"({"exe_relpath":"bin\/velto-asr-sidecar","version":"1.0.0","platform":"linux-x86_64",)"
                           R"("id":"asr-sidecar","artifact":{"sha256":"ab","url":"https:\/\/h\/a.zip","size_bytes":7}})";
  // Each document puts this text first, directly followed by a comma. The expected value below is
  // cut out by position and relies on that.
  const std::string sig = R"("signature":{"key_id":"k","algorithm":"ed25519","signature":"AA=="})";
  const std::string docs[] = {
      "{" + sig + R"(,"manifest_version":1,"components":[])" + "}",
      "{\n  " + sig + ",\n  \"components\": [" + comp + "],\n  \"manifest_version\": 3\n}",
      "{" + sig + R"(,"manifest_version":1,"published_at":"二〇二四年五月 \"发布\" \\ é")" + "}",
      "{" + sig + R"(,"manifest_version":1,"published_at":"\u0001\b\t\n\f\r\u001f\u007f\/")" + "}",
      "{" + sig + R"(,"manifest_version":1,"published_at":"first","published_at":"last")" + "}",
  };
  for (const auto& doc : docs) {
    const auto split = split_manifest_signature(doc);
    ASSERT_TRUE(split.has_value()) << split.error() << "\n" << doc;
    // The expected bytes come from removing the signature as text: keep the opening brace, then go
    // on after the signature and its comma. For the first document this leaves
    // {"manifest_version":1,"components":[]}, which the helper then puts into canonical form.
    EXPECT_EQ(split->signed_bytes, rt::python_canonical(doc.substr(0, 1) + doc.substr(doc.find(sig) + sig.size() + 1)))
        << doc;
  }
  // The same rule written out by hand, without the helper: keys sorted, no spaces, signature gone.
  EXPECT_EQ(split_manifest_signature("{" + sig + R"(,"manifest_version":1,"components":[]})")->signed_bytes,
            R"({"components":[],"manifest_version":1})");
}

TEST(RuntimeManifest, DeepNestingIsRefusedBeforeTheSignatureCheck) {
  // The brackets go 50000 levels deep, far past the limit of 512. The document has no signature
  // either, yet the error speaks of nesting, so depth is judged first.
  const std::string deep = R"({"manifest_version":1,"x":)" + std::string(50000, '[') + std::string(50000, ']') + "}";
  EXPECT_EQ(split_manifest_signature(deep).error(), "manifest_parse_failed: nesting deeper than 512 levels");
}

TEST(RuntimeManifest, FileSourcesAreRegularFilesUnderTheCap) {
  test::TempDir dir;
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
  // test. The file type has to be found out without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "m.fifo").c_str(), 0600), 0);
  EXPECT_EQ(fetch_manifest_bytes("file://" + (dir / "m.fifo").string()).error(), "manifest_read_failed: 不是普通文件");
  // A device that never reports an end: reading it to the end would not finish.
  EXPECT_EQ(fetch_manifest_bytes("file:///dev/zero").error(), "manifest_read_failed: 不是普通文件");
  {
    std::ofstream big(dir / "big.json");
    // Seeking to the cap and writing one byte makes a file exactly one byte over the limit,
    // without writing the bytes before it. The enclosing block closes the stream, so the data is
    // on file before the fetch.
    big.seekp(static_cast<std::streamoff>(kRuntimeManifestMaxBytes));
    big.put('}');
  }
  EXPECT_EQ(fetch_manifest_bytes((dir / "big.json").string()).error(), "manifest_read_failed: 文件超过读取上限");
  test::write_file(dir / "m.json", "{}");
  EXPECT_EQ(*fetch_manifest_bytes("file://" + (dir / "m.json").string()), "{}");
}

TEST(RuntimeManifest, SignatureCheck) {
  const json payload = one_component_payload();
  const std::string doc = rt::signed_manifest(payload);
  auto split = split_manifest_signature(doc);
  ASSERT_TRUE(split.has_value()) << split.error();
  // A reference into split, which therefore has to stay alive and unchanged for the rest of the
  // test.
  const auto& s = split->signature;
  EXPECT_TRUE(verify_manifest_signature(s.key_id, s.algorithm, s.signature, split->signed_bytes).has_value());

  // Re-published with other indentation, member order and escaped slashes: still valid.
  std::string republished =
      rt::run({"python3", "-c",
               "import json,sys; o=json.load(sys.stdin); "
               "print(json.dumps(dict(reversed(list(o.items()))), indent=4).replace('/', '\\\\/'))"},
              doc);
  // The script reverses the top-level members, indents by four and writes each slash as "\/". The
  // canonical bytes must come out the same, so the old signature still holds.
  auto again = split_manifest_signature(republished);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->signed_bytes, split->signed_bytes);
  EXPECT_TRUE(verify_manifest_signature(s.key_id, s.algorithm, s.signature, again->signed_bytes).has_value());

  json changed = payload;
  // One digit of the version changes while key, algorithm and signature stay as they were, so only
  // the signed bytes can cause the mismatch.
  changed["components"][0]["version"] = "1.0.1";
  EXPECT_EQ(verify_manifest_signature(s.key_id, s.algorithm, s.signature, rt::python_canonical(changed.dump())).error(),
            "local_runtime_manifest_signature_mismatch");

  // Keeps the correct signed bytes fixed, so a failure below comes from the key id, the algorithm
  // or the signature text.
  auto check = [&](const std::string& key_id, const std::string& algorithm, const std::string& signature) {
    const auto r = verify_manifest_signature(key_id, algorithm, signature, split->signed_bytes);
    return r ? std::string("<ok>") : r.error();
  };
  const std::string good = s.signature;
  // An Ed25519 signature has 64 bytes: 21 groups of three and one byte over, so 22 groups of four
  // characters, or 88, the last two being "=". Cutting to 86 in the table therefore removes just
  // the padding.
  ASSERT_EQ(good.size(), 88u);
  std::string url_safe = good;
  // "-" belongs to the URL-safe Base64 alphabet and not to the standard one, so decoding has to
  // fail.
  url_safe[0] = '-';
  std::string with_break = good.substr(0, 40) + "\n" + good.substr(40);
  // 63 bytes encode to 84 characters without padding. The text decodes well and is refused only
  // afterwards, for its length, hence the different error.
  const std::string short_sig = core::base64_encode(std::string(63, 'x'));
  // The rows also fix the order of checks: an unknown key together with "Ed25519" reports the
  // algorithm, so that is compared first, and with case. Padding is required and line breaks are
  // not skipped.
  const struct {
    std::string key_id, algorithm, signature, want;
  } cases[] = {
      {"velto-runtime-release-v1", "ed25519", good.substr(0, 86), "local_runtime_manifest_signature_decode_failed: "},
      {"velto-runtime-release-v1", "ed25519", url_safe, "local_runtime_manifest_signature_decode_failed: "},
      {"velto-runtime-release-v1", "ed25519", with_break, "local_runtime_manifest_signature_decode_failed: "},
      {"velto-runtime-release-v1", "ed25519", short_sig, "local_runtime_manifest_signature_invalid: signature error"},
      {"velto-runtime-release-v1", "Ed25519", good, "local_runtime_manifest_signature_algorithm_unsupported"},
      {"someone-else", "Ed25519", good, "local_runtime_manifest_signature_algorithm_unsupported"},
      {"someone-else", "ed25519", good, "local_runtime_manifest_key_unknown"},
  };
  for (const auto& c : cases) EXPECT_TRUE(check(c.key_id, c.algorithm, c.signature).starts_with(c.want)) << c.want;

  // The development key id is refused even over a signature that verifies.
  auto fixture = split_manifest_signature(rt::signed_manifest(payload, "velto-runtime-fixture-v1"));
  ASSERT_TRUE(fixture.has_value());
  EXPECT_EQ(verify_manifest_signature(fixture->signature.key_id, "ed25519", fixture->signature.signature,
                                      fixture->signed_bytes)
                .error(),
            "local_runtime_manifest_fixture_key_not_allowed");
}

TEST(RuntimeManifest, DocumentAndPathRules) {
  // Splitting reads the signature's fields but does not verify them, so a dummy value is enough in
  // this test.
  const std::string sig = R"("signature":{"key_id":"k","algorithm":"ed25519","signature":"AA=="})";
  auto comp = [](const std::string& version, const std::string& exe) {
    return rt::component("asr-sidecar", version, "https://h/a.zip", "ab", std::nullopt, exe).dump();
  };
  auto doc = [&](const std::string& rest) { return "{" + sig + "," + rest + "}"; };
  // 4294967296 is one more than an unsigned 32-bit number can hold. A null "components" is
  // refused, although leaving the member out is accepted elsewhere in these tests. A byte order
  // mark is refused too. When the signature is incomplete and an unknown field is present, the
  // signature error is the one reported.
  const struct {
    std::string text;
    std::string want;  // the error's beginning, or "" for accepted
  } cases[] = {
      {doc(R"("manifest_version":1,"components":[)" + comp("2.0.0", "bin/x") + "]"), ""},
      {doc(R"("manifest_version":1,"notes":"hi")"), "manifest_parse_failed: unknown field `notes`"},
      {doc(R"("manifest_version":4294967296)"), "manifest_parse_failed: "},
      {doc(R"("manifest_version":1,"components":null)"), "manifest_parse_failed: "},
      {"\xEF\xBB\xBF" + doc(R"("manifest_version":1)"), "manifest_parse_failed: "},
      {R"({"manifest_version":1})", "manifest_signature_missing"},
      {"[1,2]", "manifest_signature_missing"},
      {R"({"signature":{"key_id":"k"},"notes":1})", "manifest_signature_parse_failed: "},
      {"{not json", "manifest_parse_failed: "},
  };
  for (const auto& c : cases) {
    const auto r = split_manifest_signature(c.text);
    if (c.want.empty()) EXPECT_TRUE(r.has_value()) << c.text << " " << (r ? "" : r.error());
    else EXPECT_TRUE(!r && r.error().starts_with(c.want)) << c.text << " -> " << (r ? "<ok>" : r.error());
  }
  // A version becomes a folder name and exe_relpath a path inside it.
  for (const auto& [version, exe] : std::vector<std::pair<std::string, std::string>>{
           {"../up", "x"}, {"a/b", "x"}, {"downloads", "x"}, {"staging-1", "x"}, {"rollback-2", "x"}, {"", "x"},
           {"1.0.0", "/abs"}, {"1.0.0", "../x"}, {"1.0.0", "bin/../../x"}, {"1.0.0", ""}}) {
    // "downloads", "staging-" and "rollback-" are refused because the runtime folder uses these
    // names for itself, and a version called so would collide with them. The path "bin/../../x"
    // starts inside the folder but climbs out of it, so looking at the first part alone is not
    // enough.
    const auto r = split_manifest_signature(doc(R"("manifest_version":1,"components":[)" + comp(version, exe) + "]"));
    EXPECT_TRUE(!r && r.error().starts_with("manifest_parse_failed: component `asr-sidecar`"))
        << version << " " << exe << " -> " << (r ? "<ok>" : r.error());
  }
}

TEST(RuntimeManifest, ShellVersions) {
  // The first argument is the shell's version, the second the minimum asked for. Missing parts
  // count as zero, so "1" equals 1.0.0; a pre-release ranks below its release, build data after
  // "+" is ignored, and spaces at the ends are trimmed.
  for (const char* met : {"1", "1.0", "1.0.0", "0.9.9", "1.0.0-rc.1", "1.0.0+build.7", " 1.0.0 "}) {
    EXPECT_TRUE(shell_version_satisfies("1.0.0", met)) << met;
  }
  for (const char* unmet : {"1.0.1", "1.0.0.1", "2", "", "v1.0.0", "1..0", "+1.0", "-1"}) {
    EXPECT_FALSE(shell_version_satisfies("1.0.0", unmet)) << unmet;
  }
  // Numeric parts compare as numbers, 11 over 2; compared as text, "11" would come first and the
  // check would fail.
  EXPECT_TRUE(shell_version_satisfies("1.0.0-beta.11", "1.0.0-beta.2"));
  EXPECT_FALSE(shell_version_satisfies("1.0.0-beta", "1.0.0"));
  // A numeric part ranks below a word, so "alpha" is above "1". In the next check the shorter of
  // two otherwise equal lists ranks lower.
  EXPECT_TRUE(shell_version_satisfies("1.0.0-alpha", "1.0.0-1"));
  EXPECT_FALSE(shell_version_satisfies("1.0.0-alpha", "1.0.0-alpha.1"));
  // Words compare by character code, where "B" (66) comes before "a" (97).
  EXPECT_FALSE(shell_version_satisfies("1.0.0-Beta", "1.0.0-alpha"));
  EXPECT_TRUE(shell_version_satisfies("1.0.0-rc.01", "1.0.0-rc.1"));
}

TEST(RuntimeManifest, SourceAndFetch) {
  test::EnvGuard env;
  env.set("VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", std::nullopt);
  env.set("VELTO_LOCAL_RUNTIME_MANIFEST_URL", "  https://example.test/m.json \t");
  EXPECT_EQ(runtime_manifest_url(), "https://example.test/m.json");
  // Only blanks count as no setting at all, not as an empty address.
  env.set("VELTO_LOCAL_RUNTIME_MANIFEST_URL", "   ");
  EXPECT_EQ(runtime_manifest_url(), std::nullopt);  // the test build has no built-in URL

  // The switch takes exactly "1": other words do not turn it on, and " 1" is not trimmed, unlike
  // the address above. An upper-case scheme is refused here as well.
  for (const char* allow : {"", "true", " 1", "yes"}) {
    env.set("VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", std::string(allow));
    EXPECT_FALSE(check_manifest_source_policy("http://h/m.json").has_value()) << allow;
    EXPECT_FALSE(check_manifest_source_policy("HTTPS://h/m.json").has_value()) << allow;
  }
  EXPECT_TRUE(check_manifest_source_policy("https://h/m.json").has_value());
  env.set("VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", "1");
  EXPECT_TRUE(check_manifest_source_policy("http://h/m.json").has_value());

  testing::FakeReleaseServer server;
  server.put("/m.json", {.body = "{\"a\":1}"});
  server.put("/gone.json", {.status = 500});
  EXPECT_EQ(*fetch_manifest_bytes(server.url("/m.json")), "{\"a\":1}");
  // This path was never registered with the server, which gives the 404; the 500 comes from the
  // entry above.
  EXPECT_EQ(fetch_manifest_bytes(server.url("/missing.json")).error(), "manifest_http_404");
  EXPECT_EQ(fetch_manifest_bytes(server.url("/gone.json")).error(), "manifest_http_500");
  // Looks at each request logged so far: none may carry a User-Agent header.
  for (const auto& l : server.log()) EXPECT_FALSE(l.user_agent) << l.path;
  const auto dead = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port()) + "/m.json";
  // When the connection itself fails there is no HTTP status, so the error has its own prefix
  // instead of a manifest_http_ code.
  EXPECT_TRUE(fetch_manifest_bytes(dead).error().starts_with("manifest_fetch_failed: "));
  // An upper-case scheme is a file name, not a URL.
  EXPECT_TRUE(fetch_manifest_bytes("HTTPS://h/m.json").error().starts_with("manifest_read_failed: "));

  test::TempDir tmp;
  test::write_file(tmp / "m.json", "{}");
  EXPECT_EQ(*fetch_manifest_bytes("file://" + (tmp / "m.json").string()), "{}");
  EXPECT_EQ(*fetch_manifest_bytes((tmp / "m.json").string()), "{}");
}

TEST(RuntimeManifest, StatusRecords) {
  test::EnvGuard env;
  env.set("VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", "1");
  testing::FakeReleaseServer server;
  // Replaces the body under one fixed path and then asks for the status. Each call must therefore
  // fetch again, since a kept answer would show the previous case's manifest. The server speaks
  // plain HTTP, which is why insecure sources are allowed first.
  auto status_of = [&](const std::string& body) {
    server.put("/m.json", {.body = body});
    env.set("VELTO_LOCAL_RUNTIME_MANIFEST_URL", server.url("/m.json"));
    return runtime_manifest_status();
  };
  const auto ok = status_of(rt::signed_manifest(one_component_payload()));
  EXPECT_EQ(ok.manifest_status, "ok");
  EXPECT_EQ(ok.available_version, "1.0.0");
  EXPECT_EQ(ok.available_size_bytes, 1000u);
  EXPECT_EQ(ok.manifest_signature_key_id, "velto-runtime-release-v1");
  EXPECT_FALSE(ok.manifest_issue.has_value());

  json cuda_only = one_component_payload();
  // With no plain component for the platform, the version is taken from the CUDA one.
  cuda_only["components"][0]["id"] = "asr-sidecar-cuda";
  cuda_only["components"][0]["version"] = "2.1.0";
  EXPECT_EQ(status_of(rt::signed_manifest(cuda_only)).available_version, "2.1.0");

  json newer_shell = one_component_payload();
  newer_shell["components"][0]["min_shell_version"] = "1.0.1";
  // A manifest that asks for a newer shell is still read in full: the version it offers is
  // reported beside the refusal.
  const auto incompatible = status_of(rt::signed_manifest(newer_shell));
  EXPECT_EQ(incompatible.manifest_status, "incompatible");
  EXPECT_EQ(incompatible.manifest_issue, shell_version_incompatible_message());
  EXPECT_EQ(incompatible.available_version, "1.0.0");

  json other_platform = one_component_payload();
  // Drops the six characters of "linux-" and puts "Linux-" in front, so "linux-x86_64" becomes
  // "Linux-x86_64". The platform is matched with case, so no component fits.
  other_platform["components"][0]["platform"] = "Linux-" + rt::platform_key().substr(6);
  const auto none = status_of(rt::signed_manifest(other_platform));
  EXPECT_EQ(none.manifest_status, "error");
  EXPECT_EQ(none.manifest_issue, "当前 manifest 不包含本平台的语音识别组件。");

  std::string tampered = rt::signed_manifest(one_component_payload());
  // Edits the text after signing, with a replacement of equal length, so the document still parses
  // and fails only at the signature. The key id is known by then and stays in the record.
  tampered.replace(tampered.find("1.0.0"), 5, "9.9.9");
  const auto bad = status_of(tampered);
  EXPECT_EQ(bad.manifest_status, "signature_invalid");
  EXPECT_EQ(bad.manifest_signature_key_id, "velto-runtime-release-v1");
  EXPECT_EQ(bad.manifest_issue, "当前 manifest 签名校验失败，已拒绝下载安装。");

  // A manifest with no signature at all is a plain "error"; "signature_invalid" is kept for one
  // that is present but does not hold.
  EXPECT_EQ(status_of(R"({"manifest_version":1})").manifest_status, "error");
  env.set("VELTO_LOCAL_RUNTIME_MANIFEST_URL", server.url("/nothing.json"));
  EXPECT_EQ(runtime_manifest_status().manifest_issue, "无法下载本机语音识别组件 manifest，请检查下载源或网络后重试。");
  // The address stays and only the permission goes, so the policy alone changes the outcome. The
  // refused source is still reported.
  env.set("VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", std::nullopt);
  const auto rejected = runtime_manifest_status();
  EXPECT_EQ(rejected.manifest_status, "source_rejected");
  EXPECT_EQ(rejected.manifest_source, server.url("/nothing.json"));
  env.set("VELTO_LOCAL_RUNTIME_MANIFEST_URL", std::nullopt);
  const auto missing = runtime_manifest_status();
  EXPECT_EQ(missing.manifest_status, "missing");
  EXPECT_FALSE(missing.manifest_source.has_value());
}

// Status polls that overlap wait for one manifest fetch instead of each making their own.
TEST(RuntimeManifest, CudaStatusPollsShareOneFetch) {
  test::EnvGuard env;
  env.set("VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", "1");
  testing::FakeReleaseServer server;
  json payload = one_component_payload();
  payload["components"][0]["id"] = "asr-sidecar-cuda";
  // The body goes out 128 bytes at a time with 20 ms between portions; 640 bytes, for example,
  // would need five. That keeps the first fetch open long enough for the other polls to arrive
  // during it.
  server.put("/m.json", {.body = rt::signed_manifest(payload),
                         .throttle_bytes = 128,
                         .throttle_interval = std::chrono::milliseconds(20)});
  env.set("VELTO_LOCAL_RUNTIME_MANIFEST_URL", server.url("/m.json"));
  test::TempDir data;
  // The driver's version file lies in a temporary tree and the variable points the lookup there,
  // so the test does not depend on the machine's hardware.
  test::write_file(data / "gpu/proc/driver/nvidia/version", "NVRM version: 550.54\n");
  env.set("VELTO_TEST_GPU_ROOT", (data / "gpu").string());
  RuntimeHost host;
  host.cuda_job = std::make_shared<CudaSidecarJobState>();
  // Sized before any thread starts, and each thread writes to its own element through a reference.
  // Growing the vector later would move the elements away under them.
  std::vector<AsrCudaSidecarStatus> results(4);
  std::vector<std::thread> polls;
  for (auto& r : results) polls.emplace_back([&] { r = asr_cuda_sidecar_status(host, data.path()); });
  // The threads use host, data and results by reference, so all of them must have ended before the
  // results are read.
  for (auto& t : polls) t.join();
  EXPECT_EQ(server.log_for("/m.json").size(), 1u);
  for (const auto& r : results) {
    EXPECT_TRUE(r.recommend_download);
    EXPECT_FALSE(r.manifest_issue.has_value()) << *r.manifest_issue;
  }
  // A later poll fetches afresh and sees the platform mismatch.
  payload["components"][0]["platform"] = "windows-x86_64";
  // Replaces the slow reply with an immediate one. The shared result must not outlive the polls
  // that waited for it, or this change would go unseen.
  server.put("/m.json", {.body = rt::signed_manifest(payload)});
  const auto later = asr_cuda_sidecar_status(host, data.path());
  EXPECT_EQ(later.manifest_issue, "asr_cuda_component_missing:" + rt::platform_key());
  EXPECT_FALSE(later.recommend_download);
}

TEST(RuntimeManifest, IssueAndAdviceTexts) {
  // Known codes match whole, while some families also match by prefix: "key_unknown2" is no known
  // code and gets the general signature text. Codes that fit nothing come back unchanged, as do
  // "manifest_http" without a status and the empty text.
  const struct {
    std::string code;
    std::string want;
  } cases[] = {
      {"local_runtime_manifest_key_unknown", "当前 manifest 使用了未受信任的签名 key。"},
      {"local_runtime_manifest_key_unknown2", "当前 manifest 的签名元数据无效，已拒绝下载安装。"},
      {"manifest_http", "manifest_http"},
      {"manifest_read_failed", "manifest_read_failed"},
      {"", ""},
      {"local_runtime_disk_space_low:3536870911:3536870912",
       "磁盘可用空间不足，无法下载安装语音识别组件（可用 3536870911 bytes，预计至少需要 3536870912 bytes）。"},
      {"local_runtime_disk_space_low:1:2:3",
       "磁盘可用空间不足，无法下载安装语音识别组件（可用 1 bytes，预计至少需要 2:3 bytes）。"},
      {"local_runtime_disk_space_low:7", "local_runtime_disk_space_low:7"},
      {"local_runtime_sha256_mismatch: detail", "local_runtime_sha256_mismatch: detail"},
      {"local_runtime_sha256_missing", "当前 manifest 未给出有效的 SHA256，已拒绝下载安装。"},
      {"local_runtime_component_missing:", "当前 manifest 不包含本平台的语音识别组件。"},
      {"artifact_write_failed: disk full", "无法写入应用数据目录，请检查磁盘权限或剩余空间后重试。"},
      {"artifact_http_404", "下载语音识别组件失败，请检查网络、镜像源或本地文件后重试。"},
      {"artifact", "artifact"},
      // A download failure names its source first.
      {"http://mirror.test/a.zip: artifact_http_404", "下载语音识别组件失败，请检查网络、镜像源或本地文件后重试。"},
      {"/srv/a.zip: artifact_write_failed: No space left on device (os error 28)",
       "无法写入应用数据目录，请检查磁盘权限或剩余空间后重试。"},
      {"local_runtime_verify_process_exited:exit code: 1; stderr=x",
       "语音识别组件已下载，但健康验证未通过。可尝试重新验证、恢复上一版或导出诊断包。"},
      {"asr_cuda_sha256_mismatch", "asr_cuda_sha256_mismatch"},
  };
  for (const auto& c : cases) EXPECT_EQ(local_runtime_issue_message(c.code), c.want) << c.code;
}

}  // namespace
}  // namespace velto::runtime
