// The served mode's HTTP server under hostile local traffic: heads capped
// and timed, refused bodies never read, route caps whatever the framing,
// slow connections giving way, and the multipart reader of uploads.
#include "shell/http_server.h"
#include "shell/multipart.h"
#include "support/raw_socket.h"

#include <gtest/gtest.h>


#include <condition_variable>
#include <mutex>
#include <thread>

namespace velto::shell {
namespace {

using namespace std::chrono_literals;

using test::Raw;

// Cuts an answer down to "HTTP/1.1 200", which is 12 characters. A connection closed without an
// answer gives an empty string.
std::string status_of(const std::string& response) { return response.substr(0, std::min<std::size_t>(12, response.size())); }

// Runs a real server on its own thread and talks to it over raw sockets, so that tests can send
// broken, slow or partial requests that an HTTP client library would not produce.
class HttpServerTest : public ::testing::Test {
 protected:
  HttpServerTest() : server(limits()) {
    // The gate runs ahead of routing and of the body: it has filled in the answer when it returns
    // false. /secret has no route at all and still gives 403, not 404.
    server.set_gate([](const http::Request& req, http::Response& res) {
      if (req.path == "/secret") {
        res.text(403, "no");
        return false;
      }
      return true;
    });
    // The number after the path is the route's body cap in bytes; this route takes none.
    server.route("GET", "/x", 0, [](http::Request& req, http::Response& res) { res.text(200, "x:" + req.path); });
    server.route("POST", "/small", 1024, [](http::Request& req, http::Response& res) {
      // Echoes the length and the first eight bytes, so a test sees both how much arrived and
      // whether it starts correctly: "hello" gives 5:hello.
      res.text(200, std::to_string(req.body.size()) + ":" + req.body.substr(0, 8));
    });
    server.route("GET", "/item/{id}/*", 0, [](http::Request& req, http::Response& res) {
      // Shows the captured id and the decoded query value, or "-" when the query has no q.
      res.text(200, req.captures.at(0) + "|" + req.param("q").value_or("-"));
    });
    server.route("GET", "/stream", 0, [this](http::Request&, http::Response& res) {
      res.content_type = "text/plain";
      // The counter is shared because the stream function outlives this handler and is called
      // again for each part.
      auto n = std::make_shared<int>(0);
      res.stream = [n](http::StreamSink& sink) {
        // Returning true asks for another call, false ends the stream; a failed write is passed on
        // as the end.
        if (*n < 3) return sink.write("part" + std::to_string((*n)++) + ";");
        // Then it waits for the client to leave.
        while (!sink.peer_closed()) std::this_thread::sleep_for(20ms);
        return false;
      };
      // Called from the server's side when the stream is over, so the flag is set under the lock
      // that the waiting test holds.
      res.done = [this](bool) {
        std::lock_guard lock(mu);
        stream_ended = true;
        cv.notify_all();
      };
    });
    // Counts a streamed body's bytes and sums them, a megabyte at a time.
    server.route_stream("POST", "/upload", 64u << 20, [](const http::Request&, http::BodyReader& body, http::Response& res) {
      std::vector<char> chunk(1 << 20);
      std::size_t total = 0;
      std::uint32_t sum = 0;
      while (true) {
        // No value means that the body broke off or was malformed, 0 means its regular end, and
        // any other count may be less than the chunk, so just that many bytes are summed.
        auto got = body.read(chunk.data(), chunk.size());
        if (!got) return res.text(400, "broken");
        if (*got == 0) break;
        for (std::size_t i = 0; i < *got; ++i) sum += static_cast<unsigned char>(chunk[i]);
        total += *got;
      }
      res.text(200, std::to_string(total) + ":" + std::to_string(sum));
    });
    // Port 0 lets the system choose a free one. Binding before the thread starts means that the
    // port is known when the constructor returns.
    port = server.bind(0).value();
    thread = std::thread([this] { server.run(); });
  }
  ~HttpServerTest() override {
    // run() returns after stop(), so joining first would wait forever.
    server.stop();
    thread.join();
  }
  // Static, because it is called while `server` is still being constructed. The values are small
  // so that tests reach them quickly: a 5000-byte head exceeds 4096, and a slow head times out
  // after 400 ms.
  static http::Limits limits() {
    http::Limits l;
    l.max_head_bytes = 4096;
    l.head_deadline = 400ms;
    l.max_unproven = 4;
    l.linger = 300ms;
    return l;
  }
  // Reads until the connection ends, so a request has to ask for the close or be one after which
  // the server closes by itself.
  std::string exchange(const std::string& request) {
    Raw c(port);
    c.send(request);
    return c.read_all();
  }

  http::Server server;
  int port = 0;
  std::thread thread;
  // Guards `stream_ended`, which is written on the server's side and read by the test.
  std::mutex mu;
  std::condition_variable cv;
  bool stream_ended = false;
};

TEST_F(HttpServerTest, MalformedAndOversizedHeadsAreAnsweredAndClosed) {
  struct Case {
    std::string request;
    std::string status;
  };
  // An overlong request line gives 414, an overlong header 431. Two of these heads never end, so
  // the answer has to come once the cap is passed and not at the blank line. Two lengths, or a
  // length together with chunked framing, are refused because the end of the body would be
  // ambiguous.
  const std::vector<Case> cases{
      {"GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 200"},
      {"\r\nGET /x HTTP/1.0\r\n\r\n", "HTTP/1.1 200"},  // an empty line before is allowed
      {"GET /" + std::string(5000, 'a'), "HTTP/1.1 414"},
      {"GET /x HTTP/1.1\r\nX: " + std::string(5000, 'a'), "HTTP/1.1 431"},
      {"GET /x HTTP/1.1\r\nX: " + std::string(5000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
      {"POST /small HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400"},
      {"POST /small HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", "HTTP/1.1 400"},
      {"POST /small HTTP/1.1\r\nContent-Length: 3x\r\n\r\n", "HTTP/1.1 400"},
      {"POST /small HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501"},
      {"GET /x HTTP/2.0\r\n\r\n", "HTTP/1.1 505"},
      {"GET x HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"GET /%zz HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"GET /x HTTP/1.1\r\n folded: a\r\n\r\n", "HTTP/1.1 400"},
      {"GET /x HTTP/1.1\r\nNo Colon\r\n\r\n", "HTTP/1.1 400"},
      {"GET /nowhere HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_of(exchange(c.request)), c.status) << c.request.substr(0, 60);
}

TEST_F(HttpServerTest, ARefusedRequestIsAnsweredBeforeItsBodyIsSentAndItsConnectionCloses) {
  for (const std::string head : {"POST /secret HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n",
                                 "POST /secret HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                                 "POST /small HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n"}) {
    Raw c(port);
    ASSERT_TRUE(c.send(head));
    // Nothing of the gigabyte was sent: the answer does not wait for it.
    const std::string answer = c.read_response();
    // The first two are stopped by the gate. The third passes it and fails because its declared
    // length is over the route's 1024 bytes.
    EXPECT_TRUE(answer.starts_with(head.find("secret") != std::string::npos ? "HTTP/1.1 403" : "HTTP/1.1 413"))
        << answer;
    // The unread body would otherwise be taken for the next request on the same connection.
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    // The body that follows is discarded for a moment, then the connection goes.
    const std::string chunk(1 << 20, 'b');
    bool refused = false;
    // Socket buffers take some data even after the other end has closed, so one send proves
    // nothing. The loop offers up to 64 MiB and stops at the first send that fails.
    for (int i = 0; i < 64 && !refused; ++i) refused = !c.send(chunk);
    EXPECT_TRUE(refused);
  }
}

TEST_F(HttpServerTest, RouteCapsHoldForEveryFramingAndChunkedBodiesArrive) {
  struct Case {
    std::string request;
    std::string answer;  // status line and, for 200, the body
  };
  const std::string big(2000, 'z');
  char size_line[16];
  // The chunk size is written in hex: 2000 becomes 7d0.
  std::snprintf(size_line, sizeof size_line, "%zx", big.size());
  // The chunk extension and the trailer are accepted but do not count as data, so 3 + 2 bytes give
  // 5:abcde. A chunked body declares no total, so its cap is applied to what arrives. 1025 is one
  // byte over the cap. "zz" is no hex size, and in "abcX" the data is not followed by a line
  // break.
  const std::vector<Case> cases{
      {"POST /small HTTP/1.1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", "HTTP/1.1 200|5:hello"},
      {"POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: x\r\n\r\n",
       "HTTP/1.1 200|5:abcde"},
      {"POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size_line) + "\r\n" + big + "\r\n0\r\n\r\n",
       "HTTP/1.1 413|"},
      {"POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400|"},
      {"POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", "HTTP/1.1 400|"},
      {"POST /small HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", "HTTP/1.1 413|"},
  };
  for (const auto& c : cases) {
    const std::string got = exchange(c.request);
    const auto bar = c.answer.find('|');
    EXPECT_EQ(status_of(got), c.answer.substr(0, bar)) << c.request.substr(0, 80);
    // With nothing after the bar the status alone is checked.
    if (c.answer.size() > bar + 1) EXPECT_TRUE(got.ends_with(c.answer.substr(bar + 1))) << got;
  }
}

TEST_F(HttpServerTest, KeptConnectionsServeRequestsInOrderAndHonourExpectContinue) {
  Raw c(port);
  // Both requests go out in one send, so the second is already waiting while the first is
  // answered. In the query, + becomes a space and %21 becomes an exclamation mark.
  ASSERT_TRUE(c.send("GET /x HTTP/1.1\r\n\r\nGET /item/0123456789abcdef0123456789abcdef/z?q=a+b%21 HTTP/1.1\r\n\r\n"));
  const std::string first = c.read_response();
  const std::string second = c.read_response();
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200") && first.ends_with("x:/x")) << first;
  EXPECT_TRUE(second.ends_with("0123456789abcdef0123456789abcdef|a b!")) << second;
  // The id is too short for {id}, so the route does not match. This uses a connection of its own,
  // and `c` stays open.
  EXPECT_EQ(status_of(exchange("GET /item/0123/z HTTP/1.1\r\nConnection: close\r\n\r\n")), "HTTP/1.1 404");

  // The client holds its body back until the interim 100 answer; without that answer both sides
  // would wait.
  ASSERT_TRUE(c.send("POST /small HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
  const std::string cont = c.read_response();
  EXPECT_TRUE(cont.starts_with("HTTP/1.1 100 Continue")) << cont;
  ASSERT_TRUE(c.send("body"));
  const std::string done = c.read_response();
  EXPECT_TRUE(done.starts_with("HTTP/1.1 200") && done.ends_with("4:body")) << done;

  // Answered through the GET route: the length of "x:/x", 4, is stated, but no body follows the
  // blank line.
  ASSERT_TRUE(c.send("HEAD /x HTTP/1.1\r\nConnection: close\r\n\r\n"));
  const std::string head = c.read_all();
  EXPECT_NE(head.find("Content-Length: 4\r\n"), std::string::npos);
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
}

TEST_F(HttpServerTest, LargeBodiesArriveWholeHoweverTheyAreCutAndTheirConnectionServesOn) {
  // Large bodies are read in batches; each cut leaves the server waiting
  // with part of a batch, or the body's last bytes, still to come.
  struct Case {
    std::size_t size;
    std::vector<std::size_t> cuts;  // where the client pauses
  };
  constexpr std::size_t kMiB = 1 << 20;
  // The first case pauses with 1000 bytes left, the second with a single byte and the third with 7
  // after two earlier pauses; the last is sent without a pause.
  const std::vector<Case> cases{
      {3 * kMiB + 1000, {3 * kMiB}},
      {kMiB, {kMiB - 1}},
      {2 * kMiB + 7, {100'000, 300'000, 2 * kMiB}},
      {5 * kMiB, {}},
  };
  // All uploads share this connection, so a byte left unread, or one read too many, would spoil
  // the request after it.
  Raw c(port);
  for (const auto& tc : cases) {
    std::string body(tc.size, '\0');
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
      // Letters a to w in turn. The test sums them as the upload handler does, so the answer shows
      // a lost or altered byte.
      body[i] = static_cast<char>('a' + i % 23);
      sum += static_cast<unsigned char>(body[i]);
    }
    ASSERT_TRUE(c.send("POST /upload HTTP/1.1\r\nContent-Length: " + std::to_string(tc.size) + "\r\n\r\n"));
    std::size_t from = 0;
    for (const std::size_t cut : tc.cuts) {
      ASSERT_TRUE(c.send(std::string_view(body).substr(from, cut - from)));
      from = cut;
      std::this_thread::sleep_for(50ms);  // lets the server start waiting for the rest
    }
    // Sends what is left after the last cut, or the whole body when there were no cuts.
    ASSERT_TRUE(c.send(std::string_view(body).substr(from)));
    const std::string got = c.read_response();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200") && got.ends_with(std::to_string(tc.size) + ":" + std::to_string(sum)))
        << tc.size << ": " << got.substr(0, 80);
  }
  // The kept connection answers a small request at once, not after a batch.
  ASSERT_TRUE(c.send("GET /x HTTP/1.1\r\n\r\n"));
  const std::string next = c.read_response();
  EXPECT_TRUE(next.starts_with("HTTP/1.1 200") && next.ends_with("x:/x")) << next;
}

TEST_F(HttpServerTest, SlowHeadsHoldNoThreadAndGiveWayWhileOthersAreServed) {
  // More trickling connections than may wait for their heads at once.
  std::vector<std::unique_ptr<Raw>> slow;
  // Twelve connections against a limit of four on heads still awaited, so most of them have to
  // give way. The single letter starts a head that is never finished.
  for (int i = 0; i < 12; ++i) {
    slow.push_back(std::make_unique<Raw>(port));
    ASSERT_TRUE(slow.back()->send("G"));
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(status_of(exchange("GET /x HTTP/1.1\r\nConnection: close\r\n\r\n")), "HTTP/1.1 200");
  }
  // At most the cap of them (and the last request's closing connection) is held.
  EXPECT_LE(server.connection_count(), 5u);
  // Each slow one was either pushed out by newer ones or timed out (408).
  for (auto& s : slow) {
    // Waits for the server to end the connection. One that was pushed out gets no answer, hence
    // the empty case.
    const std::string got = s->read_all();
    EXPECT_TRUE(got.empty() || got.starts_with("HTTP/1.1 408")) << got;
  }
}

TEST_F(HttpServerTest, AStreamGoesOutInChunksAndSeesItsClientLeave) {
  {
    // The inner block ends the life of the socket, and that is how the client leaves.
    Raw c(port);
    ASSERT_TRUE(c.send("GET /stream HTTP/1.1\r\n\r\n"));
    std::string got;
    // The stream stays open after its third part, so reading to the end would not return. Short
    // reads are collected until that part shows up, at most 100 times.
    for (int i = 0; i < 100 && got.find("part2;") == std::string::npos; ++i) got += c.read_all(100ms);
    EXPECT_NE(got.find("Transfer-Encoding: chunked"), std::string::npos);
    // Each part is 6 bytes and forms a chunk of its own, which shows that writes are sent as they
    // are made.
    EXPECT_NE(got.find("6\r\npart0;\r\n6\r\npart1;\r\n6\r\npart2;\r\n"), std::string::npos) << got;
  }
  std::unique_lock lock(mu);
  // The predicate covers a stream that ended before this wait began; the limit keeps a failure
  // from hanging the test.
  EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return stream_ended; }));
}

TEST(HttpPieces, RoutesMatchExactlyWithIdsAndTails) {
  std::vector<std::string> caps;
  const std::string id(32, 'a');
  EXPECT_TRUE(http::match_route("/__ipc/*", "/__ipc/app_version", caps));
  EXPECT_TRUE(http::match_route("/__dialog/{id}/files", "/__dialog/" + id + "/files", caps));
  // The tail matched by `*` in the earlier call does not appear among the captures.
  EXPECT_EQ(caps, std::vector<std::string>{id});
  // Capital letters are not accepted in an id. The two checks after it show that extra segments
  // and a trailing slash are not ignored.
  EXPECT_FALSE(http::match_route("/__dialog/{id}/files", "/__dialog/" + std::string(32, 'A') + "/files", caps));
  EXPECT_FALSE(http::match_route("/__dialog/{id}/files", "/__dialog/" + id + "/files/x", caps));
  EXPECT_FALSE(http::match_route("/__events", "/__events/", caps));
  EXPECT_TRUE(http::match_route("*", "/", caps));
}

// The body of a multipart upload, fed in pieces of `step` bytes.
struct Parsed {
  bool ok = true;
  // Apart from `ok`, because a body can be well formed so far and still lack its closing
  // delimiter.
  bool complete = false;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};
// The first callback opens an entry for a new part and the second appends to the newest entry, so
// it relies on a part being announced before its data. Feeding stops at the first refusal.
Parsed parse_multipart(const std::string& boundary, const std::string& body, std::size_t step) {
  Parsed out;
  MultipartParser parser(
      boundary,
      [&](const MultipartParser::Part& p) {
        // A plain form field has no file name and is listed by its field name, as in "(field
        // note)".
        out.files.emplace_back(p.filename.value_or("(field " + p.name + ")"), "");
        return true;
      },
      [&](const char* d, std::size_t n) {
        out.files.back().second.append(d, n);
        return true;
      });
  for (std::size_t i = 0; i < body.size() && out.ok; i += step) {
    out.ok = parser.feed(body.data() + i, std::min(step, body.size() - i));
  }
  out.complete = parser.complete();
  return out;
}

TEST(Multipart, PartsArriveWholeHoweverTheBodyIsCut) {
  // The media type matches in any letter case, and a quoted boundary may contain a space. Another
  // type, or no boundary, gives no value.
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=----abc"), "----abc");
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=x; boundary=\"q b\""), "q b");
  EXPECT_FALSE(multipart_boundary("multipart/form-data"));
  EXPECT_FALSE(multipart_boundary("text/plain; boundary=x"));

  // Data that nearly holds the delimiter, a field, a UTF-8 name in filename*.
  const std::string near = "x\r\n--BOUNDAR\r\n-\r\n-BOUNDARY\n--BOUNDARY";
  // Text before the first delimiter and after the closing one is skipped. The second file name has
  // escaped quotes, the third delimiter has trailing spaces, and the last part has no data.
  const std::string body = "preamble\r\n--BOUNDARY\r\n"
                           "Content-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
                           "--BOUNDARY\r\n"
                           "Content-Disposition: form-data; name=\"file\"; filename=\"a \\\"q\\\".wav\"\r\n"
                           "Content-Type: audio/wav\r\n\r\n" + near + "\r\n"
                           "--BOUNDARY  \r\n"
                           "Content-Disposition: form-data; name=\"f2\"; filename=\"x\"; filename*=UTF-8''%E8%AE%BF.mp3\r\n\r\n"
                           "\r\n--BOUNDARY--\r\nepilogue";
  // Small steps split delimiters and part heads across feeds, so the parser has to carry its state
  // over. The results must not depend on the step.
  for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, body.size()}) {
    const Parsed p = parse_multipart("BOUNDARY", body, step);
    ASSERT_TRUE(p.ok) << step;
    EXPECT_TRUE(p.complete) << step;
    ASSERT_EQ(p.files.size(), 3u) << step;
    EXPECT_EQ(p.files[0], (std::pair<std::string, std::string>{"(field note)", "hi"}));
    EXPECT_EQ(p.files[1], (std::pair<std::string, std::string>{"a \"q\".wav", near}));
    // filename* wins over filename, and %E8%AE%BF is the UTF-8 form of the one character.
    EXPECT_EQ(p.files[2], (std::pair<std::string, std::string>{"访.mp3", ""}));
  }
}

TEST(Multipart, BrokenBodiesAreRefusedOrLeftIncomplete) {
  // Builds the head of a file part, up to the blank line, with B as the boundary.
  const auto head = [](const std::string& name) {
    return "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + name + "\"\r\n\r\n";
  };
  EXPECT_FALSE(parse_multipart("B", head("a") + "data", 5).complete);                    // no closing delimiter
  EXPECT_FALSE(parse_multipart("B", "--B\r\nX: y\r\n\r\nd\r\n--B--", 5).ok);            // no disposition
  // Without a limit, a head that never ends would be buffered for as long as data came in.
  EXPECT_FALSE(parse_multipart("B", "--B\r\n" + std::string(20000, 'h'), 4096).ok);     // endless part head
  EXPECT_FALSE(parse_multipart("B", "--Bjunk\r\n", 5).ok);                               // no line break after
  // The counterpart to the refusals: a sound body with two files, fed two bytes at a time.
  const Parsed many = parse_multipart("B", head("a") + "1\r\n" + head("b") + "2\r\n--B--", 2);
  ASSERT_TRUE(many.complete);
  EXPECT_EQ(many.files.size(), 2u);
}

}  // namespace
}  // namespace velto::shell
