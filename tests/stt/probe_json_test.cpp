/*
 * Pins the exact error texts the request readers give for bad JSON, and the exact JSON a health
 * check result is written as. The first test feeds table rows through read_error, where
 * "<accepted>" is the expected text for input that reads without error, then reads two good
 * requests directly. The second compares whole output strings, so key order and dropped keys count
 * as much as values.
 */
#include "stt/probe_payloads.h"
#include "support/read_error.h"

#include <gtest/gtest.h>

namespace velto::stt {
namespace {

using test::read_error;
using test::ReadCase;

TEST(SttProbeRequests, ReadRules) {
  // A number must be an integer in its JSON spelling: 8e3 is refused although its value is whole,
  // and the message shows it as 8000.0.
  const ReadCase xunfei[] = {
      {R"({"appId":"a","apiKey":"k","apiSecret":"s","timeoutMs":8000})", "<accepted>"},
      {R"({"appId":"a","apiKey":"k","apiSecret":"s","timeoutMs":8000.5})",
       "invalid type: floating point `8000.5`, expected u64"},
      {R"({"appId":"a","apiKey":"k","apiSecret":"s","timeoutMs":8e3})",
       "invalid type: floating point `8000.0`, expected u64"},
      {R"({"appId":"a","apiKey":"k","apiSecret":"s","timeoutMs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"appId":"a","apiKey":"k","apiSecret":"s"})", "missing field `timeoutMs`"},
      {R"({"appId":"a","apiKey":"k","timeoutMs":1})", "missing field `apiSecret`"},
  };
  for (const auto& c : xunfei) EXPECT_EQ(read_error<SttXunfeiCredentialProbeRequest>(c.input), c.error) << c.input;

  // Leaving "headers" out gives an empty map, as r shows below, but an explicit null is an error.
  const ReadCase online[] = {
      {R"({"url":"u","timeoutMs":1,"headers":null})", "invalid type: null, expected a map"},
      {R"({"url":"u","timeoutMs":1,"headers":[]})", "invalid type: sequence, expected a map"},
      {R"({"url":"u","timeoutMs":1,"headers":{"X":true}})", "invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : online) EXPECT_EQ(read_error<SttOnlineProbeRequest>(c.input), c.error) << c.input;
  const auto r = core::jr::read<SttOnlineProbeRequest>(Json::parse(R"({"url":"u","timeoutMs":3000})"));
  EXPECT_TRUE(r.headers.empty());
  EXPECT_EQ(r.timeout_ms, 3000u);
  const auto h = core::jr::read<SttOnlineProbeRequest>(Json::parse(R"({"url":"u","timeoutMs":1,"headers":{"A":"1"}})"));
  EXPECT_EQ(h.headers.at("A"), "1");
}

TEST(SttProbePayloads, OmittedKeysAndOrder) {
  // The four fields given as {} lose their keys altogether and are not written as null.
  EXPECT_EQ(to_compact(to_json(ExternalSttOnlineHealthCheckResult{"unreachable", false, {}, {}, {}, {}})),
            R"JSON({"state":"unreachable","available":false})JSON");
  EXPECT_EQ(to_compact(to_json(ExternalSttOnlineHealthCheckResult{"ok", true, "https://x/y", 200, 35, "连接正常"})),
            R"JSON({"state":"ok","available":true,"endpoint":"https://x/y","status":200,"latencyMs":35,"message":"连接正常"})JSON");
}

}  // namespace
}  // namespace velto::stt
