#pragma once
// Shared pieces of the updater tests: minisign keys made with Debian's
// minisign, portable installation trees and update packages, a loopback
// HTTPS update server under its real name (test CA), tree digests.
#include "core/process.h"
#include "fakes/loopback_http.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto::test {

namespace fs = std::filesystem;

inline constexpr const char* kUpdateHost = "updates.velto.test";
inline constexpr const char* kUpdateEndpoint = "https://updates.velto.test/velto/latest.json";
inline constexpr const char* kPackagePath = "/velto/velto-desktop-9.9.9-linux-x86_64.tar.gz";

inline std::string run_ok(std::vector<std::string> argv, std::optional<fs::path> cwd = std::nullopt) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.cwd = std::move(cwd);
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  if (!r || !r->success()) {
    throw std::runtime_error("command failed: " + o.argv[0] + ": " + (r ? r->err + r->out : r.error()));
  }
  return r->out;
}

inline std::string sha256_of(const fs::path& p) { return run_ok({"sha256sum", p.string()}).substr(0, 64); }

// Every entry below `root`: files by content hash, folders and links by kind.
inline std::map<std::string, std::string> tree_digest(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), root).string();
    const auto st = fs::symlink_status(it->path());
    if (fs::is_symlink(st)) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "dir";
    } else {
      out[rel] = sha256_of(it->path()) + " " + std::to_string(static_cast<int>(st.permissions()));
    }
  }
  return out;
}

// Names in `dir`, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct MinisignKey {
  fs::path pub;
  fs::path sec;
  std::string pub_base64;  // the updater's setting form
};

inline MinisignKey make_minisign_key(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  MinisignKey k{dir / (name + ".pub"), dir / (name + ".key"), {}};
  run_ok({"minisign", "-G", "-W", "-f", "-p", k.pub.string(), "-s", k.sec.string()});
  k.pub_base64 = run_ok({"base64", "-w0", k.pub.string()});
  return k;
}

// The .minisig text for `file`; legacy signs the file itself, not its hash.
inline std::string minisign_sign(const MinisignKey& key, const fs::path& file, bool legacy = false) {
  const fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s", key.sec.string(), "-m", file.string(), "-x", sig.string(),
                                "-t", "velto update test"};
  if (legacy) argv.push_back("-l");
  run_ok(argv);
  return read_file(sig);
}

inline std::string base64_of(const std::string& text) {
  core::ProcessOptions o;
  o.argv = {"base64", "-w0"};
  o.stdin_data = text;
  auto r = core::run_process(o);
  if (!r || !r->success()) throw std::runtime_error("base64 failed");
  return r->out;
}

// A portable installation: <dir>/bin/velto-desktop (a script printing `tag`),
// the portable marker and a shipped file.
inline void make_portable_tree(const fs::path& dir, const std::string& tag) {
  write_file(dir / "bin" / "velto-desktop", "#!/bin/sh\necho " + tag + "\n");
  fs::permissions(dir / "bin" / "velto-desktop", fs::perms(0755));
  write_file(dir / "lib" / "velto-desktop" / "portable-installation.txt", "portable\n");
  write_file(dir / "lib" / "velto-desktop" / "user-guide-zh.md", "# " + tag + "\n");
}

// A .tar.gz of `tree` under one top-level folder named `top`.
inline void make_package(const fs::path& tree, const std::string& top, const fs::path& out) {
  const fs::path stage = out.parent_path() / (".stage-" + top);
  fs::remove_all(stage);
  fs::create_directories(stage);
  run_ok({"cp", "-a", tree.string(), (stage / top).string()});
  run_ok({"tar", "-C", stage.string(), "-czf", out.string(), top});
  fs::remove_all(stage);
}

// Serves the release document and the package over HTTPS on loopback under
// kUpdateHost; counts package requests. Points the client hooks at itself.
class FakeUpdateServer {
 public:
  explicit FakeUpdateServer(const fs::path& ca_dir) {
    ca_ = testing::make_test_ca(ca_dir, {kUpdateHost});
    // Readable by an unprivileged child as well.
    fs::permissions(ca_dir, fs::perms(0755));
    fs::permissions(ca_.ca_pem, fs::perms(0644));
    server_ = std::make_unique<testing::LoopbackHttpServer>("127.0.0.1", ca_.server_pem.string(),
                                                            ca_.server_key.string());
    server_->on().Get("/velto/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      if (manifest_status_ != 200) {
        res.status = manifest_status_;
        return;
      }
      res.set_content(manifest_, "application/json");
    });
    server_->on().Get(kPackagePath, [this](const httplib::Request&, httplib::Response& res) {
      ++package_hits_;
      std::lock_guard lock(mu_);
      if (package_.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(package_, "application/gzip");
    });
    server_->start();
  }

  // Environment for a client (this process or a child) to reach the fake.
  std::vector<std::pair<std::string, std::string>> client_env(std::optional<int> port = std::nullopt) const {
    return {{"VELTO_TEST_EXTRA_CA_FILE", ca_.ca_pem.string()},
            {"VELTO_TEST_CONNECT_TO",
             std::string(kUpdateHost) + ":443:127.0.0.1:" + std::to_string(port.value_or(server_->port()))}};
  }

  // Offers `version` whose package is `package` with the minisign text `sig`.
  void offer(const std::string& version, const std::string& package, const std::string& sig,
             const std::string& notes = "修复了若干问题") {
    std::lock_guard lock(mu_);
    package_ = package;
    manifest_ = std::string(R"({"version":")") + version + R"(","notes":")" + notes +
                R"(","pub_date":"2026-02-01T08:00:00Z","platforms":{"linux-x86_64":{"url":"https://)" + kUpdateHost +
                kPackagePath + R"(","signature":")" + base64_of(sig) + R"("}}})";
    manifest_status_ = 200;
  }
  void set_manifest_status(int status) {
    std::lock_guard lock(mu_);
    manifest_status_ = status;
  }
  void drop_package() {
    std::lock_guard lock(mu_);
    package_.clear();
  }
  int package_hits() const { return package_hits_; }

 private:
  testing::TestCa ca_;
  std::unique_ptr<testing::LoopbackHttpServer> server_;
  std::mutex mu_;
  std::string manifest_ = "{}";
  int manifest_status_ = 200;
  std::string package_;
  std::atomic<int> package_hits_{0};
};

}  // namespace velto::test
