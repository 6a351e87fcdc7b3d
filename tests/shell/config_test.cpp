/*
 * Pins down the values built into the application: its identity, main window, updater settings and
 * content security policies. The policies are compared as rendered text, so a changed source or
 * order fails here. The helpers that check the updater key and extract an origin are tested with
 * good and bad input.
 */
#include "shell/app_config.h"

#include <gtest/gtest.h>

namespace velto::shell {
namespace {

TEST(AppConfig, IdentityAndMainWindow) {
  const AppConfig c = build_app_config();
  EXPECT_EQ(c.package.product_name, "Velto");
  EXPECT_EQ(c.package.version, "1.0.0");
  EXPECT_EQ(c.package.identifier, "studio.tarnowelde.velto");
  EXPECT_EQ(c.package.build_package_name, "velto-desktop");
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.url, "index.html");
  EXPECT_EQ(c.main_window.title, "Velto");
  EXPECT_EQ(c.main_window.width, 1280);
  EXPECT_EQ(c.main_window.height, 800);
  EXPECT_EQ(c.asset_scope, std::vector<std::string>{"$APPDATA/studio.tarnowelde.velto/**/*"});
  // An ASSERT, since the next lines index the first element.
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
}

TEST(AppConfig, ReleasePolicyWithNonce) {
  const AppConfig c = build_app_config();
  // The update server's origin is derived from the endpoint, so the expected policy follows the
  // endpoint when it changes.
  const std::string update = url_origin(c.updater.endpoints[0]);
  const std::string csp = render_csp(c.release_csp, "abc123");
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'nonce-abc123'; font-src 'self' data:; "
            "img-src 'self' asset: http://asset.localhost https://asset.localhost blob: data:; "
            "media-src 'self' asset: http://asset.localhost https://asset.localhost blob:; "
            "connect-src 'self' asset: http://asset.localhost https://asset.localhost http://127.0.0.1:8741 ipc: "
            "http://ipc.localhost https://github.com https://objects.githubusercontent.com " +
                update);
  // Without a nonce argument the source is left out altogether, not rendered empty.
  EXPECT_EQ(render_csp(c.release_csp).find("nonce"), std::string::npos);
  EXPECT_EQ(c.release_csp.size(), 7u);
}

TEST(AppConfig, DevelopmentPolicyDiffers) {
  const AppConfig c = build_app_config();
  // One directive more than the release policy's seven: style-src-attr, which comes last.
  ASSERT_EQ(c.dev_csp.size(), 8u);
  const std::string dev = render_csp(c.dev_csp);
  EXPECT_NE(dev.find("script-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(dev.find("http://127.0.0.1:8741 http://localhost:1421 ws://localhost:1421 ipc:"), std::string::npos);
  EXPECT_TRUE(dev.ends_with("; style-src-attr 'unsafe-inline'"));
}

TEST(AppConfig, UpdaterKeyAndOrigins) {
  EXPECT_NO_THROW(check_updater_pubkey(build_app_config().updater.pubkey));
  // Too short; the length is checked as well as the content.
  EXPECT_THROW(check_updater_pubkey("abc"), std::logic_error);
  // Right length, but not a minisign key file.
  EXPECT_THROW(check_updater_pubkey(std::string(152, 'A')), std::logic_error);

  EXPECT_EQ(url_origin("https://updates.example.org/velto/latest.json"), "https://updates.example.org");
  // A port belongs to the origin and is kept. Without a scheme or a host the result is empty.
  EXPECT_EQ(url_origin("https://h:8443"), "https://h:8443");
  EXPECT_EQ(url_origin("no-scheme/path"), "");
  EXPECT_EQ(url_origin("https:///x"), "");
}

}  // namespace
}  // namespace velto::shell
