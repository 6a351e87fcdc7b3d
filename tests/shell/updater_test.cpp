// The self-updater against a loopback HTTPS update server: packages signed
// with Debian's minisign, installed over portable trees in temporary folders.
#include "shell/minisign.h"
#include "shell/update_install.h"
#include "shell/update_manifest.h"
#include "shell/updater.h"
#include "support/unprivileged.h"
#include "update_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velto::shell {
namespace {

namespace fs = std::filesystem;
using test::FakeUpdateServer;
using test::MinisignKey;

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_dir_ = new test::TempDir();
    trusted_ = new MinisignKey(test::make_minisign_key(keys_dir_->path(), "trusted"));
    other_ = new MinisignKey(test::make_minisign_key(keys_dir_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete other_;
    delete keys_dir_;
  }

  UpdaterTest() : server(dir / "ca") {
    fs::permissions(dir.path(), fs::perms(0755));
    for (const auto& [k, v] : server.client_env()) ::setenv(k.c_str(), v.c_str(), 1);
    test::make_portable_tree(root, "old");
    test::make_portable_tree(dir / "new-tree", "new");
    test::write_file(dir / "new-tree" / "lib" / "velto-desktop" / "added.txt", "only in 9.9.9\n");
    test::make_package(dir / "new-tree", "velto-desktop-9.9.9-linux-x86_64", package);
  }
  ~UpdaterTest() override {
    ::unsetenv("VELTO_TEST_EXTRA_CA_FILE");
    ::unsetenv("VELTO_TEST_CONNECT_TO");
  }

  UpdaterSettings settings(const fs::path& exe) const {
    UpdaterSettings s;
    s.endpoint = test::kUpdateEndpoint;
    s.pubkey_base64 = trusted_->pub_base64;
    s.current_version = "1.0.0";
    s.target = "linux-x86_64";
    s.executable = exe;
    return s;
  }

  // Check then download and install; the error text of the failing step.
  std::string update_error(Updater& u) {
    auto offer = u.check(std::chrono::seconds(30));
    if (!offer) return offer.error();
    if (!*offer) return "no offer";
    auto r = u.download_and_install((*offer)->rid, nullptr);
    return r ? "" : r.error();
  }

  static inline test::TempDir* keys_dir_ = nullptr;
  static inline MinisignKey* trusted_ = nullptr;
  static inline MinisignKey* other_ = nullptr;

  test::TempDir dir;
  fs::path root = dir / "Velto";
  fs::path package = dir / "package.tar.gz";
  FakeUpdateServer server;
};

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersion) {
  Updater u(settings(root / "bin" / "velto-desktop"));
  server.offer("9.9.9", test::read_file(package), test::minisign_sign(*trusted_, package), "新版本说明");
  auto offer = u.check(std::chrono::seconds(30));
  ASSERT_TRUE(offer.has_value()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "9.9.9");
  EXPECT_EQ((*offer)->current_version, "1.0.0");
  EXPECT_EQ((*offer)->body, "新版本说明");
  EXPECT_EQ((*offer)->date, "2026-02-01T08:00:00Z");
  for (const char* same_or_older : {"1.0.0", "0.9.9", "1.0.0-rc.1"}) {
    server.offer(same_or_older, "", "x");
    auto none = u.check(std::chrono::seconds(30));
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value()) << same_or_older;
  }
  EXPECT_EQ(server.package_hits(), 0);
}

TEST_F(UpdaterTest, DownloadVerifiesInstallsAndLeavesThePreviousTreeUntilTheRestart) {
  Updater u(settings(root / "bin" / "velto-desktop"));
  server.offer("9.9.9", test::read_file(package), test::minisign_sign(*trusted_, package));
  auto offer = u.check(std::chrono::seconds(30));
  ASSERT_TRUE(offer && *offer);
  std::vector<DownloadEvent> events;
  auto r = u.download_and_install((*offer)->rid, [&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(r.has_value()) << r.error();

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::kStarted);
  EXPECT_EQ(events.front().content_length, fs::file_size(package));
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::kFinished);
  std::uint64_t received = 0;
  for (const auto& e : events) received += e.chunk_length;
  EXPECT_EQ(received, fs::file_size(package));

  EXPECT_EQ(test::sha256_of(root / "bin" / "velto-desktop"), test::sha256_of(dir / "new-tree" / "bin" / "velto-desktop"));
  EXPECT_TRUE(fs::exists(root / "lib" / "velto-desktop" / "added.txt"));
  EXPECT_EQ(restart_executable(), root / "bin" / "velto-desktop");
  // A second update before the restart would strand the kept tree.
  auto again = u.check(std::chrono::seconds(30));
  ASSERT_TRUE(again && *again);
  const auto hits = server.package_hits();
  EXPECT_EQ(u.download_and_install((*again)->rid, nullptr).error(), "更新已安装，请重启应用以完成更新。");
  EXPECT_EQ(server.package_hits(), hits);
  // The previous tree waits beside the new one, named by the marker.
  const auto siblings = test::names_in(dir.path());
  const auto previous = std::count_if(siblings.begin(), siblings.end(),
                                      [](const std::string& n) { return n.starts_with(".Velto."); });
  EXPECT_EQ(previous, 1);
  EXPECT_TRUE(fs::exists(root / kPreviousTreeMarker));
  EXPECT_TRUE(remove_previous_installation(root));
  EXPECT_FALSE(fs::exists(root / kPreviousTreeMarker));
  for (const auto& n : test::names_in(dir.path())) EXPECT_FALSE(n.starts_with(".Velto.")) << n;
  EXPECT_FALSE(remove_previous_installation(root));
}

TEST_F(UpdaterTest, FailuresNameTheirCauseAndLeaveTheInstallationAsItWas) {
  const std::string good = test::read_file(package);
  const std::string sig = test::minisign_sign(*trusted_, package);
  std::string tampered = good;
  tampered[tampered.size() / 2] ^= 0x01;
  const fs::path other_signed = dir / "other.tar.gz";
  fs::copy_file(package, other_signed);
  const std::string other_sig = test::minisign_sign(*other_, other_signed);
  std::string forged_comment = sig;
  forged_comment.replace(forged_comment.find("velto update test"), 5, "VELTO");

  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* word;
    bool dead_server = false;
  };
  const Case cases[] = {
      {"tampered package", [&] { server.offer("9.9.9", tampered, sig); }, "signature"},
      {"signature of another key", [&] { server.offer("9.9.9", good, other_sig); }, "signature"},
      {"trusted comment changed", [&] { server.offer("9.9.9", good, forged_comment); }, "signature"},
      {"package missing", [&] {
         server.offer("9.9.9", good, sig);
         server.drop_package();
       }, "404"},
      {"release document missing", [&] { server.set_manifest_status(404); }, "not found"},
      {"dead server", [&] {}, "connection", true},
  };
  const auto before = test::tree_digest(root);
  const auto names_before = test::names_in(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    if (c.dead_server) {
      for (const auto& [k, v] : server.client_env(testing::dead_loopback_port())) ::setenv(k.c_str(), v.c_str(), 1);
    }
    Updater u(settings(root / "bin" / "velto-desktop"));
    const std::string error = update_error(u);
    EXPECT_NE(error.find(c.word), std::string::npos) << error;
    EXPECT_EQ(test::tree_digest(root), before);
    EXPECT_EQ(test::names_in(dir.path()), names_before);  // no download or staging folder left
  }
}

TEST_F(UpdaterTest, InstallationsThatCannotUpdateThemselvesDownloadNothing) {
  server.offer("9.9.9", test::read_file(package), test::minisign_sign(*trusted_, package));
  // A tree without the portable marker, as the .deb installs under /usr.
  const fs::path system = dir / "usr";
  test::make_portable_tree(system, "deb");
  fs::remove(system / kPortableMarker);
  {
    Updater u(settings(system / "bin" / "velto-desktop"));
    EXPECT_NE(update_error(u).find("软件包管理器"), std::string::npos);
  }
  // A portable tree the user cannot write (root's, seen by "nobody").
  const auto before = test::tree_digest(root);
  const auto seen = test::run_unprivileged([&] {
    Updater u(settings(root / "bin" / "velto-desktop"));
    return update_error(u);
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_NE(seen->find("软件包管理器"), std::string::npos) << *seen;
  EXPECT_EQ(test::tree_digest(root), before);
  EXPECT_EQ(server.package_hits(), 0);
}

// Packages that must never reach the installation, made with Python's tarfile.
TEST_F(UpdaterTest, UnsafeOrIncompletePackagesAreRefusedWithoutATrace) {
  const fs::path maker = dir / "make_tar.py";
  test::write_file(maker, R"(import io, sys, tarfile
kind, out = sys.argv[1], sys.argv[2]
def add(t, name, data=b"#!/bin/sh\n", mode=0o755, type=tarfile.REGTYPE, link=""):
    ti = tarfile.TarInfo(name); ti.mode = mode; ti.type = type; ti.linkname = link
    ti.size = len(data) if type == tarfile.REGTYPE else 0
    t.addfile(ti, io.BytesIO(data) if type == tarfile.REGTYPE else None)
with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as t:
    if kind != "no-program": add(t, "v/bin/velto-desktop")
    if kind != "no-marker": add(t, "v/lib/velto-desktop/portable-installation.txt", b"p", 0o644)
    if kind == "dot-dot": add(t, "v/../../escaped.txt", b"x", 0o644)
    if kind == "absolute": add(t, sys.argv[3], b"x", 0o644)
    if kind == "symlink": add(t, "v/lib/etc", type=tarfile.SYMTYPE, link="/etc")
    if kind == "hardlink": add(t, "v/lib/again", type=tarfile.LNKTYPE, link="v/bin/velto-desktop")
    if kind == "fifo": add(t, "v/lib/pipe", type=tarfile.FIFOTYPE)
    if kind == "large": add(t, "v/lib/large.bin", b"0" * 4096, 0o644)
    if kind == "repeated": add(t, "v/bin/velto-desktop")
)");
  const fs::path absolute = dir / "absolute-escape.txt";
  const char* kinds[] = {"dot-dot", "absolute", "symlink", "hardlink", "fifo", "large", "repeated", "no-program",
                         "no-marker", "not-gzip"};
  const auto before = test::tree_digest(root);
  const auto names_before = test::names_in(dir.path());
  ExtractLimits limits;
  limits.max_entry_bytes = 1024;
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const fs::path archive = dir / "bad.tar.gz";
    if (std::string(kind) == "not-gzip") {
      test::write_file(archive, "plain text, not an archive");
    } else {
      test::run_ok({"python3", maker.string(), kind, archive.string(), absolute.string()});
    }
    auto staged = stage_update(archive, root, limits);
    fs::remove(archive);
    ASSERT_FALSE(staged.has_value());
    // Shown to the user as it is: none of the words the page maps to
    // signature, network or not-found texts.
    std::string lower = staged.error();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    for (const char* word : {"sign", "network", "fetch", "timeout", "connection", "404", "not found"}) {
      EXPECT_EQ(lower.find(word), std::string::npos) << staged.error();
    }
    EXPECT_EQ(test::tree_digest(root), before);
    EXPECT_EQ(test::names_in(dir.path()), names_before);
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(absolute));
  }
}

TEST(Minisign, VerifiesBothSignatureFormsOfDebiansMinisign) {
  test::TempDir dir;
  const auto key = test::make_minisign_key(dir.path(), "k");
  const auto parsed_key = parse_minisign_public_key(test::read_file(key.pub));
  ASSERT_TRUE(parsed_key.has_value()) << parsed_key.error();
  EXPECT_EQ(parse_minisign_public_key_base64(key.pub_base64)->key, parsed_key->key);
  test::write_file(dir / "data.bin", std::string(3 << 20, 'v') + "tail");
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    const std::string text = test::minisign_sign(key, dir / "data.bin", legacy);
    for (const std::string& form : {text, test::base64_of(text)}) {
      auto sig = parse_minisign_signature(form);
      ASSERT_TRUE(sig.has_value()) << sig.error();
      EXPECT_EQ(sig->prehashed, !legacy);
      EXPECT_EQ(sig->trusted_comment, "velto update test");
      EXPECT_TRUE(verify_minisign_file(*parsed_key, *sig, dir / "data.bin").has_value());
    }
  }
  for (const char* bad : {"", "untrusted comment: x\nAAAA\n", "not base64 !!"}) {
    const auto r = parse_minisign_signature(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("signature"), std::string::npos) << r.error();
  }
  EXPECT_FALSE(parse_minisign_public_key_base64(std::string(152, 'A')).has_value());
}

TEST(UpdateManifest, VersionsOrderAndDocumentsAreChecked) {
  struct Order {
    const char* a;
    const char* b;
    std::optional<int> want;
  };
  const Order orders[] = {
      {"9.9.9", "1.0.0", 1},       {"1.0.0", "v1.0.0", 0},      {"1.0.10", "1.0.9", 1},
      {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0-rc.2", "1.0.0-rc.10", -1}, {"1.0.0-alpha", "1.0.0-1", 1},
      {"1.0.0+build.7", "1.0.0", 0}, {"1.0", "1.0.0", std::nullopt}, {"x.y.z", "1.0.0", std::nullopt},
  };
  for (const auto& o : orders) EXPECT_EQ(compare_versions(o.a, o.b), o.want) << o.a << " vs " << o.b;

  const auto ok = parse_update_manifest(
      R"({"version":"2.0.0","notes":null,"platforms":{"linux-x86_64":{"url":"https://h/p.tar.gz","signature":"c2ln"}}})",
      "linux-x86_64");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->url, "https://h/p.tar.gz");
  EXPECT_FALSE(ok->notes.has_value());
  const char* bad[] = {
      "[]",
      R"({"version":"2","platforms":{}})",
      R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://h/p","signature":"s"}}})",
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"http://h/p","signature":"s"}}})",
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
  };
  for (const char* doc : bad) EXPECT_FALSE(parse_update_manifest(doc, "linux-x86_64").has_value()) << doc;
  // An unsigned manifest nested 50,000 deep is refused, not walked.
  const std::string deep = R"({"version":"2.0.0","x":)" + std::string(50000, '[') + std::string(50000, ']') + "}";
  EXPECT_EQ(parse_update_manifest(deep, "linux-x86_64").error(), "更新清单格式无效（不是 JSON 对象）");
}

}  // namespace
}  // namespace velto::shell
