// Parse and re-cut of a 3-hour online result with 60,000 timed words:
//   - a DashScope-style document (long segments with their words) read with
//     the argument parser, re-cut along its words and normalised;
//   - an OpenAI verbose reply (segments and words) parsed into a document;
// each beside python3's json.load of the same file. Prints medians and ratios.
#include "core/json_parse.h"
#include "core/process.h"
#include "core/text.h"
#include "stt/reply_parsers.h"
#include "stt/segment_normalize.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velto;

namespace {

// Builds two large JSON files in a temporary folder and times how long the parsers take to turn
// them into segments. Both come from one loop over the same synthetic words, so the two formats
// carry the same text and timing. Every timed run reads its file from disk again, as the python3
// comparison does. The folder is removed after the figures are printed, since the file sizes are
// still read from it there.
constexpr int kWords = 60'000;
constexpr double kSeconds = 3 * 3600.0;

// Runs fn the given number of times and returns the middle wall time in milliseconds, so one slow
// run, such as the first with a cold file cache, doesn't decide the result. With 5 runs it is the
// third smallest. runs must be at least 1, or there is no element to return.
double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

const char* const kPool[] = {"我们", "今天", "讲", "村里", "的", "历史", "那个", "时候", "大家", "都", "很", "穷"};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The script times json.load itself, so the start of the interpreter isn't counted, and prints the
// third of five sorted times in milliseconds. A failed start or a non-zero exit gives -1.
double python_load_ms(const fs::path& file) {
  core::ProcessOptions o;
  o.argv = {"python3", "-c",
            "import json,sys,time\n"
            "ts=[]\n"
            "for _ in range(5):\n"
            "  t=time.perf_counter(); json.load(open(sys.argv[1],encoding='utf-8')); ts.append(time.perf_counter()-t)\n"
            "ts.sort(); print(ts[2]*1000)\n",
            file.string()};
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  if (!r || r->exit_code != 0) return -1;
  return std::stod(r->out);
}

}  // namespace

int main() {
  // The process id keeps runs that overlap in time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("velto-stt-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 10,800,000 ms over 60,000 words gives 180 ms for each word.
  const double step_ms = kSeconds * 1000.0 / kWords;

  // DashScope-style: 36 s segments, words with sentence ends every 12 words.
  Json words = Json::array();
  Json vendor_words = Json::array();
  std::string full;
  for (int i = 0; i < kWords; ++i) {
    std::string w = kPool[i % std::size(kPool)];
    // The pool has 12 entries, so each sentence is one pass through it: word 5 takes the comma and
    // word 11 the full stop.
    if (i % 12 == 11) w += "。";
    else if (i % 6 == 5) w += "，";
    // Each word fills 80% of its step: word 1 runs from 180 to 324 ms, which leaves a pause of 36
    // ms before word 2 at 360.
    const auto start = static_cast<std::uint64_t>(i * step_ms);
    const auto end = static_cast<std::uint64_t>(i * step_ms + step_ms * 0.8);
    words.push_back({{"text", w}, {"start_ms", start}, {"end_ms", end}});
    // The same times in seconds, as the verbose reply gives them: 180 ms becomes 0.18.
    vendor_words.push_back({{"word", w}, {"start", start / 1000.0}, {"end", end / 1000.0}});
    full += w;
  }
  Json segments = Json::array();
  // This makes 300 segments of 36 s, each spanning 200 words. Their text is filler that doesn't
  // match the words.
  for (double s = 0; s < kSeconds; s += 36) {
    segments.push_back({{"start_sec", s}, {"end_sec", std::min(s + 36, kSeconds)}, {"text", std::string(90, 'x')},
                        {"confidence", nullptr}, {"low_confidence", false}, {"kind", "speech"}});
  }
  const Json doc = {{"schema_version", "1"}, {"segments", segments},   {"full_text", full},
                    {"engine", "dashscope:fun-asr:file"}, {"duration_sec", kSeconds}, {"warnings", Json::array()},
                    {"timed_words", words}};
  const fs::path doc_file = dir / "dashscope_document.json";
  // The temporary stream is closed at the end of the statement, so the whole file is on disk
  // before it is read or measured.
  std::ofstream(doc_file, std::ios::binary) << to_compact(doc);

  Json openai_segments = Json::array();
  // One segment for each sentence: 5,000 segments of 2.16 s.
  for (int i = 0; i < kWords; i += 12) {
    openai_segments.push_back({{"start", i * step_ms / 1000.0}, {"end", (i + 12) * step_ms / 1000.0}, {"text", "句子"}});
  }
  const Json openai = {{"text", full}, {"duration", kSeconds}, {"segments", openai_segments}, {"words", vendor_words}};
  const fs::path openai_file = dir / "openai_verbose.json";
  std::ofstream(openai_file, std::ios::binary) << to_compact(openai);

  std::size_t recut_segments = 0;
  const double recut_ms = median_ms(5, [&] {
    // Parsed anew in each run, because the calls below work on this document in place and a second
    // run must not start from the first one's result.
    auto parsed = core::parse_json(read_all(doc_file));
    Json& d = *parsed;
    const auto r = stt::online_segments_from_timed_words(d, d["engine"].get<std::string>());
    (void)stt::online_segments_normalize(d, kSeconds, stt::default_word_axis_options());
    // Carried out of the lambda for the printout, which also shows whether the re-cut produced a
    // plausible number of segments.
    recut_segments = r.segments;
  });
  std::size_t openai_segments_out = 0;
  const double openai_ms = median_ms(5, [&] {
    auto parsed = core::parse_json(read_all(openai_file));
    auto out = stt::openai_verbose_json_parse(*parsed);
    openai_segments_out = (*out)["segments"].size();
  });
  const double py_doc = python_load_ms(doc_file);
  const double py_openai = python_load_ms(openai_file);
  std::printf("dashscope document (%.1f MB, %d words): parse+re-cut+normalise %.1f ms (%zu segments); "
              "python3 json.load %.1f ms; ratio %.2fx\n",
              static_cast<double>(fs::file_size(doc_file)) / 1e6, kWords, recut_ms, recut_segments, py_doc,
              recut_ms / py_doc);
  std::printf("openai verbose reply (%.1f MB): parse+document %.1f ms (%zu segments); python3 json.load %.1f ms; "
              "ratio %.2fx\n",
              static_cast<double>(fs::file_size(openai_file)) / 1e6, openai_ms, openai_segments_out, py_openai,
              openai_ms / py_openai);
  // The goal covers only the two C++ times, and a miss is only printed: the exit code stays 0.
  std::printf("goal: under 300 ms each: %s\n", recut_ms < 300 && openai_ms < 300 ? "met" : "MISSED");
  fs::remove_all(dir);
  return 0;
}
