#pragma once
// Export polish as pure text work: the body's line model and its cutting
// into batches and halves, the two prompt texts of one batch, the check of a
// user's instructions template, and the decoding of a batch reply into
// exactly as many lines as were sent, plus the merge of consecutive batches.
#include "postprocess/polish_lines.h"
#include "postprocess/runtime_bridge.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::postprocess {

inline constexpr std::size_t kPolishSingleBatchLimit = 120;
inline constexpr std::size_t kPolishBatchSize = 100;
inline constexpr std::size_t kPolishMaxBodyChars = 120'000;

// (index from 1, total), present only for bodies of two or more batches.
using PolishBatchPosition = std::pair<std::size_t, std::size_t>;

std::size_t count_body_lines(std::string_view body);

// Up to 120 lines: one batch; more: batches of 100. Each joined by U+001E.
std::vector<std::string> split_polish_batches(std::string_view body);
// The same from lines already split, with each batch's line count.
struct PolishBatch {
  std::string text;
  std::size_t line_count = 0;
};
std::vector<PolishBatch> polish_batches_of(const std::vector<std::string_view>& lines);
// How many batches that makes, and batch k (from 1) of them alone.
std::size_t polish_batch_count(std::size_t line_count);
PolishBatch polish_batch_of(const std::vector<std::string_view>& lines, std::size_t k);

// The first n/2 lines and the rest, each joined by U+001E; nothing below 2 lines.
std::optional<std::pair<std::string, std::string>> halve_polish_batch(std::string_view batch);

std::string select_export_polish_system(const std::optional<std::string>& override_text);

// The instructions template (override or default) with its placeholders filled.
std::string build_export_polish_prompts(std::string_view batch, std::size_t line_count, std::string_view rule_hints,
                                        std::string_view glossary_hints,
                                        const std::optional<PolishBatchPosition>& position,
                                        const std::optional<std::string>& template_override);

// A blank template stands for the default; otherwise all four placeholders
// must be there.
std::expected<void, std::string> validate_export_polish_template(std::string_view template_text);

// The object the model is asked for; "punct_lines" and "breakAfterLine" are
// second names of the first two members.
struct ExportPolishReply {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> break_after_line;
  std::vector<std::string> paragraphs;
};
// Reads exactly one JSON value; a repeated member (or its second name) refuses it.
ExportPolishReply read_export_polish_reply(std::string_view json_text);  // throws core::jr::ReadError

struct DecodedPolishReply {
  std::vector<std::string> lines;  // exactly n
  std::vector<std::uint64_t> break_after_line;
  // The model's own lines, trimmed, kept only when there were not n of them:
  // the alignment places them by content.
  std::vector<std::string> reply_lines;
};

std::expected<DecodedPolishReply, std::string> parse_export_polish_reply(std::string_view content, std::size_t n);
std::expected<DecodedPolishReply, std::string> finish_polish_reply(ExportPolishReply reply, std::size_t n);

// Trimmed, CRLF turned into LF, padded with empty texts or folded into n.
std::vector<std::string> normalize_polish_lines(std::vector<std::string> lines, std::size_t n);

// Exactly n lines; a blank or missing line becomes the batch's own line.
// n lines stay in place; more or fewer are placed on the batch's lines by
// content (as `align_polish_lines_by_content`), or by position when the
// batch does not hold n lines or the reply is too far off.
std::vector<std::string> align_polish_lines(std::vector<std::string> lines, std::size_t n, std::string_view batch);

struct PolishBatchLines {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> break_after_line;
};
// Lines concatenated, breaks offset into the whole body, sorted and unique;
// a break after the last line of a batch that is not the last is dropped.
PolishBatchLines merge_polish_batches(std::vector<PolishBatchLines> results,
                                      const std::vector<std::size_t>& counts);

}  // namespace velto::postprocess
