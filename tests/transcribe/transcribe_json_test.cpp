/*
 * Pins the JSON contract of the transcription payloads: which fields a bridge request must have
 * when read, and the exact compact text, member order included, that results produce when written.
 */
#include "support/read_error.h"
#include "speech/online_bridge.h"
#include "transcribe/run_payloads.h"

#include <gtest/gtest.h>

namespace velto::transcribe {
namespace {

using test::read_error;

TEST(OnlineTranscribeBridgeJson, ReadRules) {
  EXPECT_EQ(read_error<speech::OnlineTranscribeBridge>(R"({"authorization":"Bearer x"})"), "missing field `transcribeUrl`");
  EXPECT_EQ(read_error<speech::OnlineTranscribeBridge>(R"({"transcribeUrl":"u","timeoutSec":1.5})"),
            "invalid type: floating point `1.5`, expected u64");
  // An explicit null and an absent member both read as an empty optional, and unknown members are
  // skipped.
  const auto b = core::jr::read<speech::OnlineTranscribeBridge>(
      Json::parse(R"({"transcribeUrl":"u","timeoutSec":null,"nativeAdapter":"xunfei","unknown":{}})"));
  EXPECT_EQ(b.transcribe_url, "u");
  EXPECT_FALSE(b.timeout_sec.has_value());
  EXPECT_EQ(b.native_adapter, "xunfei");
  EXPECT_FALSE(b.accent.has_value());
}

TEST(TranscribePayloads, Golden) {
  // Engine and warnings are written even when empty, whereas an unset timeline is left out
  // entirely.
  RunTranscribeOutcome o;
  o.detail = OJson{{"id", "f1"}, {"segments", OJson::array()}};
  EXPECT_EQ(to_compact(to_json(o)), R"JSON({"detail":{"id":"f1","segments":[]},"engine":"","warnings":[]})JSON");
  RunTranscribeOutcome t;
  t.detail = OJson{{"id", "f1"}};
  t.engine = "funasr";
  t.warnings = {"热词过长"};
  // Once set, the timeline is appended last, under a snake_case key unlike the camelCase jobId
  // below.
  t.transcribe_timeline = OJson{{"schemaVersion", 1}};
  EXPECT_EQ(
      to_compact(to_json(t)),
      R"JSON({"detail":{"id":"f1"},"engine":"funasr","warnings":["热词过长"],"transcribe_timeline":{"schemaVersion":1}})JSON");
  EXPECT_EQ(to_compact(to_json(TranscribeAsyncStartResult{"j-1"})), R"JSON({"jobId":"j-1"})JSON");
}

}  // namespace
}  // namespace velto::transcribe
