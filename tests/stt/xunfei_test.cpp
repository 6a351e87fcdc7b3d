// The iFlytek engine: request signing, the hand-built multipart bodies, the
// reply envelope and lattice, slices, credentials and conversion, and the
// job against the signature-checking fake on loopback (the vendor's hosts
// under .test names, the test CA trusted, the names mapped to the fake).
#include "core/process.h"
#include "stt/engine_jobs.h"
#include "stt/xunfei_probe.h"
#include "stt/xunfei_reply.h"
#include "stt/xunfei_sign.h"
#include "stt/xunfei_speed_asr.h"
#include "stt/xunfei_upload.h"

#include "fakes/fake_xunfei.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <regex>

namespace velto::stt {
namespace {

namespace fs = std::filesystem;
using testing::FakeXunfei;
using testing::ScriptedReply;

// Settings that steer proxies, host names, trust, the converter or the temporary directory. Proxy
// names are listed in both letter cases because both spellings are in use.
const char* const kEnvVars[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                                "NO_PROXY", "no_proxy", "VELTO_TEST_CONNECT_TO", "VELTO_TEST_EXTRA_CA_FILE",
                                "VELTO_XUNFEI_API_HOST", "VELTO_XUNFEI_UPLOAD_HOST", "VELTO_FFMPEG", "TMPDIR"};

// Keeps the machine's own settings and those of an earlier test out of the next one; removing a
// variable that is not set does nothing.
void clear_env() {
  for (const char* v : kEnvVars) ::unsetenv(v);
}

TEST(XunfeiSigning, HeadersDigestAndSignature) {
  const auto h = xunfei_signed_json_headers("ost-api.xfyun.test", "/v2/ost/query", "", "key-1", "secret");
  ASSERT_EQ(h.size(), 5u);
  const char* names[] = {"host", "date", "digest", "authorization", "content-type"};
  // The order of the headers is part of the check, and later lines rely on it by index.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(h[i].name, names[i]);
  EXPECT_EQ(h[0].value, "ost-api.xfyun.test");
  // The date comes from the clock, so only its shape can be tested: weekday, two-digit day,
  // English month and GMT.
  EXPECT_TRUE(std::regex_match(h[1].value, std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d )"
                                                      R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} )"
                                                      R"(\d\d:\d\d:\d\d GMT)")))
      << h[1].value;
  EXPECT_EQ(h[2].value, "SHA-256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");  // zero bytes
  EXPECT_EQ(h[4].value, "application/json");

  const std::string& auth = h[3].value;
  EXPECT_TRUE(auth.starts_with(R"(api_key="key-1", algorithm="hmac-sha256", headers="host date request-line digest", )"
                               R"(signature=")"))
      << auth;
  // Four quoted values take 8 quotation marks, so a stray or missing one shows up.
  EXPECT_EQ(std::count(auth.begin(), auth.end(), '"'), 8);
  // Signing again with the date from the header gives the same text, so the header and the
  // signature must use one and the same moment. Reading the clock twice would break this at the
  // turn of a second.
  EXPECT_EQ(auth, xunfei_sign_request("ost-api.xfyun.test", "/v2/ost/query", "", "key-1", "secret", h[1].value));

  const std::string text = xunfei_signed_text("h", "d", "/p", "SHA-256=x");
  // The lines stand in the order that the authorization header names: host, date, request line,
  // digest. There is no newline after the last, and one more byte would change the signature.
  EXPECT_EQ(text, "host: h\ndate: d\nPOST /p HTTP/1.1\ndigest: SHA-256=x");

  // Another second signs differently; the digest does not change.
  EXPECT_NE(xunfei_sign_request("h", "/p", "b", "k", "s", "Tue, 16 Dec 2026 09:59:36 GMT"),
            xunfei_sign_request("h", "/p", "b", "k", "s", "Tue, 16 Dec 2026 09:59:37 GMT"));

  // A secret over 64 bytes keys the MAC with its SHA-256, not its first 64 bytes.
  const std::string long_secret(100, 'z');
  unsigned char hashed[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(long_secret.data()), long_secret.size(), hashed);
  // The length is passed explicitly because a hash may contain zero bytes, which would end a C
  // string early.
  const std::string as_hash(reinterpret_cast<const char*>(hashed), sizeof hashed);
  const std::string date = "Fri, 05 Jun 2026 01:02:03 GMT";
  EXPECT_EQ(xunfei_sign_request("h", "/p", "b", "k", long_secret, date),
            xunfei_sign_request("h", "/p", "b", "k", as_hash, date));
  // Shows the other half of the rule: cutting the secret to 64 bytes gives a different signature.
  EXPECT_NE(xunfei_sign_request("h", "/p", "b", "k", long_secret, date),
            xunfei_sign_request("h", "/p", "b", "k", long_secret.substr(0, 64), date));
}

TEST(XunfeiForms, BytesAsTheVendorReadsThem) {
  // The zero byte in the middle checks that the file content is carried by length and not as a C
  // string.
  const XunfeiForm single = xunfei_single_upload_form("app", "req-1", std::string("a\0b", 3), "x.wav");
  const std::string& b = single.boundary;
  // The boundary is different for each form, so the expected body below is built from the one
  // returned.
  EXPECT_TRUE(std::regex_match(b, std::regex("----VeltoBoundary[0-9a-f]{32}"))) << b;
  EXPECT_EQ(single.content_type, "multipart/form-data; boundary=" + b);
  // The file part comes first, then app_id and request_id. A line break closes each part before
  // the next delimiter, and the last delimiter ends in two more dashes.
  EXPECT_EQ(*single.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"data\"; filename=\"x.wav\"\r\n" +
                             "Content-Type: application/octet-stream\r\n\r\n" + std::string("a\0b", 3) + "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"app_id\"\r\n\r\napp\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"request_id\"\r\n\r\nreq-1\r\n--" + b + "--\r\n");

  const XunfeiForm slice = xunfei_slice_upload_form("app", "req-2", "up", 1, "zz", "slice_1.bin");
  EXPECT_NE(slice.boundary, single.boundary);
  // Two more fields follow request_id here, with slice_id last. Slice numbers sent to the vendor
  // count from 1.
  EXPECT_TRUE(slice.body->ends_with("name=\"upload_id\"\r\n\r\nup\r\n--" + slice.boundary +
                                   "\r\nContent-Disposition: form-data; name=\"slice_id\"\r\n\r\n1\r\n--" +
                                   slice.boundary + "--\r\n"));
  EXPECT_NE(slice.body->find("filename=\"slice_1.bin\"\r\nContent-Type: application/octet-stream\r\n\r\nzz\r\n"),
            std::string::npos);
}

TEST(XunfeiReplies, SuccessTestsAndTexts) {
  // code_ok looks at "code" alone; ok also accepts the integer 1 in "ok". The message column is
  // what a user would be shown.
  struct Case {
    const char* reply;
    bool code_ok;
    bool ok;
    bool not_found;
    const char* message;
  };
  // A code given as text is parsed as an integer, so "-000" is zero, but " 0" with its blank is
  // not. The floating point 0.0 is not a zero code either, nor do true or 1.0 pass for "ok". A
  // missing task is known by code 10401 or by the message, whatever its letter case but with no
  // trimming; "desc" does not count for it. The presence of "message" hides "desc": null gives the
  // default text and "" stays empty.
  const Case cases[] = {
      {R"({"code":0})", true, true, false, "讯飞转写失败"},
      {R"({"code":"0"})", true, true, false, "讯飞转写失败"},
      {R"({"code":"-000"})", true, true, false, "讯飞转写失败"},
      {R"({"code":0.0,"ok":1})", false, true, false, "讯飞转写失败"},
      {R"({"code":0.0,"ok":1.0})", false, false, false, "讯飞转写失败"},
      {R"({"ok":true})", false, false, false, "讯飞转写失败"},
      {R"({"code":" 0"})", false, false, false, "讯飞转写失败"},
      {R"({"code":10401})", false, false, true, "讯飞转写失败"},
      {R"({"code":"10401"})", false, false, true, "讯飞转写失败"},
      {R"({"code":1,"message":"No Data FOUND"})", false, false, true, "No Data FOUND"},
      {R"({"code":1,"message":" no data found"})", false, false, false, " no data found"},
      {R"({"code":1,"desc":"no data found"})", false, false, false, "no data found"},
      {R"({"code":1,"message":null,"desc":"d"})", false, false, false, "讯飞转写失败"},
      {R"({"code":1,"message":"","desc":"d"})", false, false, false, ""},
      {R"({"code":1,"desc":"d"})", false, false, false, "d"},
  };
  for (const Case& c : cases) {
    const Json r = Json::parse(c.reply);
    EXPECT_EQ(xunfei_reply_code_ok(r), c.code_ok) << c.reply;
    EXPECT_EQ(xunfei_reply_ok(r), c.ok) << c.reply;
    EXPECT_EQ(xunfei_task_not_found(r), c.not_found) << c.reply;
    EXPECT_EQ(xunfei_reply_message(r), c.message) << c.reply;
  }
  // Uploads have their own default text, so a reply without words still tells which step failed.
  EXPECT_EQ(xunfei_upload_reply_message(Json::parse(R"({"code":5})")), "讯飞上传失败");

  struct ErrorCase {
    std::string body;
    long status;
    std::string text;
  };
  // A code in the reply decides the text whatever the HTTP status, as code 7 with status 599
  // shows. An object without a code is reported by its status and raw body, and a status with no
  // known name gets a filler. A body that is not JSON reads as code -1, with the body itself as
  // the message.
  const ErrorCase errors[] = {
      {R"({"code":11200})", 403, "讯飞 AppID 未开通「极速录音转写大模型」服务，或免费额度已过期/用尽（错误码 11200 licc failed）。"
                                 "请在讯飞控制台为该 AppID 开通该服务并领取/购买额度后重试。"},
      {R"({"code":11201,"message":"x"})", 401, "讯飞当日调用量已超限（错误码 11201），请次日重试或提升额度。"},
      {R"({"code":"11202"})", 429, "讯飞并发/流控超限（错误码 11202/11203），请稍后重试。"},
      {R"({"code":11203})", 429, "讯飞并发/流控超限（错误码 11202/11203），请稍后重试。"},
      {R"({"code":10105})", 400, "讯飞 OST 错误 10105：讯飞转写失败"},
      {R"({"message":"bad"})", 502, R"(讯飞 OST HTTP 502 Bad Gateway: {"message":"bad"})"},
      {"upstream down", 502, "讯飞 OST 错误 -1：upstream down"},
      {R"({"code":7})", 599, "讯飞 OST 错误 7：讯飞转写失败"},
      {"{}", 599, "讯飞 OST HTTP 599 <unknown status code>: {}"},
  };
  for (const ErrorCase& e : errors) {
    EXPECT_EQ(xunfei_ost_error_text(xunfei_reply_json(e.body), e.status, e.body), e.text) << e.body;
  }
}

TEST(XunfeiReplies, Lattice) {
  // times is pasted in front of the next key, so it must end with a comma or be empty.
  auto item = [](const std::string& times, const std::string& words) {
    return R"({)" + times + R"("json_1best":{"st":{"rt":[{"ws":[)" + words + R"(]}]}}})";
  };
  // The first entry ends before it begins and offers two candidates for one word; the first
  // candidate is used, and the end is raised to 1.5 s. The second gives its start as text under
  // "bg". The third and fourth yield no words and are dropped. The last has no times of its own,
  // so those inside "st" are read.
  const std::string lattice = "[" + item(R"("begin":1500,"end":1000,)", R"({"cw":[{"w":"你好"},{"w":"不用"}]})") + "," +
                              item(R"("bg":"2000",)", R"({"cw":[{"w":"。"}]})") + "," +
                              R"({"begin":0,"json_1best":"text"},)" +
                              item(R"("begin":"x",)", R"({"cw":[{"w":" "}]})") + "," +
                              R"({"json_1best":{"st":{"bg":"3000","ed":"3500","rt":[{"ws":[{"cw":[{"w":"世界"}]},{"cw":[]}]}]}}})" +
                              "]";
  auto r = xunfei_lattice_parse(Json::parse(R"({"data":{"result":{"lattice":)" + lattice + "}}}"));
  ASSERT_TRUE(r) << r.error();
  // Segment texts are joined without a separator.
  EXPECT_EQ(r->full_text, "你好。世界");
  ASSERT_EQ(r->segments.size(), 3u);
  EXPECT_EQ(r->segments[0], Json::parse(R"({"start_sec":1.5,"end_sec":1.5,"text":"你好","confidence":null,
                                            "low_confidence":false,"kind":"speech"})"));
  EXPECT_EQ(r->segments[1]["start_sec"], 2.0);
  EXPECT_EQ(r->segments[1]["end_sec"], 2.0);
  EXPECT_EQ(r->segments[2]["start_sec"], 3.0);
  EXPECT_EQ(r->segments[2]["end_sec"], 3.5);
  // No duration is in the reply; the value matches the end of the last segment, 3500 ms.
  EXPECT_EQ(r->duration_sec, 3.5);

  // "/data/lattice" only when the first pointer finds nothing.
  EXPECT_TRUE(xunfei_lattice_parse(Json::parse(R"({"data":{"lattice":)" + lattice + "}}")));
  // An object at the first place counts as found, so the array at the second is not tried, and the
  // reply fails for want of a list.
  EXPECT_EQ(xunfei_lattice_parse(Json::parse(R"({"data":{"result":{"lattice":{}},"lattice":[]}})")).error(),
            "讯飞结果缺少 lattice");
  EXPECT_EQ(xunfei_lattice_parse(Json::parse(R"({"data":{}})")).error(), "讯飞结果缺少 lattice");
  // A list that is present but gives no segment has its own error, apart from a missing list.
  EXPECT_EQ(xunfei_lattice_parse(Json::parse(R"({"data":{"lattice":[{"json_1best":"x"}]}})")).error(),
            "讯飞 lattice 未解析出语段");
}

TEST(XunfeiUpload, ReplyUrlAndSlices) {
  EXPECT_EQ(*xunfei_upload_reply_url(Json::parse(R"({"code":0,"data":{"audio_url":" https://a/b "}})")), "https://a/b");
  // A "url" of blanks is an error and does not fall back to "audio_url", which is read when "url"
  // is absent, as in the check above.
  EXPECT_EQ(xunfei_upload_reply_url(Json::parse(R"({"code":0,"data":{"url":"  ","audio_url":"https://a"}})")).error(),
            "讯飞上传响应缺少 data.url");
  // The integer 1 in "ok" lets this reply through as a success, so the failure comes from the
  // address, which is a number.
  EXPECT_EQ(xunfei_upload_reply_url(Json::parse(R"({"ok":1,"data":{"url":5}})")).error(), "讯飞上传响应缺少 data.url");
  EXPECT_EQ(xunfei_upload_reply_url(Json::parse(R"({"code":3,"desc":"quota"})")).error(), "quota");

  test::TempDir dir;
  const fs::path file = dir / "f.bin";
  // A slice is 10'485'760 bytes, and 4 * 10'485'760 + 1 = 41'943'041.
  const std::uint64_t size = 41'943'041;  // four full slices and one byte
  {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; i += 4096) bytes[i] = static_cast<char>(i / 4096);
    // Must come after the loop, which also writes this byte because 41'943'040 is a multiple of
    // 4096.
    bytes.back() = 'L';
    test::write_file(file, bytes);
  }
  // The slices are read through an open descriptor with the size passed in separately, which is
  // what lets the file and the stated size disagree further down.
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto first = xunfei_read_slice(fd, 0, size);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), kXunfeiSliceBytes);
  // Slice indexes count from 0, so index 4 begins at byte 41'943'040 and holds the one remaining
  // byte.
  auto last = xunfei_read_slice(fd, 4, size);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, "L");
  EXPECT_EQ(xunfei_read_slice(fd, 5, size).error(), "讯飞分片索引超出文件大小");
  // An index so large that its byte offset does not fit in 64 bits gets an error of its own, not
  // the one for an index past the end.
  EXPECT_EQ(xunfei_read_slice(fd, UINT64_MAX / 2, size).error(), "讯飞分片偏移溢出");
  // The file shorter than it was said to be.
  EXPECT_EQ(xunfei_read_slice(fd, 4, size + 10).error(), "读取讯飞分片失败: 文件在读取时变短");

  // A slice body read straight from the file is the in-memory form, byte for byte.
  std::shared_ptr<std::string> buffer;
  auto direct = xunfei_slice_upload_form_from_file(fd, 3, size, "app", "req", "up", buffer);
  ASSERT_TRUE(direct) << direct.error();
  // Index 3 in the file is slice 4 for the vendor, both in the slice_id field and in the file
  // name.
  const XunfeiForm built = xunfei_slice_upload_form("app", "req", "up", 4, *xunfei_read_slice(fd, 3, size), "slice_4.bin");
  std::string expected = *built.body;
  // The two forms have different boundaries, so one is exchanged for the other before comparing.
  // The search can resume at the same position because the text put there no longer matches.
  for (auto at = expected.find(built.boundary); at != std::string::npos; at = expected.find(built.boundary, at)) {
    expected.replace(at, built.boundary.size(), direct->boundary);
  }
  // Compared as a plain truth value, so a mismatch does not print two bodies of over 10 MB each.
  EXPECT_TRUE(*direct->body == expected);
  // Its memory serves the next slice only once the previous body is let go.
  const std::string* first_buffer = buffer.get();
  // direct still holds the first body, so this call may not write into that memory and puts a new
  // string into buffer.
  auto held = xunfei_slice_upload_form_from_file(fd, 0, size, "app", "req", "up", buffer);
  EXPECT_NE(buffer.get(), first_buffer);
  const std::string* second_buffer = buffer.get();
  // Storing an error in each result destroys the form it held, and with it that form's share of
  // the body. After this only buffer owns the second string, and the next call can fill it again.
  direct = std::unexpected(std::string());
  held = std::unexpected(std::string());
  ASSERT_TRUE(xunfei_slice_upload_form_from_file(fd, 1, size, "app", "req", "up", buffer));
  EXPECT_EQ(buffer.get(), second_buffer);
  // The index check works the same when a buffer is ready for use.
  EXPECT_EQ(xunfei_slice_upload_form_from_file(fd, 5, size, "app", "req", "up", buffer).error(),
            "讯飞分片索引超出文件大小");
  ::close(fd);
}

TEST(XunfeiJob, CredentialsAndConversion) {
  struct Case {
    std::optional<std::string> app, auth, secret;
    std::string outcome;  // the error, or the key used
  };
  // The app ID is checked first, then the key, then the secret, and values of blanks count as not
  // set. The key is trimmed and then loses a "Bearer " prefix in exactly this letter case. "Bearer
  // " with nothing behind it is trimmed to "Bearer" first, no longer matches the prefix and is
  // taken as the key itself.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "讯飞 AppID 未配置"},
      {" a ", " ", "s", "讯飞 APIKey 未配置"},
      {"a", "k", "  ", "讯飞 APISecret 未配置"},
      {"a", " Bearer  k1 ", "s", "k1"},
      {"a", "bearer k2", "s", "bearer k2"},
      {"a", "Bearer ", "s", "Bearer"},
  };
  for (const Case& c : cases) {
    speech::OnlineTranscribeBridge s;
    s.app_key = c.app;
    s.authorization = c.auth;
    s.api_secret = c.secret;
    auto r = xunfei_credentials_check(s);
    EXPECT_EQ(r ? r->api_key : r.error(), c.outcome);
  }

  clear_env();
  test::TempDir dir;
  // A PCM recording (any case) is taken as it is; ".pcm.wav" is converted.
  test::write_file(dir / "raw.PCM", "pcm");
  // The result is the path of the recording itself, not a copy, and the work directory is not even
  // created.
  EXPECT_EQ(*xunfei_audio_normalize(dir / "raw.PCM", dir / "work"), dir / "raw.PCM");
  EXPECT_FALSE(fs::exists(dir / "work"));
  // Too large, checked before anything runs.
  {
    std::ofstream(dir / "big.pcm").close();
    // One byte over the limit of 536'870'912, which is 512 MiB. resize_file needs an existing
    // file, hence the empty one made just before, and it sets the length without writing the
    // content.
    fs::resize_file(dir / "big.pcm", 536'870'913);
  }
  // The limit holds for PCM recordings too, although they need no conversion.
  EXPECT_EQ(xunfei_audio_normalize(dir / "big.pcm", dir / "work").error(),
            "音频文件过大（536870913 bytes），超过 536870912 bytes 限制。");
  test::write_file(dir / "bad.pcm.wav", "not audio at all");
  // Only the last extension counts, so this file goes to ffmpeg, which must be installed for the
  // test. ffmpeg starts and then fails on the content, and its own output, naming the file, ends
  // up in the error.
  auto bad = xunfei_audio_normalize(dir / "bad.pcm.wav", dir / "work");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("ffmpeg 归一失败: ")) << bad.error();
  EXPECT_NE(bad.error().find("bad.pcm.wav"), std::string::npos) << bad.error();
  ::setenv("VELTO_FFMPEG", (dir / "no-such-ffmpeg").c_str(), 1);
  // A converter that cannot be started is told apart from one that runs and fails.
  auto missing = xunfei_audio_normalize(dir / "bad.pcm.wav", dir / "work");
  // Removes the path to the missing converter before later tests look for ffmpeg.
  clear_env();
  EXPECT_EQ(missing.error(), "启动 ffmpeg 失败: No such file or directory (os error 2)");
}

// The job against the fake, with a raw PCM recording so no conversion runs.
class XunfeiJobTest : public ::testing::Test {
 protected:
  // One test CA serves the whole suite, with a certificate for both host names, since API and
  // upload calls reach the same fake under different names.
  static void SetUpTestSuite() {
    ca_dir_ = new test::TempDir;
    ca_ = testing::make_test_ca(ca_dir_->path(), {"ost-api.xfyun.test", "upload-ost-api.xfyun.test"});
  }
  // The paths in ca_ point into this directory, so it may go only after the last test.
  static void TearDownTestSuite() { delete ca_dir_; }
  // Each test gets its own fake, with empty request records. The environment is cleared first and
  // then set so that the vendor's names lead to the fake and its certificate is trusted.
  void SetUp() override {
    clear_env();
    fake = std::make_unique<FakeXunfei>(ca_.server_pem.string(), ca_.server_key.string(), "api-key", "api-secret");
    fake->start();
    const std::string map =
        fake->connect_to_entry("ost-api.xfyun.test") + ";" + fake->connect_to_entry("upload-ost-api.xfyun.test");
    ::setenv("VELTO_TEST_CONNECT_TO", map.c_str(), 1);
    ::setenv("VELTO_TEST_EXTRA_CA_FILE", ca_.ca_pem.c_str(), 1);
    ::setenv("VELTO_XUNFEI_API_HOST", "ost-api.xfyun.test", 1);
    ::setenv("VELTO_XUNFEI_UPLOAD_HOST", "upload-ost-api.xfyun.test", 1);
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // The blanks here and the prefix on the key are deliberate: the job must send "app-1" and sign
    // with "api-key", or the fake would refuse the requests.
    settings.app_key = " app-1 ";
    settings.authorization = "Bearer api-key";
    settings.api_secret = "api-secret";
  }
  // The variables name this test's fake and directories, which are gone once the fixture is
  // destroyed.
  void TearDown() override { clear_env(); }

  // The arguments only point to settings and vocabulary, which live in the fixture and outlast the
  // call. A test changes those members before calling run.
  std::expected<Json, std::string> run(const fs::path& audio, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    EngineJobArgs a;
    a.timeout = timeout;
    a.audio_path = audio;
    a.settings = &settings;
    a.vocabulary = &vocabulary;
    a.data_root = dir.path();
    return xunfei_speed_asr_job(a);
  }
  fs::path pcm(const std::string& name, std::uint64_t size) {
    const fs::path p = dir / name;
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) >> 3);
    test::write_file(p, bytes);
    return p;
  }
  // Recordings and logs go to dir, while TMPDIR points to tmp, so anything found here was left
  // behind by the job.
  bool tmp_is_empty() const { return fs::is_empty(tmp.path()); }

  static inline test::TempDir* ca_dir_ = nullptr;
  static inline testing::TestCa ca_;
  test::TempDir dir;
  test::TempDir tmp;
  std::unique_ptr<FakeXunfei> fake;
  speech::OnlineTranscribeBridge settings;
  OnlineVocabulary vocabulary;
};

TEST_F(XunfeiJobTest, SlicedAtThirtyMebibytes) {
  // Exactly 30 MiB, or 3 * 10'485'760 bytes, is already sent in slices; one byte less goes up in a
  // single request, as the next test shows.
  const fs::path audio = pcm("long.PCM", 31'457'280);
  // The second term has 21 characters and is cut to 16, which brings the warning expected below.
  vocabulary = online_vocabulary_from_hotwords("张三 abcdefghijklmnopqrstu");
  settings.accent = "  cantonese ";
  auto doc = run(audio);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ((*doc)["engine"], "iflytek:speed-transcription:file");
  EXPECT_EQ((*doc)["full_text"], "第一句。第二句。");
  EXPECT_EQ((*doc)["duration_sec"], 3.0);
  EXPECT_EQ((*doc)["warnings"], Json::array({"online_vocabulary_truncated_xunfei_speed_asr_hotword"}));

  const auto all = fake->requests();
  std::vector<std::string> paths;
  for (const auto& r : all) {
    EXPECT_TRUE(r.signature_ok) << r.path << ": " << r.refusal;
    paths.push_back(r.path);
  }
  // The order matters to the vendor's protocol: init gives the upload id that the slices carry,
  // complete gives the address for the task, and the task gives the id for the query.
  EXPECT_EQ(paths, (std::vector<std::string>{"/file/mpupload/init", "/file/mpupload/upload", "/file/mpupload/upload",
                                             "/file/mpupload/upload", "/file/mpupload/complete", "/v2/ost/pro_create",
                                             "/v2/ost/query"}));
  EXPECT_EQ(all[0].host, "upload-ost-api.xfyun.test");
  EXPECT_EQ(all[5].host, "ost-api.xfyun.test");
  std::set<std::string> request_ids;
  // Request 0 is the init call, so i serves both as index and as the slice number counted from 1.
  for (int i = 1; i <= 3; ++i) {
    const auto& parts = all[i].parts;
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].filename, "slice_" + std::to_string(i) + ".bin");
    EXPECT_EQ(parts[0].size, kXunfeiSliceBytes);
    EXPECT_EQ(parts[1].head, "app-1");
    request_ids.insert(parts[2].head);
    EXPECT_EQ(parts[3].head, "up-1");
    EXPECT_EQ(parts[4].head, std::to_string(i));
  }
  // A set drops duplicates, so three entries mean that each slice had a request id of its own.
  EXPECT_EQ(request_ids.size(), 3u);
  // The fake puts the received slices together, and the result must equal the recording byte for
  // byte.
  EXPECT_EQ(fake->uploaded(), test::read_file(audio));
  const Json complete = Json::parse(all[4].json);
  EXPECT_EQ(complete["upload_id"], "up-1");
  // Writing the parsed JSON again gives the same text only if the job sent it in that compact
  // form.
  EXPECT_EQ(all[4].json, to_compact(complete));  // keys in order, no blanks

  const Json task = Json::parse(all[5].json);
  EXPECT_EQ(task["business"]["accent"], "cantonese");
  EXPECT_EQ(task["business"]["dhw"], "张三,abcdefghijklmnop");
  EXPECT_EQ(task["business"]["language"], "zh_cn");
  EXPECT_EQ(task["business"]["domain"], "pro_ost_ed");
  EXPECT_EQ(task["business"]["vspp_on"], 0);
  // The address comes from the reply to the complete call, and audio_size is the size of the whole
  // recording, not of a slice.
  EXPECT_EQ(task["data"], Json::parse(R"({"audio_url":"https://xfyun-ost.test/audio/a.wav","audio_src":"http",
      "audio_size":31457280,"format":"audio/L16;rate=16000","encoding":"raw"})"));
  EXPECT_EQ(Json::parse(all[6].json), Json::parse(R"({"common":{"app_id":"app-1"},"business":{"task_id":"task-1"}})"));
  EXPECT_TRUE(tmp_is_empty());
  const std::string log = test::read_file(dir / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO xunfei upload bytes=31457280 multipart=true"), std::string::npos);
  // Counted in characters, not bytes: 2 + 1 + 16 = 19.
  EXPECT_NE(log.find("INFO xunfei dhw chars=19"), std::string::npos);
  // The API secret must not reach the log, whatever else is recorded there.
  EXPECT_EQ(log.find("api-secret"), std::string::npos);
}

TEST_F(XunfeiJobTest, SingleUploadAndTaskReplies) {
  // One byte under 30 MiB, the largest recording sent in a single request.
  const fs::path audio = pcm("short.pcm", 31'457'279);
  vocabulary = online_vocabulary_from_hotwords("   ");
  fake->set_result(R"({"code":"0","data":{"task_status":null,"status":3}})");
  // Without a "task_status" key, "status" 3 means finished, so this reply ends the run. The body
  // set just above would not, because a "task_status" of null hides "status".
  fake->script("/v2/ost/query", {{200, R"({"code":0,"data":{"status":3,"result":{"lattice":[
      {"begin":0,"end":900,"json_1best":{"st":{"rt":[{"ws":[{"cw":[{"w":"好"}]}]}]}}}]}}})"}});
  auto doc = run(audio);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(fake->count("/file/upload"), 1u);
  const auto upload = fake->requests_to("/file/upload").at(0);
  // A single upload has three parts, without the upload and slice ids, and keeps the recording's
  // own file name.
  ASSERT_EQ(upload.parts.size(), 3u);
  EXPECT_EQ(upload.parts[0].filename, "short.pcm");
  EXPECT_EQ(upload.parts[0].size, 31'457'279u);
  const Json task = Json::parse(fake->requests_to("/v2/ost/pro_create").at(0).json);
  // Blank hotwords leave the key out altogether, and no log line about it is written.
  EXPECT_FALSE(task["business"].contains("dhw"));
  EXPECT_EQ(task["business"]["accent"], "mandarin");
  EXPECT_EQ(test::read_file(dir / "logs" / "desktop.log").find("dhw chars"), std::string::npos);

  // Task replies, each failing the next run in its own way.
  struct Case {
    const char* path;
    ScriptedReply reply;
    std::string error;
  };
  // The body outweighs the HTTP status: a 500 with code 0 and usable data still succeeds, both for
  // the upload and for the task. A task id that is a number is refused. Code 11201 arrives with
  // status 200 here and gives the plain default text, not the quota text that
  // xunfei_ost_error_text has for it. A reply that is not JSON becomes the error itself.
  const Case cases[] = {
      {"/v2/ost/pro_create", {200, R"({"code":0,"data":{"task_id":7}})"}, "pro_create 缺少 task_id"},
      {"/v2/ost/pro_create", {200, R"({"code":11201})"}, "讯飞转写失败"},
      {"/v2/ost/pro_create", {500, R"({"code":0,"data":{"task_id":"t"}})"}, ""},
      {"/v2/ost/query", {200, R"({"code":0,"data":{"task_status":-1},"message":"音频解码失败"})"}, "音频解码失败"},
      {"/file/upload", {200, "not json"}, "not json"},
      {"/file/upload", {503, R"({"message":"busy"})"}, R"(讯飞上传 HTTP 503 Service Unavailable: {"message":"busy"})"},
      {"/file/upload", {500, R"({"code":0,"data":{"url":"https://u"}})"}, ""},
  };
  for (const Case& c : cases) {
    // Lets the run finish whenever the step under test passes; it has the status as the text "4"
    // and the list at "/data/lattice". The row's own reply is set afterwards, so that it replaces
    // this one when both are for the query.
    fake->script("/v2/ost/query", {{200, R"({"code":0,"data":{"task_status":"4","lattice":[{"begin":0,
        "json_1best":{"st":{"rt":[{"ws":[{"cw":[{"w":"好"}]}]}]}}}]}})"}});
    fake->script(c.path, {c.reply});
    const auto before = fake->count(c.path);
    auto r = run(audio);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.path << " " << c.reply.body;
    EXPECT_EQ(fake->count(c.path), before + 1) << "never repeated after a response";
    // Clears the scripted reply, so that it cannot affect the next row.
    fake->script(c.path, {});
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_F(XunfeiJobTest, PollingUntilTheDeadline) {
  const fs::path audio = pcm("a.pcm", 1000);
  // task_status null while status is 3: still running, until the deadline.
  fake->set_result(R"({"code":0,"data":{"task_status":null,"status":3}})");
  // One second leaves room for a single query, as the count below confirms, and the run then ends
  // with the timeout error.
  auto r = run(audio, std::chrono::seconds(1));
  EXPECT_EQ(r.error(), "讯飞转写轮询超时");
  EXPECT_EQ(fake->count("/v2/ost/query"), 1u);
  EXPECT_TRUE(tmp_is_empty());

  // A wrong secret: the fake refuses the signature, and the run says so.
  settings.api_secret = "other";
  // The upload is the first signed request, so the refusal surfaces there. The fake's reply has no
  // code and is therefore reported with status and raw body.
  r = run(audio);
  EXPECT_EQ(r.error(), R"(讯飞上传 HTTP 403 Forbidden: {"message":"HMAC signature cannot be verified"})");
}

TEST_F(XunfeiJobTest, SlicedUploadFailures) {
  // Three full slices and one byte, so a complete upload takes four slice requests.
  const fs::path audio = pcm("long.pcm", 31'457'281);
  struct Case {
    const char* path;
    ScriptedReply reply;
    std::string error;
  };
  // Each row breaks one step and expects the run to stop there with the error of that step. An
  // upload_id that is a number is refused, and a complete reply must carry an address even when
  // its code is 0.
  const Case cases[] = {
      {"/file/mpupload/init", {200, R"({"code":0,"data":{"upload_id":5}})"}, "分块 init 缺少 upload_id"},
      {"/file/mpupload/init", {502, "gateway"}, "讯飞 HTTP 502 Bad Gateway: gateway"},
      {"/file/mpupload/upload", {200, "<html>oops</html>"}, "<html>oops</html>"},
      {"/file/mpupload/upload", {200, R"({"code":1,"ok":0})"}, "讯飞上传失败"},
      {"/file/mpupload/complete", {200, R"({"code":0,"data":{}})"}, "讯飞上传响应缺少 data.url"},
  };
  for (const Case& c : cases) {
    fake->script(c.path, {c.reply});
    auto r = run(audio);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.path;
    fake->script(c.path, {});
    EXPECT_TRUE(tmp_is_empty());
  }
  EXPECT_EQ(fake->count("/file/mpupload/upload"), 1u + 1u + 4u);  // one slice each, then all four
  // No run got an address for its audio, so no task may have been created.
  EXPECT_EQ(fake->count("/v2/ost/pro_create"), 0u);

  // A proxy that refuses connections: each request goes once more without it.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port());
  ::setenv("https_proxy", dead.c_str(), 1);
  const auto before = fake->request_count();
  // With 100 bytes the job needs three requests. The refused attempts through the proxy never
  // reach the fake and do not show in its count.
  auto ok = run(pcm("s.pcm", 100));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(fake->request_count(), before + 3);  // upload, task, query: each arrived once
}

TEST_F(XunfeiJobTest, CredentialProbeVerdicts) {
  // The same signed query the job sends; the fake checks its signature.
  const std::string ok = "讯飞 OST 可达，凭证已通过签名校验；首次转写以实际上传结果为准。";
  const std::string rejected = "讯飞凭证被拒绝，请检查 AppID、APISecret、APIKey。";
  const std::string failed = "讯飞凭证校验失败，请检查 AppID、APISecret、APIKey。";
  struct Case {
    ScriptedReply reply;
    std::string state;
    std::string message;
  };
  // The query names a task that does not exist, so "not found" is good news: the signature was
  // accepted. That test comes before the status, which is why 403 with code 10401 is available
  // while other 401 and 403 replies are unauthorized. A status of 200 still fails if the message
  // speaks of HMAC. Unlike xunfei_task_not_found, "desc" counts here when "message" is absent, but
  // a null "message" hides it, as the 404 row shows. An empty body with 200 passes.
  const Case cases[] = {
      {{200, R"({"code":10401,"message":"task not exist"})"}, "available", ok},
      {{403, R"({"code":"10401"})"}, "available", ok},
      {{200, R"({"code":0})"}, "available", ok},
      {{500, R"({"desc":"No Data Found"})"}, "available", ok},
      {{401, "anything"}, "unauthorized", rejected},
      {{403, "Signature Cannot Be Verified"}, "unauthorized", rejected},
      {{200, R"({"message":"bad HMAC"})"}, "unauthorized", failed},
      {{400, R"({"code":10105,"message":"M"})"}, "http-error", "讯飞 OST 错误 10105：M"},
      {{400, R"({"message":"M"})"}, "http-error", "讯飞 OST 错误 -1：M"},
      {{400, R"({"code":" 10401","message":"M"})"}, "http-error", "讯飞 OST 错误 -1：M"},
      {{200, R"({"message":null,"desc":"no data found"})"}, "available", ok},
      {{404, R"({"message":null,"desc":"no data found"})"}, "http-error",
       R"(讯飞 OST HTTP 404: {"message":null,"desc":"no data found"})"},
      {{500, "plain failure"}, "http-error", "讯飞 OST HTTP 500: plain failure"},
      {{200, ""}, "available", ok},
  };
  for (const Case& c : cases) {
    fake->script("/v2/ost/query", {c.reply});
    // The blanks around the app ID and key must be removed before signing; the checks after the
    // loop look for "app-9" and a valid signature.
    const auto r = xunfei_probe_from_request({" app-9 ", " api-key ", "api-secret", 5000});
    EXPECT_EQ(r.state, c.state) << c.reply.body;
    EXPECT_EQ(r.message, c.message) << c.reply.body;
    EXPECT_EQ(r.status, c.reply.status);
    // The time is reported for failures as well, as long as a request was sent.
    EXPECT_TRUE(r.latency_ms.has_value());
    EXPECT_EQ(r.endpoint, "https://ost-api.xfyun.test/v2/ost/query");
  }
  const auto sent = fake->requests_to("/v2/ost/query");
  // One request for each row, so the probe does not repeat a call that failed.
  ASSERT_EQ(sent.size(), std::size(cases));
  EXPECT_TRUE(sent[0].signature_ok) << sent[0].refusal;
  // The exact text matters because the digest in the signature covers these bytes.
  EXPECT_EQ(sent[0].json, R"({"business":{"task_id":"fzkjm-lbboj-twucxev-gcer-jh"},"common":{"app_id":"app-9"}})");

  // The fake's own refusal of a wrong secret reads as a credential failure.
  fake->script("/v2/ost/query", {});
  // With the script cleared, the fake checks the signature itself and refuses the wrong secret.
  auto wrong = xunfei_probe_from_request({"app", "api-key", "wrong", 5000});
  EXPECT_EQ(wrong.state, "unauthorized");
  EXPECT_EQ(wrong.message, rejected);
  // A blank credential sends nothing.
  const auto before = fake->request_count();
  // The secret is only blanks. The probe stops before any request, so there is neither a status
  // nor a time to report.
  auto blank = xunfei_probe_from_request({"app", "key", "  ", 5000});
  EXPECT_EQ(blank.state, "unconfigured");
  EXPECT_FALSE(blank.latency_ms.has_value());
  EXPECT_FALSE(blank.status.has_value());
  EXPECT_EQ(fake->request_count(), before);
}

}  // namespace
}  // namespace velto::stt
