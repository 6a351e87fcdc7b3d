// The companion's replies read into typed records: the same segments as the
// tree reader, the members the runs use, and bounded memory and time for
// replies that are huge or stop mid-way.
#include "fakes/loopback_http.h"
#include "support/audio.h"
#include "support/memory_limit.h"
#include "support/temp_dir.h"
#include "transcribe/companion_reply.h"
#include "speech/failure_codes.h"
#include "transcribe/local_reply.h"

#include <gtest/gtest.h>

namespace velto::transcribe {
namespace {

// Wraps a bare segment list in a reply object, so one literal can feed both readers.
std::string segments_of(const std::string& items) { return R"({"engine":"funasr","segments":)" + items + "}"; }

// Gives the same lists to the tree reader and the reply reader and demands equal segments or an
// equal error. The lists cover wrong value types, nested values to be passed over, repeated keys,
// items that are not objects and an empty list.
TEST(CompanionReply, SegmentsAreReadAsTheTreeReaderReadsThem) {
  const std::string items[] = {
      R"([{"start_sec": 1, "end_sec": 2, "text": " a ", "confidence": 0.5, "low_confidence": true, "detail": "d", "kind": "music"},
          {"start_sec": 0.5, "end_sec": 0.1, "text": 7, "confidence": "high", "low_confidence": "yes", "detail": "", "kind": ""},
          {"start_sec": 0, "end_sec": 9, "detail": "funasr_whole_track_fallback", "kind": "", "words": [{"w": [1, {"x": 2}]}]},
          {"start_sec": 3, "start_sec": 4, "end_sec": {"nested": 1}, "end_sec": 9, "text": ["no"], "kind": "speech"}])",
      R"([{"start_sec":0,"end_sec":1},{"start_sec":"1","end_sec":2}])",
      R"([{"start_sec":0,"end_sec":1},{"start_sec":0,"end_sec":1},{"start_sec":1}])",
      R"([7])",
      R"([[{"start_sec":0,"end_sec":1}]])",
      R"([{"start_sec":0,"end_sec":[1]}])",
      R"([])",
  };
  for (const auto& list : items) {
    const auto tree = parse_local_asr_segments(Json::parse(list));
    const auto read = read_companion_reply(segments_of(list));
    ASSERT_TRUE(read) << read.error();
    // A bad segment does not fail the whole read: the reply is still returned with its list
    // present, and the fault sits in segments_error.
    ASSERT_TRUE(read->segments) << list;
    if (!tree) {
      EXPECT_EQ(read->segments_error, tree.error()) << list;
      continue;
    }
    ASSERT_FALSE(read->segments_error) << *read->segments_error;
    ASSERT_EQ(read->segments->size(), tree->size()) << list;
    for (std::size_t i = 0; i < tree->size(); ++i) {
      auto a = (*read->segments)[i];
      auto b = (*tree)[i];
      // Uids are generated anew by each parse, so they are blanked before the records are
      // compared.
      a.uid = b.uid = "";
      EXPECT_EQ(a, b) << list << " #" << i;
    }
  }
}

// The head keeps small members such as warnings and the phase, drops unknown ones such as words
// and debug, and leaves segments out because they have a field of their own. Of the repeated
// engine member, the last value wins.
TEST(CompanionReply, TheHeadKeepsTheMembersRunsReadAndPassesOverTheRest) {
  const auto r = read_companion_reply(
      R"({"engine":"funasr","warnings":["w1",2],"segmentation_mode":"vad","error":{"code":"x","message":"m"},)"
      R"("phase":"done","window_index":1,"window_count":3,"job_id":"j","message":"hi",)"
      R"("words":[1,2,3],"debug":{"deep":[[[]]]},"segments":[{"start_sec":0,"end_sec":1}],"engine":"last"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->head, Json::parse(R"({"engine":"last","warnings":["w1",2],"segmentation_mode":"vad",)"
                                 R"("error":{"code":"x","message":"m"},"phase":"done","window_index":1,)"
                                 R"("window_count":3,"job_id":"j","message":"hi"})"));
  EXPECT_EQ(r->segments->size(), 1u);

  // Not an object, or no segments array: nothing to read.
  EXPECT_TRUE(read_companion_reply("[1,2]")->head.is_null());
  EXPECT_FALSE(read_companion_reply(R"({"segments":{"a":1}})")->segments);
  // The last value wins for segments too: the null after the empty array leaves no list.
  EXPECT_FALSE(read_companion_reply(R"({"segments":[],"segments":null})")->segments);
}

TEST(CompanionReply, RefusalsNameTheFault) {
  // In turn: an empty body, an object cut off, an array cut off by the wrong bracket, a byte that
  // is not valid UTF-8, and extra text after a complete object.
  for (const std::string body : {"", "{", R"({"segments":[}])", "{\"a\":\"\xff\"}", "{} x"}) {
    EXPECT_EQ(read_companion_reply(body).error(), speech::reply_decode_error_text(body)) << body;
  }
  std::string many = R"({"segments":[)";
  // Counting up to and including the limit gives one item too many, 200001 against 200000. The
  // last comma is then turned into the closing bracket.
  for (std::size_t i = 0; i <= kMaxReplySegments; ++i) many += R"({"start_sec":0,"end_sec":1},)";
  many.back() = ']';
  many += "}";
  EXPECT_EQ(read_companion_reply(many).error(), "error decoding response body: more than 200000 segments");
  std::string warnings = R"({"warnings":[)";
  // Again one over the limit, here 100001 strings inside a single kept member.
  for (std::size_t i = 0; i <= kMaxReplyMemberValues; ++i) warnings += "\"w\",";
  warnings.back() = ']';
  warnings += "}";
  EXPECT_EQ(read_companion_reply(warnings).error(),
            "error decoding response body: member `warnings` holds more than 100000 values");
}

// Replies that cost gigabytes as trees: read under a 1 GiB address-space cap.
TEST(CompanionReply, HugeRepliesStayWithinMemory) {
  // About 30 million numbers in a member that the head does not keep. They must be passed over
  // without being stored, and the member limit does not apply to them, so the read succeeds with
  // no segments.
  std::string zeros = R"({"segments":[],"scores":[)";
  zeros.reserve(61u << 20);
  while (zeros.size() < (60u << 20)) zeros += "0,";
  zeros += "0]}";
  std::string million = R"({"segments":[)";
  million.reserve(40u << 20);
  // Five times the allowed number of segments. The read must end with the limit's message while
  // staying under the memory cap.
  for (int i = 0; i < 1'000'000; ++i) million += R"({"start_sec":0,"end_sec":1,"text":"t"},)";
  million.back() = ']';
  million += "}";
  // The lambda returns the read's result as text, either the segment count or the error, so both
  // outcomes can be compared after the capped run.
  const auto outcome = [](const std::string& body) {
    return test::run_with_memory_limit(1ull << 30, [&body] {
      auto r = read_companion_reply(body);
      return r ? "segments " + std::to_string(r->segments->size()) : r.error();
    });
  };
  EXPECT_EQ(outcome(zeros), "segments 0");
  EXPECT_EQ(outcome(million), "error decoding response body: more than 200000 segments");
}

// A reply whose body stops half-way ends after the idle limit with the
// companion-crashed text, not when the run's time limit runs out.
TEST(CompanionReply, ABodyThatStallsEndsAfterTheIdleLimit) {
  test::TempDir dir;
  const auto audio = dir / "a.wav";
  test::make_tone(audio, 0.2);
  testing::LoopbackHttpServer server;
  server.on().Post("/v1/transcribe", [&server](const httplib::Request&, httplib::Response& res) {
    // A length of 1000 is announced but only the first few bytes are sent, so the client keeps
    // waiting for the rest.
    res.set_content_provider(1000, "application/json", [&server](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset == 0) {
        const std::string half = R"({"segments":[)";
        sink.write(half.data(), half.size());
        return true;
      }
      // Holds the connection open without sending. Returning at once would end the body and test a
      // broken connection, not a stalled one.
      server.wait_released();
      return false;
    });
  });
  server.start();
  speech::MultipartTranscribeArgs a;
  a.url = server.url("/v1/transcribe");
  a.audio_path = audio;
  // The run limit is far above the idle limit of 1.5 seconds, so the error text shows which of the
  // two ended the request.
  a.time_limit = std::chrono::seconds(60);
  a.data_root = dir.path();
  a.reply_idle_limit = std::chrono::milliseconds(1500);
  auto r = companion_transcribe_request(a);
  ASSERT_FALSE(r);
  // Not the time-out text: the idle limit ended it, not the run's limit.
  EXPECT_EQ(r.error(), speech::local_asr_send_error_text(false, false, "error sending request", 60));
}

}  // namespace
}  // namespace velto::transcribe
