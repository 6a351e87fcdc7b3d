// LLM post-processing commands: automatic punctuation, segment refinement,
// stage-B proofreading, export polish, the cancel commands, the built-in
// prompts, the connection probe and Ollama detection.
#include "core/app_state.h"
#include "core/text.h"
#include "ipc/commands/registry.h"
#include "postprocess/auto_punctuate.h"
#include "postprocess/cancel_registry.h"
#include "postprocess/export_polish_run.h"
#include "postprocess/ollama.h"
#include "postprocess/probe.h"
#include "postprocess/prompts.h"
#include "postprocess/refine.h"
#include "postprocess/requests.h"
#include "postprocess/stage_b_proofread.h"

namespace velto::ipc {

namespace pp = postprocess;

namespace {

// Both cancel commands decode the same request type, export polish included, and differ only in
// the kind they pass. The id is trimmed first, so " run-7 " is looked up as "run-7"; an id
// registered with outer spaces would not match.
Reply cancel_command(CommandContext& c, std::string_view kind) {
  auto registry = c.state<pp::PostprocessCancelRegistry>("cancelState");
  const auto req = c.arg<pp::PostprocessCancelAutoPunctuateRequest>("req");
  return answer(pp::cancel_postprocess_request(*registry, std::string(text::trim(req.request_id)), kind));
}

}  // namespace

// The long-running commands are asynchronous and share one registry, found under "cancelState",
// with the synchronous cancel commands. That sharing is what lets a cancel reach work still in
// progress, so the key must be the same in all of them.
void register_postprocess_commands(CommandTable& t) {
  t.add_async("postprocess_auto_punctuate", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    auto registry = c.state<pp::PostprocessCancelRegistry>("cancelState");
    const auto req = c.arg<pp::PostprocessAutoPunctuateRequest>("req");
    return answer(pp::postprocess_auto_punctuate(st->app_data_root, *registry, req));
  });

  t.add_async("postprocess_refine_segments", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    auto registry = c.state<pp::PostprocessCancelRegistry>("cancelState");
    const auto req = c.arg<pp::PostprocessRefineSegmentsRequest>("req");
    return answer(pp::postprocess_refine_segments(st->app_data_root, *registry, req));
  });

  // This operation receives the whole AppState, where the other model commands here are given only
  // the data root path.
  t.add_async("postprocess_stage_b_proofread", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    auto registry = c.state<pp::PostprocessCancelRegistry>("cancelState");
    const auto req = c.arg<pp::PostprocessStageBProofreadRequest>("req");
    return answer(pp::postprocess_stage_b_proofread(*st, *registry, req));
  });

  t.add_async("postprocess_export_polish", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    auto registry = c.state<pp::PostprocessCancelRegistry>("cancelState");
    const auto req = c.arg<pp::PostprocessExportPolishRequest>("req");
    // The progress callback captures this reference, so it may be called only while the handler is
    // running, not stored for later.
    const AppHandle& app = c.app();
    return answer(pp::postprocess_export_polish(st->app_data_root, *registry, req,
                                                [&app](std::size_t batch, std::size_t total) {
                                                  // The emit hook may be unset, and calling an empty
                                                  // function would throw. The test lets the polish run
                                                  // to its end with nobody listening; progress travels
                                                  // as events, and the command still gives one reply
                                                  // at the end.
                                                  if (app.emit) {
                                                    app.emit("export-polish-progress",
                                                             to_compact(pp::export_polish_progress_json(batch, total)));
                                                  }
                                                }));
  });

  // The kind is the feature's display name, handed to the registry along with the id. Each of
  // these two lines must keep the name of its own feature.
  t.add_sync("postprocess_cancel_auto_punctuate", [](CommandContext& c) { return cancel_command(c, "自动标点"); });
  t.add_sync("postprocess_cancel_export_polish", [](CommandContext& c) { return cancel_command(c, "导出润色"); });

  t.add_sync("get_llm_prompt_defaults",
             [](CommandContext&) { return reply::ok(pp::to_json(pp::get_llm_prompt_defaults())); });

  // No cancel registry is passed, so the two cancel commands above have no hold on a running
  // probe.
  t.add_async("llm_probe_connection", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<pp::LlmProbeConnectionRequest>("req");
    return answer(pp::llm_probe_connection(st->app_data_root, req));
  });

  // Needs no managed state, only the request. The detection returns a plain status with no error
  // side, so this handler has no text rejection of its own to give.
  t.add_async("ollama_detect_status", [](CommandContext& c) {
    const auto req = c.arg<pp::OllamaDetectRequest>("req");
    return reply::ok(pp::to_json(pp::ollama_detect_status(req)));
  });
}

}  // namespace velto::ipc
