/*
 * Cuts a body into batches of lines, writes the prompt for one batch, and turns the model's answer
 * back into lines and break indices for that batch. A reply goes through
 * parse_export_polish_reply, which tries JSON shapes first and plain text last, and then through
 * align_polish_lines, which puts the lines back on the batch's own. merge_polish_batches at the
 * end shifts each batch's breaks to whole-body indices. The functions share no state, so the
 * caller must hand the same line count to the prompt, the decoding, the alignment and the merge.
 */
#include "postprocess/export_polish.h"

#include "core/json_parse.h"
#include "core/json_struct.h"
#include "core/running_text.h"
#include "core/text.h"
#include "postprocess/json_extract.h"
#include "postprocess/polish_align.h"
#include "postprocess/prompts.h"

#include <fmt/format.h>

#include <algorithm>

namespace velto::postprocess {

namespace jr = core::jr;

namespace {

template <class Line>
std::string join_lines(const std::vector<Line>& lines, std::size_t from, std::size_t to) {
  // One separator goes between two lines, so three lines need two; the test keeps an empty range
  // from wrapping below zero.
  std::size_t size = to > from ? to - from - 1 : 0;
  for (std::size_t i = from; i < to; ++i) size += lines[i].size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += kPolishLineSeparator;
    out += lines[i];
  }
  return out;
}

// Makes one pass over the old text and never rescans what it inserted: "\r\r\n" with CR LF turned
// into LF gives "\r\n", not "\n". `from` must not be empty, since the search would then find the
// same place forever.
void replace_all_in(std::string& s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return;
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto at = s.find(from, pos);
    if (at == std::string::npos) break;
    out.append(s, pos, at - pos);
    out.append(to);
    pos = at + from.size();
  }
  out.append(s, pos);
  s = std::move(out);
}

// Non-negative whole break indices, named "usize" in error texts.
struct UsizeList {
  template <jr::JsonValue J>
  static std::vector<std::uint64_t> read(const J& v) {
    if (!v.is_array()) jr::invalid_type(v, "a sequence");
    std::vector<std::uint64_t> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(jr::Usize::read(e));
    return out;
  }
};

constexpr auto kExportPolishReplySpec = [] {
  using S = ExportPolishReply;
  // Every member has a default, so an object without lines still reads; finish_polish_reply is the
  // one that refuses it.
  return jr::describe<S>("ExportPolishPayload", jr::UnknownKeys::kIgnore,
                         jr::with_default<&S::lines>("lines", "punct_lines"),
                         jr::with_default<&S::break_after_line, UsizeList>("break_after_line", "breakAfterLine"),
                         jr::with_default<&S::paragraphs>("paragraphs"));
}();

// A whole text as a non-empty JSON array of strings.
std::optional<std::vector<std::string>> read_string_array(std::string_view text) {
  try {
    auto lines = jr::Reader<std::vector<std::string>>::read(jr::parse_document(text));
    // An empty array counts as no answer, so the caller goes on to its next way of reading the
    // reply.
    if (lines.empty()) return std::nullopt;
    return lines;
  } catch (const jr::ReadError&) {
    return std::nullopt;
  }
}

// The usual reply, arrays under the reply's own keys, read without a tree;
// anything else (another value, a repeated key, a wrong kind) is left to the
// structure reader, which words the fault.
std::optional<ExportPolishReply> read_plain_polish_reply(std::string_view json_text) {
  auto members = core::parse_flat_array_object(json_text);
  if (!members) return std::nullopt;
  ExportPolishReply out;
  bool seen[3] = {false, false, false};
  for (auto& m : *members) {
    // Both names of a member map to one number, so "lines" beside "punct_lines" trips the repeat
    // test below just as "lines" given twice does.
    const int field = m.key == "lines" || m.key == "punct_lines"                ? 0
                      : m.key == "break_after_line" || m.key == "breakAfterLine" ? 1
                      : m.key == "paragraphs"                                    ? 2
                                                                                 : -1;
    if (field < 0) continue;
    if (seen[field]) return std::nullopt;
    seen[field] = true;
    if (field == 1) {
      // Strings among the break indices, such as ["3"], are not converted here. An empty array has
      // neither texts nor numbers and passes for any of the three members.
      if (!m.texts.empty()) return std::nullopt;
      out.break_after_line = std::move(m.numbers);
    } else {
      if (!m.numbers.empty()) return std::nullopt;
      (field == 0 ? out.lines : out.paragraphs) = std::move(m.texts);
    }
  }
  return out;
}

// Trimmed of Unicode white space, every CR LF inside a line turned into LF.
void trim_polish_lines(std::vector<std::string>& lines) {
  for (auto& line : lines) {
    // `t` is a view into `line`, so its offset is taken before the line changes. The tail is
    // erased first because erasing the front would shift the position where the tail begins.
    const std::string_view t = text::trim(line);
    if (t.size() != line.size()) {
      const auto from = static_cast<std::size_t>(t.data() - line.data());
      line.erase(from + t.size());
      line.erase(0, from);
    }
    replace_all_in(line, "\r\n", "\n");
  }
}

// Lines from the n-th on joined into the n-th.
void fold_surplus_lines(std::vector<std::string>& lines, std::size_t n) {
  // With n = 3 and five lines, the lines at 2, 3 and 4 become the one at 2. For n = 0 there is no
  // n-th line and n - 1 would wrap.
  if (lines.size() <= n || n == 0) return;
  std::string tail;
  // The surplus lines are one segment's text, read as running text.
  for (std::size_t i = n - 1; i < lines.size(); ++i) text::append_running_text(tail, lines[i]);
  lines.resize(n);
  lines[n - 1] = std::move(tail);
}

void fit_polish_lines(std::vector<std::string>& lines, std::size_t n) {
  // Only one of the two steps acts: a short reply is padded with empty texts, a long one is
  // folded, and n lines pass unchanged.
  if (lines.size() < n) lines.resize(n);
  fold_surplus_lines(lines, n);
}

// The lines fitted to n, and the model's own beside them when they were not n.
DecodedPolishReply decoded_lines(std::vector<std::string> lines, std::size_t n) {
  trim_polish_lines(lines);
  DecodedPolishReply out;
  // Copied after trimming but before fitting, because folding destroys the line boundaries that
  // the alignment by content needs.
  if (lines.size() != n) out.reply_lines = lines;
  fit_polish_lines(lines, n);
  out.lines = std::move(lines);
  return out;
}

// A line left blank becomes the batch's own line.
void restore_blank_lines(std::vector<std::string>& lines, const std::vector<std::string>& own) {
  // Stops at the shorter list, so an empty `own` changes nothing; align_polish_lines relies on
  // that when it did not cut the batch.
  for (std::size_t k = 0; k < lines.size() && k < own.size(); ++k) {
    if (text::trim(lines[k]).empty() && !text::trim(own[k]).empty()) lines[k] = own[k];
  }
}

}  // namespace

std::size_t count_body_lines(std::string_view body) { return split_polish_body_views(body).size(); }

namespace {
// 120 lines stay together, while 121 become batches of 100 and 21. No lines give size 0, which
// polish_batch_count tests before it divides.
std::size_t batch_size(std::size_t line_count) {
  return line_count <= kPolishSingleBatchLimit ? line_count : kPolishBatchSize;
}
}  // namespace

std::size_t polish_batch_count(std::size_t line_count) {
  const std::size_t size = batch_size(line_count);
  // Rounds up: 250 lines give (250 + 99) / 100 = 3 batches.
  return size == 0 ? 0 : (line_count + size - 1) / size;
}

PolishBatch polish_batch_of(const std::vector<std::string_view>& lines, std::size_t k) {
  const std::size_t size = batch_size(lines.size());
  // `k` must lie between 1 and polish_batch_count, or the subtractions here wrap. For 250 lines
  // and k = 3 the range is 200 to 250, a batch of 50.
  const std::size_t at = (k - 1) * size;
  const std::size_t end = std::min(lines.size(), at + size);
  return {join_lines(lines, at, end), end - at};
}

std::vector<PolishBatch> polish_batches_of(const std::vector<std::string_view>& lines) {
  std::vector<PolishBatch> out;
  for (std::size_t k = 1; k <= polish_batch_count(lines.size()); ++k) out.push_back(polish_batch_of(lines, k));
  return out;
}

std::vector<std::string> split_polish_batches(std::string_view body) {
  std::vector<std::string> out;
  for (auto& b : polish_batches_of(split_polish_body_views(body))) out.push_back(std::move(b.text));
  return out;
}

std::optional<std::pair<std::string, std::string>> halve_polish_batch(std::string_view batch) {
  const auto lines = split_polish_body_views(batch);
  if (lines.size() < 2) return std::nullopt;
  // An odd count leaves the extra line in the second half: 45 lines give 22 and 23. Neither half
  // is ever empty, so repeated halving comes to an end.
  const std::size_t half = lines.size() / 2;
  return std::pair{join_lines(lines, 0, half), join_lines(lines, half, lines.size())};
}

std::string select_export_polish_system(const std::optional<std::string>& override_text) {
  return prompt_or_default(override_text, kDefaultExportPolishSystem);
}

std::string build_export_polish_prompts(std::string_view batch, std::size_t line_count, std::string_view rule_hints,
                                        std::string_view glossary_hints,
                                        const std::optional<PolishBatchPosition>& position,
                                        const std::optional<std::string>& template_override) {
  std::string note;
  if (position) {
    note = fmt::format(
        "\n\n【分批 {}/{}】下列为全稿按顺序切分的连续片段；break_after_line **仅相对本段** 0 "
        "起行下标。若非语义自然段结尾，**不要**在本段最后一行后分段。",
        position->first, position->second);
  }
  // Glossary and rules share the one {rule_hints} placeholder. A blank part adds no heading, and
  // with both blank the placeholder just disappears.
  std::string hints;
  if (const auto g = text::trim(glossary_hints); !g.empty()) {
    hints += "\n\n项目专名/术语词表（如遇疑似同音、形近误写且与下列词条相符，请改为词条写法）：\n";
    hints += g;
  }
  if (const auto r = text::trim(rule_hints); !r.empty()) {
    hints += "\n\n项目稳定纠错规则（须在对应行落实，优先级高于你的推断）：\n";
    hints += r;
  }
  std::string out = prompt_or_default(template_override, kDefaultExportPolishInstructions);
  replace_all_in(out, "{line_count}", std::to_string(line_count));
  replace_all_in(out, "{batch_note}", note);
  replace_all_in(out, "{rule_hints}", hints);
  // The body goes in last, so a "{line_count}" or "{rule_hints}" that happens to stand in the
  // user's own text is left as it is.
  replace_all_in(out, "{body}", batch);
  return out;
}

std::expected<void, std::string> validate_export_polish_template(std::string_view template_text) {
  const auto t = text::trim(template_text);
  if (t.empty()) return {};
  std::string missing;
  // Collects all the missing placeholders before failing, so a template with only "{body}" is told
  // about the other three at once.
  for (const std::string_view p : {"{line_count}", "{batch_note}", "{rule_hints}", "{body}"}) {
    if (t.find(p) != std::string_view::npos) continue;
    if (!missing.empty()) missing += "、";
    missing += p;
  }
  if (missing.empty()) return {};
  return std::unexpected("导出润色 User 指令缺少占位符：" + missing + "。");
}

ExportPolishReply read_export_polish_reply(std::string_view json_text) {
  // The quick reader gives up without a reason; the structure reader then reads the same text
  // again and throws the error that callers report.
  if (auto plain = read_plain_polish_reply(json_text)) return std::move(*plain);
  ExportPolishReply out;
  jr::read_struct_into(&out, kExportPolishReplySpec.desc(), jr::parse_document(json_text));
  return out;
}

std::expected<DecodedPolishReply, std::string> parse_export_polish_reply(std::string_view content, std::size_t n) {
  // `c` owns the text that `t` views, so it has to live until the last attempt below.
  const std::string c = strip_reasoning_blocks(content);
  const std::string_view t = text::trim(c);
  try {
    // Only a read error moves on to the next attempt. An object that reads well but has no lines
    // returns its error from here at once.
    return finish_polish_reply(read_export_polish_reply(t), n);
  } catch (const jr::ReadError&) {
  }
  // Objects are tried before arrays, so that the inner array of a wrapped object is not taken for
  // the whole reply. Once an object has been found, a failure to read it is final and is worded
  // for the user.
  if (const auto object = extract_json_object(content)) {
    try {
      return finish_polish_reply(read_export_polish_reply(*object), n);
    } catch (const jr::ReadError& e) {
      return std::unexpected(std::string("模型未返回可解析的 JSON（需 lines + break_after_line）：") + e.what());
    }
  }
  // A bare array such as ["a","b"] supplies the lines only; the breaks stay empty.
  if (auto lines = read_string_array(t)) return decoded_lines(std::move(*lines), n);
  if (const auto span = find_balanced_json_array(t)) {
    if (auto lines = read_string_array(*span)) return decoded_lines(std::move(*lines), n);
  }
  // The last resort takes each non-blank line of text as one polished line. Blank ones are
  // dropped, so they do not count towards the tolerance below.
  std::vector<std::string> plain;
  std::size_t start = 0;
  while (start <= c.size()) {
    const auto nl = c.find('\n', start);
    const auto end = nl == std::string::npos ? c.size() : nl;
    if (const auto line = text::trim(std::string_view(c).substr(start, end - start)); !line.empty()) {
      plain.emplace_back(line);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The reply may fall short by a twentieth of n, or by 5 lines if that is more, but may never
  // exceed n. For n = 200 it needs 190 to 200 lines; for n = 100, 95 to 100. For n up to 5 the
  // lower bound is 0, which is why emptiness is tested apart.
  const std::size_t w = std::max<std::size_t>(n / 20, 5);
  const std::size_t lowest = n > w ? n - w : 0;
  // An empty reply is no answer, whatever the tolerance.
  if (!plain.empty() && plain.size() >= lowest && plain.size() <= n) {
    return decoded_lines(std::move(plain), n);
  }
  return std::unexpected(fmt::format("LLM 返回中未找到 JSON 对象。预期约 {} 行。预览：{}", n, text::take_chars(c, 120)));
}

std::expected<DecodedPolishReply, std::string> finish_polish_reply(ExportPolishReply reply, std::size_t n) {
  DecodedPolishReply out;
  if (!reply.lines.empty()) out = decoded_lines(std::move(reply.lines), n);
  // Break indices given by the model win over its paragraphs, which are not looked at then. The
  // test for n >= 2 keeps n - 2 from wrapping.
  if (!reply.break_after_line.empty()) {
    out.break_after_line = std::move(reply.break_after_line);
  } else if (!reply.paragraphs.empty() && n >= 2) {
    std::uint64_t total = 0;
    for (const auto& p : reply.paragraphs) total += text::char_count(p);
    std::uint64_t running = 0;
    for (std::size_t i = 0; i + 1 < reply.paragraphs.size(); ++i) {
      running += text::char_count(reply.paragraphs[i]);
      const std::uint64_t p = std::min(running, total);
      if (p > 0) out.break_after_line.push_back(std::min<std::uint64_t>(p - 1, n - 2));
    }
  }
  // This wording and the two failure texts of parse_export_polish_reply contain fragments that
  // is_retryable_polish_error searches for, so rewording them can switch off the retry.
  if (out.lines.empty()) return std::unexpected(std::string("模型未返回 lines（标点行）。请重试。"));
  return out;
}

std::vector<std::string> normalize_polish_lines(std::vector<std::string> lines, std::size_t n) {
  trim_polish_lines(lines);
  fit_polish_lines(lines, n);
  return lines;
}

std::vector<std::string> align_polish_lines(std::vector<std::string> lines, std::size_t n, std::string_view batch) {
  if (lines.size() != n && n > 0) {
    // A merged, dropped or split line shifts every later one: placed by
    // position, each would get its neighbour's polish.
    auto own = split_polish_body_lines(batch);
    // Content alignment needs the batch to split into as many lines as were announced; otherwise
    // the placing by position below takes over.
    if (own.size() == n) {
      if (auto aligned = align_polish_lines_by_content(lines, own)) {
        restore_blank_lines(*aligned, own);
        return std::move(*aligned);
      }
    }
  }
  // The batch's own lines fill gaps and blanks; a full reply without blanks
  // needs no cutting of the batch.
  const bool needed = lines.size() < n || std::any_of(lines.begin(), lines.begin() + std::min(n, lines.size()),
                                                      [](const std::string& l) { return text::trim(l).empty(); });
  const auto own = needed ? split_polish_body_lines(batch) : std::vector<std::string>();
  // Fills by position: with n = 3 and two lines in the reply, the third is the batch's own third
  // line. The bound on `own` covers a batch that holds fewer than n lines.
  while (lines.size() < n) {
    const std::size_t k = lines.size();
    lines.push_back(k < own.size() ? own[k] : std::string());
  }
  // Folding comes before the blanks are restored, since a blank n-th line may still receive text
  // from the surplus lines.
  fold_surplus_lines(lines, n);
  restore_blank_lines(lines, own);
  return lines;
}

PolishBatchLines merge_polish_batches(std::vector<PolishBatchLines> results, const std::vector<std::size_t>& counts) {
  PolishBatchLines out;
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    auto& r = results[i];
    out.lines.insert(out.lines.end(), std::make_move_iterator(r.lines.begin()), std::make_move_iterator(r.lines.end()));
    // Offsets follow the announced counts, not the number of lines in each result, so each count
    // must match its batch.
    const std::uint64_t g = i < counts.size() ? counts[i] : 0;
    const bool last = i + 1 == results.size();
    for (const auto b : r.break_after_line) {
      // With counts 3 and 2, a break at 2 in the first batch is dropped, while a break at 0 in the
      // second becomes 3. Testing g first matters because b + 1 wraps to 0 for the largest index.
      if (g != 0 && !last && b + 1 == g) continue;
      // Saturates rather than wrapping on a wild index.
      out.break_after_line.push_back(b > UINT64_MAX - offset ? UINT64_MAX : b + offset);
    }
    offset += g;
  }
  // The model may list breaks in any order, and std::unique removes only neighbouring duplicates,
  // so the sort must come first.
  std::sort(out.break_after_line.begin(), out.break_after_line.end());
  out.break_after_line.erase(std::unique(out.break_after_line.begin(), out.break_after_line.end()),
                             out.break_after_line.end());
  return out;
}

}  // namespace velto::postprocess
