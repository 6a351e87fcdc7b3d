// iFlytek speed transcription: credentials, a private work folder, the
// recording converted to 16 kHz mono PCM, the upload, a task, polls every
// 2 s until it finishes, and the result lattice as the run's document.
#include "stt/xunfei_speed_asr.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/process.h"
#include "core/text.h"
#include "core/uuid.h"
#include "media/audio_ffmpeg.h"
#include "stt/engine_jobs.h"
#include "stt/word_timing.h"
#include "stt/xunfei_reply.h"
#include "stt/xunfei_upload.h"
#include "speech/timeline.h"
#include "speech/upload.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>

namespace velto::stt {

namespace fs = std::filesystem;
namespace http = net::http;

namespace {

using Clock = std::chrono::steady_clock;
// Slept after a query that neither finished nor failed, including one for a task not yet known.
constexpr std::chrono::seconds kPollInterval{2};
// A marker passed through the error channel: xunfei_ost_post_json returns it for the query path
// only, and xunfei_poll_task turns it into another round, so it is not shown as an error text.
constexpr std::string_view kTaskNotFound = "__xunfei_query_task_not_found__";

// Absent and blank settings both come out empty, so callers need a single empty() test.
std::string trimmed(const std::optional<std::string>& v) { return v ? std::string(text::trim(*v)) : std::string(); }

// The job's folder in the temporary folder: made fresh (never an existing
// one), 0700, and removed with its contents however the job ends.
class WorkFolder {
 public:
  static std::expected<WorkFolder, std::string> create() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::unexpected("创建临时目录: " + core::io_error_text(ec));
    fs::create_directories(base, ec);
    if (ec) return std::unexpected("创建临时目录: " + core::io_error_text(ec));
    fs::path dir = base / ("xunfei_asr_" + new_uuid_v4());
    // mkdir fails when the name already exists, whereas create_directories would accept an
    // existing folder. That keeps the folder new, and the mode applies from the moment it exists.
    if (::mkdir(dir.c_str(), 0700) != 0) {
      return std::unexpected("创建临时目录: " + core::io_error_text(std::error_code(errno, std::generic_category())));
    }
    return WorkFolder(std::move(dir));
  }
  // The source must end up with an empty path, or its destructor would delete the folder the new
  // object now owns. A plain move leaves the old path unspecified, hence the exchange.
  WorkFolder(WorkFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() { remove(); }
  // May be called more than once: the path is cleared, so the destructor finds nothing to do after
  // an explicit call. A failed removal is ignored, and path() is empty afterwards.
  void remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
  }
  const fs::path& path() const { return path_; }

 private:
  explicit WorkFolder(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// A task request to the API host: the reply when its code is 0.
std::expected<Json, std::string> xunfei_ost_post_json(const XunfeiCredentials& creds, std::string_view path,
                                                      const Json& body, const core::CancelToken* cancel) {
  // Serialized once, so a repeated attempt signs and sends identical bytes.
  const XunfeiBody bytes = std::make_shared<const std::string>(to_compact(body));
  const bool query = path == "/v2/ost/query";
  auto reply = xunfei_send(
      [&] { return query ? xunfei_query_request(bytes, creds) : xunfei_api_post_request(path, bytes, creds); },
      cancel, "讯飞 OST HTTP 失败: ", "读取 OST 响应: ");
  if (!reply) return std::unexpected(reply.error());
  // A body that is not JSON becomes a reply with code -1, so it fails the code test below and ends
  // as an ordinary error text.
  Json json = xunfei_reply_json(reply->body);
  // Must come before the code tests, which would turn a 10401 reply into a final failure and end
  // the polling at the first early query.
  if (query && xunfei_task_not_found(json)) return std::unexpected(std::string(kTaskNotFound));
  // Code 0 counts as success whatever the HTTP status. Otherwise a 2xx reply is explained by its
  // own message, and another status by the text built from status and body.
  if (xunfei_reply_code_ok(json)) return json;
  if (reply->status >= 200 && reply->status <= 299) {
    return std::unexpected(core::redact_log_text(xunfei_reply_message(json)));
  }
  return std::unexpected(xunfei_ost_error_text(json, reply->status, reply->body));
}

// "/data/task_status", else (only when absent) "/data/status", as an integer.
std::int64_t task_status_of(const Json& reply) {
  const Json::json_pointer primary("/data/task_status");
  const Json::json_pointer fallback("/data/status");
  // The fallback depends on presence, not on kind: a task_status of null still wins over a usable
  // status and then reads as 0.
  const Json* v = reply.contains(primary) ? &reply.at(primary) : reply.contains(fallback) ? &reply.at(fallback) : nullptr;
  if (!v) return 0;
  // Wrapped as a "code" member to reuse that parser, so 3 and "3" both give 3. A missing or
  // unreadable status gives 0, which xunfei_poll_task takes as not finished yet.
  const Json wrapped = {{"code", *v}};
  return xunfei_reply_code(wrapped).value_or(0);
}

// Submits the uploaded recording and returns the id to poll. `size` must be that of the uploaded
// file, which after conversion differs from the original recording's.
std::expected<std::string, std::string> xunfei_create_task(const XunfeiCredentials& creds, const std::string& accent,
                                                           const std::optional<std::string>& dhw,
                                                           const std::string& audio_url, std::uint64_t size,
                                                           const fs::path& data_root, const core::CancelToken* cancel) {
  Json business = {{"request_id", new_uuid_v4()}, {"language", "zh_cn"}, {"domain", "pro_ost_ed"},
                   {"accent", accent},           {"vspp_on", 0},       {"speaker_num", 0}};
  // Blank hotwords are left out of the request altogether; others go out untrimmed, as they were
  // given.
  if (dhw && !text::trim(*dhw).empty()) business["dhw"] = *dhw;
  const Json body = {{"common", {{"app_id", creds.app_id}}},
                     {"business", std::move(business)},
                     {"data",
                      {{"audio_url", audio_url},
                       {"audio_src", "http"},
                       {"audio_size", size},
                       {"format", "audio/L16;rate=16000"},
                       {"encoding", "raw"}}}};
  core::append_desktop_log(data_root, "INFO xunfei pro_create submit");
  auto reply = xunfei_ost_post_json(creds, "/v2/ost/pro_create", body, cancel);
  if (!reply) return std::unexpected(reply.error());
  const Json::json_pointer task_ptr("/data/task_id");
  // at() throws on a missing path, so contains() has to be asked first. An id of another kind,
  // such as a number, is refused like a missing one.
  if (!reply->contains(task_ptr) || !reply->at(task_ptr).is_string()) {
    return std::unexpected(std::string("pro_create 缺少 task_id"));
  }
  return reply->at(task_ptr).get<std::string>();
}

// Queries until the task finishes, fails, is cancelled or runs out of time. Only the not-found
// marker is retried; another request error ends the loop at once, since xunfei_send has already
// done its own repeat.
std::expected<Json, std::string> xunfei_poll_task(const XunfeiCredentials& creds, const std::string& task_id,
                                                  std::chrono::seconds timeout, const fs::path& data_root,
                                                  const std::optional<speech::CancelPair>& cancel) {
  // Borrowed from `cancel`, which must outlive the loop; null means the requests cannot be
  // cancelled.
  const core::CancelToken* token = cancel && cancel->token ? cancel->token.get() : nullptr;
  // A steady clock, so a change of the system time neither shortens nor extends the wait.
  const auto deadline = Clock::now() + timeout;
  const Json body = {{"common", {{"app_id", creds.app_id}}}, {"business", {{"task_id", task_id}}}};
  while (true) {
    // Tested before the deadline, so a run that is both cancelled and late reports the
    // cancellation.
    if (auto ok = speech::check_transcribe_cancelled(cancel); !ok) return std::unexpected(ok.error());
    // Looked at only between requests, so a query already under way is not cut short by it. With a
    // 5 s timeout and instant replies, queries go out at 0, 2 and 4 s, and the round at 6 s gives
    // up.
    if (Clock::now() >= deadline) return std::unexpected(std::string("讯飞转写轮询超时"));
    auto reply = xunfei_ost_post_json(creds, "/v2/ost/query", body, token);
    if (!reply && reply.error() == kTaskNotFound) {
      core::append_desktop_log(data_root, "INFO xunfei query task not yet visible, retry");
      if (auto ok = speech::cancellable_sleep(kPollInterval, cancel); !ok) return std::unexpected(ok.error());
      continue;
    }
    if (!reply) return std::unexpected(reply.error());
    const std::int64_t status = task_status_of(*reply);
    core::append_desktop_log(data_root, fmt::format("INFO xunfei query task_status={}", status));
    // Status 3 or 4 ends the wait with the whole reply, whose lattice the job then parses. A
    // negative status fails, and other values, 0 included, mean another round.
    if (status == 3 || status == 4) return std::move(*reply);
    if (status < 0) return std::unexpected(core::redact_log_text(xunfei_reply_message(*reply)));
    if (auto ok = speech::cancellable_sleep(kPollInterval, cancel); !ok) return std::unexpected(ok.error());
  }
}

}  // namespace

std::expected<XunfeiCredentials, std::string> xunfei_credentials_check(const speech::OnlineTranscribeBridge& s) {
  XunfeiCredentials c;
  c.app_id = trimmed(s.app_key);
  if (c.app_id.empty()) return std::unexpected(std::string("讯飞 AppID 未配置"));
  std::string key = trimmed(s.authorization);
  // Trimmed before the prefix test and again after it: "  Bearer  abc " becomes "Bearer  abc",
  // then "abc". The prefix is matched with its capital B and one space, 7 characters in all.
  if (key.starts_with("Bearer ")) key = std::string(text::trim(std::string_view(key).substr(7)));
  if (key.empty()) return std::unexpected(std::string("讯飞 APIKey 未配置"));
  c.api_key = std::move(key);
  c.api_secret = trimmed(s.api_secret);
  if (c.api_secret.empty()) return std::unexpected(std::string("讯飞 APISecret 未配置"));
  return c;
}

std::expected<fs::path, std::string> xunfei_audio_normalize(const fs::path& recording, const fs::path& work_dir,
                                                            const core::CancelToken* cancel) {
  // Refuses an unacceptable recording before a folder or a process is spent on it.
  if (auto size = speech::audio_file_size_check(recording); !size) return std::unexpected(size.error());
  const std::string ext = recording.extension().string();
  // Decided by the extension alone, in either letter case; the content is not looked at. The path
  // returned is then the recording itself, outside `work_dir`, so a caller must not delete the
  // result as if it were a temporary file.
  if (text::is_valid_utf8(ext) && text::ascii_lower(ext) == ".pcm") return recording;

  const fs::path out = work_dir / "xunfei_normalized.wav";
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  if (ec) return std::unexpected("创建临时目录失败: " + core::io_error_text(ec));
  if (!text::is_valid_utf8(recording.string())) return std::unexpected(std::string("音频路径无效"));
  if (!text::is_valid_utf8(out.string())) return std::unexpected(std::string("输出路径无效"));
  // An absolute input can never be read as an ffmpeg option.
  const fs::path input = fs::absolute(recording, ec);
  if (ec) return std::unexpected(std::string("音频路径无效"));

  core::ProcessOptions o;
  // Options after -i describe the output. -nostdin keeps ffmpeg from waiting for keys, -y from
  // asking about an existing file, and the error log level leaves stderr short enough to serve as
  // the failure text below.
  o.argv = {media::ffmpeg_path(), "-y", "-nostdin", "-loglevel", "error", "-i", input.string(), "-ac", "1", "-ar",
            "16000", "-sample_fmt", "s16", out.string()};
  o.cancel = cancel;
  auto r = core::run_process(o);
  if (!r) return std::unexpected("启动 ffmpeg 失败: " + r.error());
  // Must precede the exit code test, or a conversion killed by the token would be reported as an
  // ffmpeg failure.
  if (r->cancelled) return std::unexpected(std::string(speech::kCancelledText));
  if (r->exit_code != 0) {
    const std::string err(text::trim(text::to_valid_utf8(r->err)));
    return std::unexpected(err.empty() ? std::string("ffmpeg 归一失败") : "ffmpeg 归一失败: " + err);
  }
  // Exit code 0 alone is not taken as proof that the file exists.
  if (!fs::is_regular_file(out, ec)) return std::unexpected(std::string("ffmpeg 未生成输出文件"));
  return out;
}

// Runs the steps in order, each needing the result of an earlier one, and returns the first error
// as it is. args.timeout limits the polling only, not the conversion or the upload.
std::expected<Json, std::string> xunfei_speed_asr_job(const EngineJobArgs& args) {
  const auto& settings = *args.settings;
  const core::CancelToken* token = args.cancel && args.cancel->token ? args.cancel->token.get() : nullptr;
  // Checked first, so a missing setting costs no folder, conversion or upload.
  auto creds = xunfei_credentials_check(settings);
  if (!creds) return std::unexpected(creds.error());
  std::string accent = trimmed(settings.accent);
  if (accent.empty()) accent = "mandarin";

  // From here on an early return still removes the folder, through the destructor.
  auto folder = WorkFolder::create();
  if (!folder) return std::unexpected(folder.error());
  auto converted = xunfei_audio_normalize(args.audio_path, folder->path(), token);
  if (!converted) return std::unexpected(converted.error());
  // Checked again because conversion changes the size: 16000 samples of 2 bytes make 32000 bytes a
  // second, so an hour takes about 115 MB even if the compressed original was small. This is also
  // the size the task request declares.
  auto size = speech::audio_file_size_check(*converted);
  if (!size) return std::unexpected(size.error());

  // The value may be absent while warnings exist; the warnings travel on to the result at the end.
  XunfeiHotwords hotwords = xunfei_hotword_list(*args.vocabulary);
  if (hotwords.value) {
    core::append_desktop_log(args.data_root, fmt::format("INFO xunfei dhw chars={}", text::char_count(*hotwords.value)));
  }
  auto audio_url = xunfei_upload_audio(*converted, *creds, args.data_root, token);
  if (!audio_url) return std::unexpected(audio_url.error());
  auto task_id = xunfei_create_task(*creds, accent, hotwords.value, *audio_url, *size, args.data_root, token);
  if (!task_id) return std::unexpected(task_id.error());
  auto final_reply = xunfei_poll_task(*creds, *task_id, args.timeout, args.data_root, args.cancel);
  if (!final_reply) return std::unexpected(final_reply.error());

  auto lattice = xunfei_lattice_parse(*final_reply);
  if (!lattice) return std::unexpected(lattice.error());
  core::append_desktop_log(args.data_root, fmt::format("INFO xunfei speed_asr segments={} full_text_len={}",
                                                       lattice->segments.size(), text::char_count(lattice->full_text)));
  // The upload is done and the lattice is in memory, so the files can go before the document is
  // built. A ".pcm" recording lies outside the folder and stays.
  folder->remove();
  return vendor_result_to_segments(std::move(lattice->segments), lattice->full_text, kXunfeiEngineId,
                                   lattice->duration_sec, hotwords.warnings);
}

}  // namespace velto::stt
