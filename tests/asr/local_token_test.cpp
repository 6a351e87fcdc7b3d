/*
 * Checks which URLs count as the companion on loopback port 8741, and how the local token is
 * chosen and attached to a request. The token test is one ordered sequence over two pieces of
 * shared state, the slot and VELTO_LOCAL_TOKEN, so each step relies on what the previous one left.
 * Both are cleared at the start and again before the last check, so no value outlives the test.
 */
#include "asr/local_token.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::asr {
namespace {

TEST(LoopbackSidecarUrl, OnlyTheCompanionOnExplicit8741) {
  // A URL without a scheme or without an explicit port is refused, even when its host is loopback.
  struct Case {
    const char* url;
    bool companion;
  } cases[] = {
      {"http://127.0.0.1:8741", true},
      {"http://127.0.0.1:8741/v1/transcribe?job_id=x", true},
      {"  http://127.0.0.1:8741/  ", true},
      {"http://LOCALHOST:8741", true},
      {"https://localhost:8741", true},
      {"http://[::1]:8741/health", true},
      {"http://user@127.0.0.1:8741", true},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1:8742", false},
      {"http://127.0.0.2:8741", false},
      {"http://192.168.1.5:8741", false},
      {"127.0.0.1:8741", false},
      {"http://[::2]:8741", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_sidecar_url(c.url), c.companion) << c.url;
}

TEST(LocalToken, SlotThenEnvironmentAndOnlyToTheCompanion) {
  ::unsetenv("VELTO_LOCAL_TOKEN");
  local_token_slot_set(std::nullopt);
  EXPECT_EQ(current_local_token(), std::nullopt);

  ::setenv("VELTO_LOCAL_TOKEN", "  env-token \t", 1);
  // The environment value is trimmed, unlike the slot value further down.
  EXPECT_EQ(current_local_token(), "env-token");

  local_token_slot_set("   ");  // blanks never stored: the slot stays empty
  EXPECT_EQ(current_local_token(), "env-token");
  local_token_slot_set(" velto-slot ");
  EXPECT_EQ(current_local_token(), " velto-slot ");  // stored as given

  net::http::Request to_companion;
  to_companion.url = "http://127.0.0.1:8741/v1/transcribe";
  with_local_token_header(to_companion);
  ASSERT_EQ(to_companion.headers.size(), 1u);
  EXPECT_EQ(to_companion.headers[0].name, "x-velto-local-token");
  EXPECT_EQ(to_companion.headers[0].value, " velto-slot ");

  // The port matches here, so the host alone must keep the token back.
  net::http::Request elsewhere;
  elsewhere.url = "https://stt.example.com:8741/v1/transcribe";
  with_local_token_header(elsewhere);
  EXPECT_TRUE(elsewhere.headers.empty());

  local_token_slot_set(std::nullopt);
  ::unsetenv("VELTO_LOCAL_TOKEN");
  net::http::Request without;
  without.url = "http://127.0.0.1:8741/v1/transcribe";
  with_local_token_header(without);
  EXPECT_TRUE(without.headers.empty());
}

}  // namespace
}  // namespace velto::asr
