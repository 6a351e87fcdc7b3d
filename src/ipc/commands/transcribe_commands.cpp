// Transcription runs, their timeline and cancellation, and the local
// companion's preferences as the front end reads them.
#include "asr/asr_prefs.h"
#include "core/app_state.h"
#include "ipc/commands/registry.h"
#include "speech/cancel.h"
#include "speech/online_bridge.h"
#include "transcribe/runs.h"
#include "transcribe/timeline_file.h"

namespace velto::ipc {

namespace {

using core::AppState;
using speech::TranscribeCancelState;

}  // namespace

// Two ways to transcribe are registered here: one command that answers with the outcome of the
// whole run, and a start and finalize pair that the caller links by a job id. The bodies only
// decode arguments and pass on results; the lambdas capture nothing, so what they share lives in
// the registered states.
void register_transcribe_commands(CommandTable& t) {
  t.add_async("project_run_transcribe", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    // The same registered state is handed to project_cancel_transcribe, which is how a cancel
    // command can reach a run on another thread.
    auto cancel = c.state<speech::TranscribeCancelState>("cancelState");
    transcribe::RunTranscribeArgs args;
    args.file_id = c.arg<std::string>("fileId");
    args.asr_base_url = c.opt<std::string>("asrBaseUrl");
    args.online = c.opt<speech::OnlineTranscribeBridge>("online");
    // Optional, while the cancel command requires its requestId: a run started without one gives
    // the caller no id to name in a cancel.
    args.request_id = c.opt<std::string>("requestId");
    return answer(transcribe::project_run_transcribe(*st, *cancel, args));
  });

  t.add_async("project_transcribe_async_start", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto file_id = c.arg<std::string>("fileId");
    const auto base = c.opt<std::string>("asrBaseUrl");
    return answer(transcribe::project_transcribe_async_start(*st, file_id, base));
  });

  t.add_async("project_transcribe_async_finalize", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    // Each argument is read in its own statement, so they are decoded in the written order. Inside
    // the call the order would be unspecified, and with two bad arguments the one reported could
    // vary.
    const auto file_id = c.arg<std::string>("fileId");
    const auto job_id = c.arg<std::string>("jobId");
    const auto base = c.opt<std::string>("asrBaseUrl");
    return answer(transcribe::finalize_async_transcribe(*st, file_id, job_id, base));
  });

  // Synchronous, so it does not queue for a pool thread behind the asynchronous runs; with the
  // pool full of runs, a cancel posted there would wait for the work it is meant to stop.
  t.add_sync("project_cancel_transcribe", [](CommandContext& c) {
    auto cancel = c.state<speech::TranscribeCancelState>("cancelState");
    const auto request_id = c.arg<std::string>("requestId");
    return answer(speech::project_cancel_transcribe(*cancel, request_id));
  });

  t.add_sync("get_last_transcribe_timeline", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    auto snapshot = transcribe::get_last_transcribe_timeline(st->app_data_root);
    // No recorded timeline is a success with null, not a rejection.
    return snapshot ? reply::ok(speech::to_json(*snapshot)) : reply::null();
  });

  t.add_sync("record_transcribe_timeline_poll_progress", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto job_id = c.arg<std::string>("jobId");
    // Both window numbers are read as unsigned 32-bit values and passed on as they come; this body
    // does not compare the index with the count.
    const auto index = c.arg<std::uint32_t>("windowIndex");
    const auto count = c.arg<std::uint32_t>("windowCount");
    return answer(transcribe::record_transcribe_timeline_poll_progress(st->app_data_root, job_id, index, count));
  });

  t.add_sync("record_transcribe_timeline_poll_failure", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto job_id = c.arg<std::string>("jobId");
    const auto message = c.arg<std::string>("errorMessage");
    return answer(transcribe::record_transcribe_timeline_poll_failure(st->app_data_root, job_id, message));
  });

  t.add_sync("get_local_asr_recognition_language_pref", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return reply::ok(OJson(asr::get_local_asr_recognition_language_pref(st->app_data_root)));
  });

  t.add_sync("get_local_asr_hub_model_pref", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    // result_json chooses the form from the type: an optional without a value becomes null, a text
    // stays a plain string, and a record goes through its to_json.
    return reply::ok(result_json(asr::get_local_asr_hub_model_pref(st->app_data_root)));
  });
}

}  // namespace velto::ipc
