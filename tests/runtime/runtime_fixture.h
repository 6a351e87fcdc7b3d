#pragma once
// Shared pieces of the runtime installation tests: manifests signed with the
// build tree's test key (canonical bytes made by python3, signatures by the
// openssl program), archives made by make_archive.py around the fake
// runtime, and digests from sha256sum.
#include "core/process.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <sys/utsname.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto::test::rt {

namespace fs = std::filesystem;

inline fs::path test_key_pem() { return fs::path(VELTO_TEST_RUNTIME_KEY_DIR) / "runtime-test-key.pem"; }
inline std::string fake_runtime_exe() { return std::string(VELTO_TEST_BIN_DIR) + "/fake_runtime"; }
inline std::string runtime_test_binary() { return std::string(VELTO_TEST_BIN_DIR) + "/velto-desktop-runtimetest"; }
inline std::string make_archive_script() { return std::string(VELTO_TEST_SOURCE_DIR) + "/tests/runtime/make_archive.py"; }

inline std::string platform_key() {
  utsname u{};
  ::uname(&u);
  return std::string("linux-") + u.machine;
}

// Runs a program to its end; throws when it fails.
inline std::string run(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.stdin_data = std::move(input);
  o.timeout = std::chrono::seconds(60);
  auto r = core::run_process(o);
  if (!r || r->exit_code != 0) {
    throw std::runtime_error("command failed: " + o.argv[0] + " " + (r ? r->err : r.error()));
  }
  return r->out;
}

// What python3 makes of the document: sorted keys, no blanks, UTF-8 kept.
inline std::string python_canonical(const std::string& json_text) {
  return run({"python3", "-c",
              "import json,sys; o=json.loads(sys.stdin.buffer.read().decode('utf-8')); "
              "sys.stdout.buffer.write(json.dumps(o, sort_keys=True, separators=(',',':'), "
              "ensure_ascii=False).encode('utf-8'))"},
             json_text);
}

// Base64 of the Ed25519 signature of `bytes` by the test key.
inline std::string sign(const std::string& bytes) {
  TempDir tmp;
  write_file(tmp / "msg", bytes);
  run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", test_key_pem().string(), "-in", (tmp / "msg").string(),
       "-out", (tmp / "sig").string()});
  std::string b64 = run({"base64", "-w0", (tmp / "sig").string()});
  return b64;
}

// The document with a "signature" member over its python-canonical bytes.
inline std::string signed_manifest(const nlohmann::json& payload,
                                   const std::string& key_id = "velto-runtime-release-v1") {
  nlohmann::json doc = payload;
  doc["signature"] = {{"key_id", key_id}, {"algorithm", "ed25519"}, {"signature", sign(python_canonical(payload.dump()))}};
  return doc.dump(2);
}

inline std::string sha256sum(const fs::path& file) { return run({"sha256sum", file.string()}).substr(0, 64); }

inline void make_archive(std::vector<std::string> args) {
  args.insert(args.begin(), {"python3", make_archive_script()});
  run(std::move(args));
}

// A component record for `platform_key()`.
inline nlohmann::json component(const std::string& id, const std::string& version, const std::string& url,
                                const std::string& sha256, std::optional<std::uint64_t> size,
                                const std::string& exe = "velto-asr-sidecar") {
  nlohmann::json c = {{"id", id},
                      {"version", version},
                      {"platform", platform_key()},
                      {"artifact", {{"url", url}, {"sha256", sha256}, {"format", "zip"}}},
                      {"exe_relpath", exe}};
  if (size) c["artifact"]["size_bytes"] = *size;
  return c;
}

}  // namespace velto::test::rt
