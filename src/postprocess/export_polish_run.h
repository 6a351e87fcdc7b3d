#pragma once
// Export polish as a job: each batch sent with a token budget and a time
// limit that grow with it, resent once without JSON mode when a hosted
// service refuses it, decoded and aligned; an undecodable answer is retried
// in halves (24 lines or more) or once colder. The command runs the batches
// one after another, reporting progress before each, and merges them; each
// next batch's first body, and the reply's text of the batches done, are
// built while a batch awaits its reply.
#include "core/json_struct.h"
#include "postprocess/cancel_registry.h"
#include "postprocess/export_polish.h"
#include "postprocess/llm_config.h"
#include "postprocess/requests.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::postprocess {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr double kPolishFirstTemperature = 0.15;
inline constexpr double kPolishColdTemperature = 0.05;
inline constexpr std::size_t kPolishSplitThreshold = 24;

// What every batch of one command shares.
struct PolishRunContext {
  ResolvedLlmConfig settings;
  bool loopback = false;
  std::string request_id;  // trimmed; empty: not cancellable
  std::string rule_hints;
  std::string glossary_hints;
  std::optional<PostprocessPromptOverrides> overrides;
  PostprocessCancelRegistry* registry = nullptr;
  std::filesystem::path app_data_root;  // for the desktop log
};

// One attempt's request body: the JSON, its compact text and the limits
// that go with it.
struct PolishRequestBody {
  Json body;
  std::string text;
  std::uint32_t max_tokens = 0;
  std::chrono::seconds limit{0};
};

struct PolishBatchJob {
  std::string batch_text;
  std::size_t line_count = 0;
  std::optional<PolishBatchPosition> position;
  double temperature = kPolishFirstTemperature;
  bool json_mode = true;
  // The first attempt's body when it was built ahead of its turn (for this
  // job at the first temperature); never carried into a retry.
  std::shared_ptr<PolishRequestBody> prepared;
  // Runs while a request of this job awaits its reply; must not throw.
  std::function<void()> while_waiting;
};

struct PolishBatchResult {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> break_after_line;
  std::uint64_t latency_ms = 0;
};

// max(72 per line, 2 per character, 512) + 768, at most 28000.
std::uint32_t polish_max_tokens(std::size_t line_count, std::size_t chars);
// Loopback: 120 s + 1 s per 500 characters, at most 900; else 45 s + 1 s per 1500, at most 180.
std::chrono::seconds polish_time_limit(std::size_t chars, bool loopback);

// "format":"json" for a local server, "response_format" json_object otherwise.
void add_json_mode(Json& body, bool loopback, bool json_mode);

bool is_retryable_polish_error(std::string_view failure);
// The first 160 characters, with "…" when there were more.
std::string truncate_chars_160(std::string_view text);

// The body of an attempt at `job` as it stands (its temperature and JSON mode).
PolishRequestBody polish_request_body(const PolishRunContext& ctx, const PolishBatchJob& job);

// One attempt, with at most one resend without JSON mode.
std::expected<PolishBatchResult, std::string> polish_batch_request(const PolishRunContext& ctx,
                                                                   const PolishBatchJob& job);
std::expected<PolishBatchResult, std::string> run_polish_batch_with_retry(const PolishRunContext& ctx,
                                                                          const PolishBatchJob& job);

struct PostprocessExportPolishResponse {
  std::vector<std::string> punct_lines;
  std::vector<std::uint64_t> break_after_line;
  std::string provider;
  std::uint64_t latency_ms = 0;
  // The punctLines elements as append_punct_lines_json wrote them, batch by
  // batch while later batches were awaited; the same lines as punct_lines.
  // Absent: written from punct_lines.
  std::optional<std::string> punct_lines_json;
};
constexpr auto json_struct(core::jr::Tag<PostprocessExportPolishResponse>) {
  using S = PostprocessExportPolishResponse;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessExportPolishResponse", jr::UnknownKeys::kIgnore,
                         jr::required<&S::punct_lines>("punctLines"),
                         jr::required<&S::break_after_line>("breakAfterLine"), jr::required<&S::provider>("provider"),
                         jr::required<&S::latency_ms>("latencyMs"));
}
using PostprocessExportPolishResult = PostprocessExportPolishResponse;
// to_compact(to_json(r)), written straight from the record: the reply of a
// long transcript is hundreds of kilobytes.
std::string to_json_text(const PostprocessExportPolishResponse& r);
// Appends `lines` as JSON array elements (after a comma when `out` is not
// empty), as to_json_text writes them; on failure `out` is left as it was.
void append_punct_lines_json(std::string& out, const std::vector<std::string>& lines);

// The "export-polish-progress" payload {"batch","total"}.
OJson export_polish_progress_json(std::size_t batch, std::size_t total);

// `progress(k, total)` runs just before batch k.
std::expected<PostprocessExportPolishResponse, std::string> postprocess_export_polish(
    const std::filesystem::path& app_data_root, PostprocessCancelRegistry& cancel_state,
    const PostprocessExportPolishRequest& req, const std::function<void(std::size_t, std::size_t)>& progress);

}  // namespace velto::postprocess
