// The URL parser against Node's `new URL()` (the browsers' parser) on one
// table of inputs, plus the parts the LLM settings read directly.
#include "net/url.h"

#include "core/json.h"
#include "core/process.h"

#include <gtest/gtest.h>

namespace velto::net {
using namespace velto::core;
namespace {

// Order matters: the answer at index i of Node's output is compared with the input at index i
// here. A new input needs no expected value beside it, since Node supplies one at run time.
const std::vector<std::string> kCases = {
    // schemes, case, blanks, tabs and line breaks
    " https://API.Example.com ", "HTTPS://api.example.com:443/v1/", "http://a.b:80/x", "http://a.b:0081/x",
    "ht\ttp://exa\nmple.com/p\r/q", "https:example.com", "https:\\\\example.com\\a\\b", "https:////x.y/z",
    "wss://h:443/", "ftp://h:21/", "foo://Host/P", "foo:/a/../b", "foo:opaque path?q#f", "foo://", "a: b ?x",
    "mailto:Someone@Example.com", "javascript:alert(1)", "localhost:11434", "api.example.com:443/v1",
    // failures
    "127.0.0.1:11434", "", "   ", "http://", "http:", "https://user@/x", "http://a:65536/", "http://a:8x/",
    "//example.com/x", "/v1/chat", "1http://x", "http://exa mple.com/", "http://a<b/", "http://a%25b/",
    "http://[::1/", "http://[1::2::3]/", "http://[::1.2.3]/", "http://xn--a.com/", "http://1.2.3.4.5/",
    "http://0x100000000/", "http://256.1.1.1/", "http://1..2/", "http://%zz/",
    // IPv4 number forms
    "http://0x7f.1/", "http://127.1/", "http://2130706433/", "http://0177.0.0.1/", "http://0x7F.0x0.0.01/",
    "http://127.0.0.1./", "http://0x/", "http://4294967295/", "http://1.2.3.0x4/", "http://1.2.65535/",
    "http://1.2.65536/", "http://09.1/", "http://1.2.3.a/",
    // IPv6
    "http://[::1]:8080", "http://[0:0:0:0:0:0:0:1]/", "http://[::ffff:127.0.0.1]/", "http://[1:0:0:2:0:0:0:3]/",
    "http://[2001:DB8::]/", "http://[::]/", "http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7::]/",
    "foo://[::1]/", "foo://[x]/",
    // IDNA and percent-encoded hosts
    "http://例え.テスト/", "https://Bücher.EXAMPLE/", "http://xn--bcher-kva.example/", "http://ab%2ecom/",
    "http://%41.com/", "http://fa\xC3\x9F.de/", "http://\xEF\xBC\xA1.com/", "http://a..b/", "http://./",
    "http://-x-.com/", "http://a_b.com/", "http://\xE2\x80\x8D.com/",
    // paths, queries, fragments, userinfo
    "http://a/b/./c/../d/%2e/%2E%2e/e", "http://a/b/..", "http://a/b/.", "http://a/ä/ö?ü#ß",
    "http://a/^`{}|x?^`{}'#^`{}", "foo://a/'?'", "http://u:p@h/", "http://u@h/", "http://:p@h/",
    "http://u:p:q@h/", "http://a@b@c/", "http://u%40x:p w@h/", "https://h/v1/?a=1&b=2#frag",
    "https://h/chat/completions/", "http://h/%7Efoo", "http://h?", "http://h#",
    // file URLs
    "file://localhost/x", "file:///C|/a", "file:c:/a/../..", "file://host/share", "FILE:///etc/passwd",
};

// Node's href for each case, or null where it throws.
std::vector<std::optional<std::string>> node_hrefs() {
  // The whole table goes to a single Node process as one JSON array on stdin, so blanks, tabs,
  // line breaks and non-ASCII text need no quoting on a command line. The script parses only at
  // the end of input, because stdin may arrive in several chunks.
  ProcessOptions o;
  o.argv = {"node", "-e",
            "let d='';process.stdin.on('data',c=>d+=c).on('end',()=>{console.log(JSON.stringify(JSON.parse(d).map("
            "s=>{try{return new URL(s).href}catch(e){return null}})))})"};
  o.stdin_data = Json(kCases).dump();
  o.timeout = std::chrono::seconds(30);
  auto r = run_process(o);
  // A Node that cannot run or exits with an error gives an empty list, which the size check in the
  // caller turns into a failure.
  if (!r || !r->success()) return {};
  std::vector<std::optional<std::string>> out;
  // A rejected input stays nullopt, distinct from every string.
  for (const auto& v : Json::parse(r->out)) {
    out.push_back(v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>()));
  }
  return out;
}

TEST(Url, AgreesWithNodeOnEveryCase) {
  if (!find_in_path("node")) GTEST_SKIP() << "node is not installed";
  const auto expected = node_hrefs();
  // This has to stop the test, as the loop below indexes expected by positions in kCases.
  ASSERT_EQ(expected.size(), kCases.size());
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const auto got = Url::parse(kCases[i]);
    // A failed parse becomes nullopt, so one comparison covers both whether the input is accepted
    // and how it is written out.
    const std::optional<std::string> href = got ? std::optional(got->href()) : std::nullopt;
    EXPECT_EQ(href, expected[i]) << "input: " << kCases[i];
  }
}

// Expectations are written out here, so this test also runs where Node is absent.
TEST(Url, ExposesTheComponentsTheSettingsRead) {
  struct Case {
    std::string input;
    std::string scheme;
    std::optional<std::string> host;
    // Empty when the input names no port or names the default of its scheme, as with http and 80.
    std::optional<std::uint16_t> port;
    std::string path;
  };
  // In 0x7f.1 the first part gives 127 and the last part fills the remaining three bytes, hence
  // 127.0.0.1. Without slashes, localhost:11434 reads as scheme localhost with path 11434 and no
  // host.
  const std::vector<Case> cases = {
      {" https://API.Example.com ", "https", "api.example.com", std::nullopt, "/"},
      {"http://0x7f.1:11434/v1/", "http", "127.0.0.1", 11434, "/v1/"},
      {"http://[0::1]:8080", "http", "[::1]", 8080, "/"},
      {"http://LOCALHOST:80", "http", "localhost", std::nullopt, "/"},
      {"localhost:11434", "localhost", std::nullopt, std::nullopt, "11434"},
  };
  for (const auto& c : cases) {
    const auto u = Url::parse(c.input);
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(u->scheme, c.scheme) << c.input;
    EXPECT_EQ(u->host, c.host) << c.input;
    EXPECT_EQ(u->port, c.port) << c.input;
    EXPECT_EQ(u->path, c.path) << c.input;
  }
  // Dereferenced unchecked: the same input is in the table above, where a failed parse would
  // already have ended the test.
  EXPECT_TRUE(Url::parse("localhost:11434")->opaque_path);
  // A scheme must begin with a letter, so this has none, and there is no base URL to resolve it
  // against.
  EXPECT_FALSE(Url::parse("127.0.0.1:11434"));
}

}  // namespace
}  // namespace velto::net
