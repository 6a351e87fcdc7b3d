/*
 * Drives transcription in two shapes. The blocking run does preflight, then a companion upload or
 * an online dispatch, then the shared finishing step, all under one timeline. The asynchronous
 * shape is split: the start call uploads the recording, parks its timeline under the job id and
 * leaves one companion request counted, and the finalize call reads the job's status, takes the
 * timeline back, saves the segments and ends that count. Errors travel as user-facing text, and
 * cancellation is recognised by comparing that text with speech::kCancelledText.
 */
#include "transcribe/runs.h"

#include "asr/activity.h"
#include "asr/local_token.h"
#include "core/desktop_log.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "lexicon/hotwords.h"
#include "media/media_base.h"
#include "projects/queries.h"
#include "stt/vocabulary.h"
#include "media/duration_probe.h"
#include "speech/failure_codes.h"
#include "transcribe/finish_run.h"
#include "transcribe/local_gate.h"
#include "transcribe/online_engines.h"
#include "transcribe/timeline_file.h"
#include "transcribe/companion_reply.h"
#include "speech/upload.h"

#include <fmt/format.h>

#include <cmath>

namespace velto::transcribe {

namespace fs = std::filesystem;
namespace http = net::http;

// Four times the duration plus 300 seconds, held between 600 and 7200. A 60 s file gives 540 and
// is raised to 600, 1000 s gives 4300, and 1800 s gives 7500 and is cut to 7200. An unknown,
// non-finite or non-positive duration gets the minimum.
std::uint64_t local_transcribe_timeout_sec(std::optional<double> duration_sec) {
  if (!duration_sec || !std::isfinite(*duration_sec) || *duration_sec <= 0.0) return 600;
  const double limit = std::ceil(4.0 * *duration_sec) + 300.0;
  if (!(limit < 7200.0)) return 7200;  // also for values past any integer range
  return std::max<std::uint64_t>(600, static_cast<std::uint64_t>(limit));
}

// Text for the log line only: "None" without a value, otherwise the number inside "Some(...)".
std::string debug_optional_seconds(std::optional<double> duration_sec) {
  if (!duration_sec) return "None";
  // Exponent written without "+" and leading zeros: 1e16, 1e-5.
  std::string n = format_double(*duration_sec);
  // For "1e-05" the mantissa is "1", the sign "-" and the digits "05", which lose their leading
  // zero and are joined again as "1e-5".
  if (const auto e = n.find('e'); e != std::string::npos) {
    std::string mantissa = n.substr(0, e);
    std::string exp = n.substr(e + 1);
    std::string sign;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
      if (exp[0] == '-') sign = "-";
      exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    n = mantissa + "e" + sign + exp;
  }
  return "Some(" + n + ")";
}

// Works on bytes, so each byte of a multi-byte UTF-8 character gets its own escape. "a b" becomes
// "a%20b" and "/" becomes "%2F"; an "&" in a job id therefore cannot begin another query
// parameter.
std::string percent_encode_component(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The unsigned type matters: with a signed char, bytes from 0x80 up would give a negative index
  // into kHex.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

namespace {

void log(const core::AppState& st, std::string_view line) { core::append_desktop_log(st.app_data_root, line); }

// The result is dropped on purpose: a timeline file that cannot be written does not change what
// the run returns.
void write_timeline(const speech::TranscribeTimelineRecorder& t, const core::AppState& st) {
  (void)write_transcribe_timeline_file(t, st.app_data_root);
}

// What both starting paths need before any upload. The audio path is already resolved and known to
// be a regular file; duration is empty when the probe found none.
struct Preflight {
  projects::FileDetail file;
  lexicon::GlossaryHotwords hotwords;
  fs::path audio;
  std::optional<double> duration;
};

// The file's row, its hot words, the recording behind the read guard and its
// duration (stored when probed). Marks the timeline failed where the audio
// itself is the problem; database failures are left to the caller.
std::expected<Preflight, std::string> run_preflight(const core::AppState& st, std::string_view file_id,
                                                    speech::TranscribeTimelineRecorder& t) {
  speech::timeline_begin_stage(t, speech::kStagePreflight);
  Preflight pf;
  {
    // The connection lives only in this block, so it is not held while the file is checked and
    // probed.
    auto conn = core::get_pooled_connection(st);
    if (!conn) return std::unexpected(conn.error());
    auto file = projects::load_file_detail(**conn, file_id);
    if (!file) return std::unexpected(file.error());
    auto words = lexicon::build_glossary_hotwords(**conn);
    if (!words) return std::unexpected(words.error());
    pf.file = std::move(*file);
    pf.hotwords = std::move(*words);
  }
  if (!pf.file.audio_path) {
    // timeline_fail_from_error both marks the timeline and hands back the text to return.
    return std::unexpected(speech::timeline_fail_from_error(t, std::string(kFileWithoutAudioText)));
  }
  auto audio = media::resolve_stored_audio_path(st, *pf.file.audio_path);
  if (!audio) {
    log(st, "ERROR transcribe audio_scope_rejected");
    speech::timeline_fail_stage(t, speech::kStagePreflight, "audio_scope_rejected", audio.error());
    return std::unexpected(audio.error());
  }
  std::error_code ec;
  // The error_code overload keeps a file system error from throwing; it is reported as a missing
  // recording instead.
  if (!fs::is_regular_file(*audio, ec) || ec) {
    log(st, "ERROR transcribe audio_missing");
    speech::timeline_fail_stage(t, speech::kStagePreflight, "audio_missing", kAudioMissingText);
    return std::unexpected(std::string(kAudioMissingText));
  }
  pf.audio = std::move(*audio);
  pf.duration = media::probe_media_duration_sec(pf.audio);
  if (pf.duration) {
    // Storing the duration is best effort: without a connection, or if the update fails, the run
    // goes on with the probed value.
    if (auto conn = core::get_pooled_connection(st)) (void)projects::update_file_duration(**conn, file_id, *pf.duration);
  }
  return pf;
}

// Marks the cancellation but does not write the timeline file; project_run_transcribe does that
// for every failed run.
std::expected<RunTranscribeOutcome, std::string> cancelled_run(const core::AppState& st,
                                                               speech::TranscribeTimelineRecorder& t) {
  log(st, "INFO transcribe_cancelled");
  speech::timeline_cancelled(t);
  return std::unexpected(std::string(speech::kCancelledText));
}

// The body of a blocking run. It returns at the first failure without writing the timeline, which
// is left to project_run_transcribe.
std::expected<RunTranscribeOutcome, std::string> run_transcribe_sync(const core::AppState& st,
                                                                     const RunTranscribeArgs& args,
                                                                     const speech::RunCancelRegistration& registration,
                                                                     speech::TranscribeTimelineRecorder& t) {
  auto pf = run_preflight(st, args.file_id, t);
  if (!pf) return std::unexpected(pf.error());
  log(st, "INFO transcribe_stage=preflight");

  const stt::OnlineVocabulary vocabulary = stt::online_vocabulary_from_hotwords(pf->hotwords.text);
  const bool truncated = pf->hotwords.counts.truncated;

  FinishRunInput finish;
  // finish carries plain pointers to the state and the timeline. Both outlive it because
  // finish_transcribe_run is called before this function returns.
  finish.state = &st;
  finish.file_id = args.file_id;
  finish.duration_sec = pf->duration;
  finish.hotwords_truncated = truncated;
  finish.timeline = &t;

  if (!args.online) {
    asr::record_sidecar_activity_now();
    finish.vocabulary_warnings =
        stt::online_vocabulary_warnings(stt::OnlineVocabularyEngine::kLocal, vocabulary, truncated);
    const std::string base = local_asr_base(args.asr_base_url);
    // The gate comes before the upload, so a companion that is not ready is reported without any
    // audio being sent.
    if (auto gate = local_transcribe_gate(base, st.app_data_root); !gate) return std::unexpected(gate.error());
    const std::uint64_t limit = local_transcribe_timeout_sec(pf->duration);
    log(st, fmt::format("INFO transcribe local audio_duration_sec={} timeout_s={}", debug_optional_seconds(pf->duration),
                        limit));
    speech::MultipartTranscribeArgs upload;
    upload.url = base + "/v1/transcribe";
    upload.audio_path = pf->audio;
    upload.hotwords = vocabulary.hotwords;
    upload.cancel = registration.pair();
    upload.time_limit = std::chrono::seconds(limit);
    upload.data_root = st.app_data_root;
    upload.timeline = &t;
    auto reply = companion_transcribe_request(upload);
    if (!reply) {
      // A cancelled upload arrives as an ordinary error and is told apart only by its text, so the
      // constant must be passed through unchanged.
      if (reply.error() == speech::kCancelledText) return cancelled_run(st, t);
      return std::unexpected(reply.error());
    }
    // The head must be moved out first: once the whole reply has been moved into companion, there
    // would be nothing left here to take.
    finish.reply = std::move(reply->head);
    finish.companion = std::move(*reply);
    finish.mode = FinishMode::kLocal;
  } else {
    finish.vocabulary_warnings = stt::online_vocabulary_warnings(
        stt::online_vocabulary_engine(args.online->native_adapter), vocabulary, truncated);
    OnlineDispatchRequest req;
    req.state = &st;
    req.timeline = &t;
    req.audio_path = pf->audio;
    req.vocabulary = vocabulary;
    req.settings = *args.online;
    req.cancel = registration.pair();
    auto reply = online_engine_hooks().dispatch(req);
    // The cancel flag is checked even when the dispatch succeeded, so a transcript that arrives
    // after the user cancelled is dropped and never saved.
    if (registration.fired() || (!reply && reply.error() == speech::kCancelledText)) return cancelled_run(st, t);
    if (!reply) return std::unexpected(reply.error());
    finish.reply = std::move(*reply);
    finish.mode = FinishMode::kOnline;
  }
  return finish_transcribe_run(std::move(finish));
}

// The segments are saved: a timeline that cannot be recorded (memory, disk)
// is logged and never turns the run into a failure.
void record_success_timeline(const core::AppState& st, speech::TranscribeTimelineRecorder& t, RunTranscribeOutcome& result) {
  // Success is marked before the snapshot so that the snapshot shows the final state. The snapshot
  // is stored before the file is written, so an exception from the write still leaves it in the
  // result.
  try {
    speech::timeline_succeed(t, result.warnings);
    result.transcribe_timeline = to_json(speech::timeline_snapshot(t));
    write_timeline(t, st);
  } catch (const std::exception& e) {
    log(st, std::string("WARN transcribe timeline_after_save_unavailable err=") + e.what());
  }
}

}  // namespace

// Owns the timeline of a blocking run and closes it on both ways out: success through
// record_success_timeline, any error through the lines at the end.
std::expected<RunTranscribeOutcome, std::string> project_run_transcribe(const core::AppState& state,
                                                                        speech::TranscribeCancelState& cancel_state,
                                                                        const RunTranscribeArgs& args) {
  // Online runs count too: the idle stop must not end the companion while
  // any run is in flight. Ends after the timeline file is written.
  asr::SidecarRequestScope inflight;
  auto t = speech::timeline_new(args.file_id, args.online ? "online" : "local");
  if (args.request_id) {
    const std::string_view id = text::trim(*args.request_id);
    // A request id of only whitespace leaves the timeline's own job id in place.
    if (!id.empty()) t.job_id = std::string(id);
  }
  // Held until the function returns, so the run can be cancelled for as long as it works; its pair
  // is handed to the upload or the dispatch.
  const speech::RunCancelRegistration registration(cancel_state, args.request_id);
  auto result = run_transcribe_sync(state, args, registration, t);
  if (result) {
    record_success_timeline(state, t, *result);
    return result;
  }
  speech::timeline_fail_from_error(t, result.error());
  write_timeline(t, state);
  return result;
}

// On success this returns with the job still running: the request stays counted and the timeline
// stays pending until finalize_async_transcribe picks them up.
std::expected<TranscribeAsyncStartResult, std::string> project_transcribe_async_start(
    const core::AppState& state, std::string_view file_id, const std::optional<std::string>& asr_base_url) {
  auto t = speech::timeline_new(std::string(file_id), "local");
  auto pf = run_preflight(state, file_id, t);
  if (!pf) {
    // Database failures leave no timeline; a refused recording is recorded.
    if (speech::timeline_outcome(t) == speech::kOutcomeFailed) write_timeline(t, state);
    return std::unexpected(pf.error());
  }
  const std::string base = local_asr_base(asr_base_url);

  // Counted only after preflight, so the early return above has nothing to undo. Every failure
  // from here on must go through fail, which takes the count back; a plain return would leave the
  // companion looking busy.
  asr::record_sidecar_request_start();
  auto fail = [&](std::string e) -> std::expected<TranscribeAsyncStartResult, std::string> {
    asr::record_sidecar_request_end();
    speech::timeline_fail_from_error(t, e);
    write_timeline(t, state);
    return std::unexpected(std::move(e));
  };
  if (auto gate = local_transcribe_gate(base, state.app_data_root); !gate) return fail(gate.error());
  log(state, "INFO transcribe_async_start");

  speech::MultipartTranscribeArgs upload;
  upload.url = base + "/v1/transcribe/async";
  upload.audio_path = pf->audio;
  upload.hotwords = pf->hotwords.text;
  upload.time_limit = std::chrono::seconds(local_transcribe_timeout_sec(pf->duration));
  upload.data_root = state.app_data_root;
  upload.timeline = &t;
  auto reply = companion_transcribe_request(upload);
  if (!reply) return fail(reply.error());
  const Json& head = reply->head;
  // Checked in this order because head may be something other than an object. A numeric job_id is
  // refused as well.
  if (!head.is_object() || !head.contains("job_id") || !head["job_id"].is_string()) {
    return fail("侧车未返回 job_id");
  }
  const std::string job_id = head["job_id"].get<std::string>();
  // The id is set before the recorder is moved into the pending store. After that move t must not
  // be used, so no call to fail may follow.
  t.job_id = job_id;
  store_pending_async_timeline(job_id, std::move(t));
  log(state, "INFO transcribe_async job_id=" + job_id);
  return TranscribeAsyncStartResult{job_id};
}

namespace {

// Ends the request the asynchronous start left counted, on every way out.
struct EndsSidecarRequest {
  ~EndsSidecarRequest() { asr::record_sidecar_request_end(); }
};

// Asks once for the job's status, with a 30 second limit and a cap on the body size. Failures are
// sorted as no answer, a non-2xx status, and a 2xx whose body could not be received or parsed;
// each is logged before its text is returned.
std::expected<CompanionReply, std::string> read_job_status(const core::AppState& st, const std::string& url) {
  constexpr std::uint64_t kLimitSecs = 30;
  http::Request req;
  req.url = url;
  req.timeout = std::chrono::seconds(kLimitSecs);
  req.max_body_bytes = speech::kMaxTranscribeReplyBytes;
  asr::with_local_token_header(req);
  auto res = http::shared_async_client().send(req);
  if (!res && !res.error().status) {
    log(st, "ERROR transcribe_status connect " + core::redact_log_text(res.error().message));
    return std::unexpected(speech::local_asr_send_error_text(res.error(), kLimitSecs));
  }
  const long status = res ? res->status : *res.error().status;
  if (status < 200 || status > 299) {
    // The body is made valid UTF-8 and redacted before it reaches the log or the error text. When
    // the body did not arrive, the excerpt is built from an empty string.
    const std::string excerpt = core::redact_log_excerpt(text::to_valid_utf8(res ? res->body : std::string()));
    log(st, fmt::format("ERROR transcribe_status http {} {}", status, excerpt));
    // A status that has its own user text takes precedence over the generic "ASR status HTTP"
    // form.
    if (auto token_text = speech::local_asr_http_error_text(static_cast<std::uint32_t>(status), excerpt)) {
      return std::unexpected(std::move(*token_text));
    }
    return std::unexpected(fmt::format("ASR status HTTP {}: {}", status, excerpt));
  }
  // Only 2xx answers get here. A broken transfer and an unparsable body share the log line below.
  std::string error_text;
  if (!res) {
    error_text = res.error().message;
  } else if (auto reply = read_companion_reply(res->body)) {
    return std::move(*reply);
  } else {
    error_text = reply.error();
  }
  log(st, "ERROR transcribe_status json " + error_text);
  return std::unexpected(std::move(error_text));
}

// Reads a whole number that fits 32 bits, otherwise nothing: 3 gives 3, while -1, 2.5, "3" and
// 4294967296 all give nullopt.
std::optional<std::uint32_t> window_value(const Json& status, const char* key) {
  if (!status.is_object()) return std::nullopt;
  auto it = status.find(key);
  if (it == status.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values are range-checked as uint64, since the largest of them do not fit the signed
  // type used below.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  const auto v = it->get<std::int64_t>();
  if (v < 0 || v > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Phases with a fixed text come first, then error.message, then the top-level message, then a
// general text. With both messages present, the one inside error wins.
std::string unfinished_job_text(const Json& status, const std::string& phase) {
  if (phase == "unknown") return "转写任务不存在（侧车可能已重启）";
  if (phase == "cancelled") return std::string(speech::kCancelledText);
  if (status.is_object()) {
    if (auto e = status.find("error"); e != status.end() && e->is_object()) {
      if (auto m = e->find("message"); m != e->end() && m->is_string()) return m->get<std::string>();
    }
    if (auto m = status.find("message"); m != status.end() && m->is_string()) return m->get<std::string>();
  }
  return "转写未完成";
}

}  // namespace

// Completes a job begun by project_transcribe_async_start. Until the pending timeline is taken, a
// failure returns its text and leaves that timeline untouched; afterwards every way out writes the
// timeline file.
std::expected<RunTranscribeOutcome, std::string> finalize_async_transcribe(
    const core::AppState& state, std::string_view file_id, std::string_view job_id,
    const std::optional<std::string>& asr_base_url) {
  asr::record_sidecar_activity_now();
  // Declared ahead of the first return so that an early database failure also ends the counted
  // request.
  const EndsSidecarRequest ends_request;

  lexicon::GlossaryHotwords words;
  {
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(conn.error());
    auto built = lexicon::build_glossary_hotwords(**conn);
    if (!built) return std::unexpected(built.error());
    words = std::move(*built);
  }
  const bool truncated = words.counts.truncated;
  auto vocabulary = stt::online_vocabulary_warnings(stt::OnlineVocabularyEngine::kLocal,
                                                    stt::online_vocabulary_from_hotwords(words.text), truncated);

  // Any base is asked; the token header still goes only to the loopback companion.
  const std::string base = local_asr_base(asr_base_url);
  const std::string url = base + "/v1/transcribe/status?job_id=" + percent_encode_component(job_id);
  // A failed status request leaves the job's timeline pending for a retry.
  auto read = read_job_status(state, url);
  if (!read) return std::unexpected(read.error());
  // Points into read, so it must not be used once the head is moved into finish near the end.
  const Json* status = &read->head;

  // A reply without a readable phase is handled like a job the companion does not know.
  std::string phase = "unknown";
  if (status->is_object()) {
    if (auto p = status->find("phase"); p != status->end() && p->is_string()) phase = p->get<std::string>();
  }
  auto taken = take_pending_async_timeline(job_id);
  // Without a pending timeline a new one is started, so the outcome is still recorded, though
  // without the stages of the upload.
  speech::TranscribeTimelineRecorder t = taken ? std::move(*taken) : speech::timeline_new(std::string(file_id), "local");
  t.job_id = std::string(job_id);

  auto fail = [&](std::string e) -> std::expected<RunTranscribeOutcome, std::string> {
    speech::timeline_fail_from_error(t, e);
    write_timeline(t, state);
    return std::unexpected(std::move(e));
  };

  // Every phase but "done" ends here with an error, a job still in progress included, and the
  // timeline has already been taken by then.
  if (phase != "done") {
    std::string e = unfinished_job_text(*status, phase);
    // A cancelled job is closed as cancelled and not passed to fail, which would record it as an
    // error.
    if (phase == "cancelled") {
      speech::timeline_cancelled(t);
      write_timeline(t, state);
      return std::unexpected(std::move(e));
    }
    return fail(std::move(e));
  }

  // Progress is set only when both numbers are valid; one alone says nothing about how far the job
  // came.
  if (auto wi = window_value(*status, "window_index"), wc = window_value(*status, "window_count"); wi && wc) {
    speech::timeline_set_window_progress(t, *wi, *wc);
  }

  // The file row is loaded again because this call receives only ids, and nothing from the start
  // call's preflight is kept. The block also gives the connection back before the probe.
  std::optional<fs::path> audio;
  {
    auto conn = core::get_pooled_connection(state);
    if (!conn) return fail(conn.error());
    auto file = projects::load_file_detail(**conn, file_id);
    if (!file) return fail(file.error());
    if (!file->audio_path) return fail(std::string(kFileWithoutAudioText));
    auto resolved = media::resolve_stored_audio_path(state, *file->audio_path);
    if (!resolved) return fail(resolved.error());
    audio = std::move(*resolved);
  }
  const auto duration = media::probe_media_duration_sec(*audio);
  if (duration) {
    if (auto conn = core::get_pooled_connection(state)) (void)projects::update_file_duration(**conn, file_id, *duration);
  }

  FinishRunInput finish;
  finish.state = &state;
  finish.file_id = std::string(file_id);
  // As in the blocking run, the head leaves the reply before the rest of it is moved.
  finish.reply = std::move(read->head);
  finish.companion = std::move(*read);
  finish.duration_sec = duration;
  finish.vocabulary_warnings = std::move(vocabulary);
  finish.hotwords_truncated = truncated;
  finish.timeline = &t;
  finish.mode = FinishMode::kAsyncFinalize;
  auto result = finish_transcribe_run(std::move(finish));
  // finish_transcribe_run leaves closing the timeline to its caller, so a failure is recorded and
  // written here.
  if (!result) return fail(result.error());
  record_success_timeline(state, t, *result);
  return result;
}

}  // namespace velto::transcribe
