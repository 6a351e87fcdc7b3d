/*
 * Checks both directions of the runtime installer's JSON: what the strict reader accepts or
 * refuses in a manifest, and the exact compact text the payload structs turn into. The reading
 * half feeds literal documents in and compares either the parsed fields or the whole error
 * message, with `<accepted>` standing for no error. The writing half compares complete strings, so
 * member names, member order and the choice between null and an absent member are all pinned.
 */
#include "runtime/install_payloads.h"
#include "runtime/manifest_document.h"
#include "support/read_error.h"

#include <gtest/gtest.h>

namespace velto::runtime {
namespace {

using test::read_error;
using test::ReadCase;

// Tail of the unknown-field message for a component, joined to its head below. The order of the
// names is part of the expected text.
constexpr const char* kComponentKeys =
    "expected one of `id`, `version`, `platform`, `artifact`, `exe_relpath`, `min_shell_version`, `mirror_urls`";

TEST(RuntimeManifestDocument, StrictReading) {
  // Leaves out `size_bytes` and `format`, so the first read also shows which members may be
  // absent.
  const std::string art = R"("artifact":{"url":"https://h/a.zip","sha256":"ab"})";
  const std::string comp = R"({"id":"asr-sidecar","version":"2.1.0","platform":"windows-x86_64",)" + art +
                           R"(,"exe_relpath":"bin/velto-asr-sidecar.exe"})";
  const auto ok = core::jr::read<RawRuntimeManifestPayload>(
      Json::parse(R"({"manifest_version":1,"components":[)" + comp + "]}"));
  // Stops the test here if the list is empty, since the next lines index element 0.
  ASSERT_EQ(ok.components.size(), 1u);
  EXPECT_TRUE(ok.components[0].mirror_urls.empty());
  EXPECT_FALSE(ok.components[0].artifact.size_bytes.has_value());
  EXPECT_FALSE(ok.published_at.has_value());

  // Absent and null differ by member: `components` may be missing but not null, while
  // `published_at` may be either. 4294967296 is 2^32, one past the largest u32.
  const ReadCase cases[] = {
      {R"({"manifest_version":1})", "<accepted>"},
      {R"({"manifest_version":1,"extra":true})",
       "unknown field `extra`, expected one of `manifest_version`, `published_at`, `components`"},
      {R"({"manifest_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"manifest_version":1,"components":null})", "invalid type: null, expected a sequence"},
      {R"({"manifest_version":1,"published_at":null})", "<accepted>"},
      {R"({"published_at":"2024"})", "missing field `manifest_version`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<RawRuntimeManifestPayload>(c.input), c.error) << c.input;
  // This component also lacks required members, yet the unknown `sig` is what gets reported.
  EXPECT_EQ(read_error<RawRuntimeManifestPayload>(R"({"manifest_version":1,"components":[{"id":"x","sig":1}]})"),
            std::string("unknown field `sig`, ") + kComponentKeys);

  // A struct may also come as an array in field order. Two elements are enough because the last
  // two fields are optional; one is too few and five too many. Key names are matched with their
  // case.
  const ReadCase artifacts[] = {
      {R"({"url":"u","sha256":"s","size_bytes":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"url":"u","sha256":"s","size_bytes":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"url":"u","sha256":"s","size_bytes":null,"format":null})", "<accepted>"},
      {R"({"url":"u","sha256":"s","Format":"zip"})",
       "unknown field `Format`, expected one of `url`, `sha256`, `size_bytes`, `format`"},
      {R"(["u","s"])", "<accepted>"},
      {R"(["u"])", "invalid length 1, expected struct RuntimeArtifact with 4 elements"},
      {R"(["u","s",1,"zip","x"])", "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : artifacts) EXPECT_EQ(read_error<RuntimeArtifact>(c.input), c.error) << c.input;

  EXPECT_EQ(read_error<RawRuntimeComponent>(R"({"id":"x","version":"1","platform":"p","artifact":["u","s"],"exe_relpath":"e","mirror_urls":["a",1]})"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_error<RawRuntimeComponent>(R"({"id":"x","version":"1","platform":"p","artifact":["u","s"],"exe_relpath":"e","mirror_urls":null})"),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(read_error<ManifestSignature>(R"({"key_id":"k","algorithm":"ed25519"})"), "missing field `signature`");
  EXPECT_EQ(read_error<ManifestSignature>(R"({"key_id":"k","algorithm":"ed25519","signature":"s","x":0})"),
            "unknown field `x`, expected one of `key_id`, `algorithm`, `signature`");
}

TEST(RuntimePayloads, Golden) {
  // Only the root folder is set: the default status is `missing`, and unset optionals are written
  // as null.
  LocalRuntimeInstalledInfo missing;
  missing.root_dir = "/d/local_runtime";
  EXPECT_EQ(
      to_compact(to_json(missing)),
      R"JSON({"status":"missing","version":null,"previousVersion":null,"executablePath":null,"rootDir":"/d/local_runtime","detail":null,"lastVerifyError":null,"lastInstallPhase":null})JSON");
  EXPECT_EQ(to_compact(to_json(LocalRuntimeInstallProgress{})),
            R"JSON({"phase":"idle","message":"","downloadedBytes":null,"totalBytes":null,"version":null,"error":null})JSON");
  AsrCudaSidecarStatus cuda;
  cuda.manifest_configured = true;
  cuda.installed_version = "2.1.0";
  // Positional: phase, message, downloaded bytes, total bytes, version, error. The Chinese message
  // must come out as plain UTF-8, not as escapes.
  cuda.install = {"downloading", "下载中", 1024, 4096, "2.1.0", {}};
  EXPECT_EQ(
      to_compact(to_json(cuda)),
      R"JSON({"platformSupported":false,"nvidiaDetected":false,"cudaInstalled":false,"manifestConfigured":true,"recommendDownload":false,"manifestIssue":null,"installedVersion":"2.1.0","install":{"phase":"downloading","message":"下载中","downloadedBytes":1024,"totalBytes":4096,"version":"2.1.0","error":null}})JSON");
  // An unset reason is dropped from this result, but the CUDA result below writes it as null.
  EXPECT_EQ(to_compact(to_json(LocalRuntimeDownloadResult{true, {}})), R"JSON({"started":true})JSON");
  EXPECT_EQ(to_compact(to_json(AsrCudaDownloadResult{false, "already_running"})),
            R"JSON({"started":false,"reason":"already_running"})JSON");
  EXPECT_EQ(to_compact(to_json(AsrCudaDownloadResult{true, {}})), R"JSON({"started":true,"reason":null})JSON");
  EXPECT_EQ(to_compact(to_json(LocalRuntimeActionResult{false, "local_runtime_busy"})),
            R"JSON({"ok":false,"reason":"local_runtime_busy"})JSON");
  EXPECT_EQ(to_compact(to_json(LocalRuntimeActionResult{true, {}})), R"JSON({"ok":true})JSON");
}

}  // namespace
}  // namespace velto::runtime
