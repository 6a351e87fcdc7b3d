// FileDetail of 5,000 segments written and read back, against python3's
// json.dumps / json.loads on the same document. Prints medians and ratios.
#include "core/process.h"
#include "projects/payloads.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace velto;
using Clock = std::chrono::steady_clock;

namespace {

projects::FileDetail make_detail() {
  projects::FileDetail d;
  d.id = "bench-file";
  d.project_id = "bench-project";
  d.name = "访谈录音";
  d.file_type = "paired";
  d.audio_path = "projects/bench-project/bench-file.wav";
  d.duration_sec = 2600.0;
  d.created_at_ms = 1'700'000'000'000;
  d.updated_at_ms = 1'700'000'000'500;
  for (int i = 0; i < 5000; ++i) {
    projects::SegmentDto s;
    s.uid = fmt::format("bench-file-seg-{:05d}", i);
    s.idx = i;
    s.start_sec = i * 0.5;
    s.end_sec = i * 0.5 + 0.45;
    s.text = fmt::format("第{}句：今天我们在村口的老槐树下聊起了过去的日子，大家都很感慨。", i);
    s.confidence = 0.9;
    s.kind = "speech";
    d.segments.push_back(std::move(s));
  }
  return d;
}

template <typename Fn>
double median_ms(int rounds, Fn&& fn) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    const auto a = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  const auto detail = make_detail();
  constexpr int kRounds = 31;
  std::string text;
  const double write_ms = median_ms(kRounds, [&] { text = projects::file_detail_json_text(detail); });
  double parse_ms = 0;
  const double read_ms = median_ms(kRounds, [&] {
    const auto a = Clock::now();
    const Json doc = Json::parse(text);
    parse_ms += std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    auto back = core::jr::read<projects::FileDetail>(doc);
    if (back.segments.size() != detail.segments.size()) std::abort();
  });
  parse_ms /= kRounds;

  const auto dir = std::filesystem::temp_directory_path() / fmt::format("velto-json-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto doc_path = dir / "detail.json";
  std::ofstream(doc_path, std::ios::binary) << text;
  const std::string script = fmt::format(
      "import json, statistics, sys, time\n"
      "s = open(sys.argv[1], encoding='utf-8').read()\n"
      "def med(f):\n"
      "    t = []\n"
      "    for _ in range({}):\n"
      "        a = time.perf_counter(); f(); t.append(time.perf_counter() - a)\n"
      "    return statistics.median(t) * 1000\n"
      "doc = json.loads(s)\n"
      "print(med(lambda: json.dumps(doc, ensure_ascii=False, separators=(',', ':'))), med(lambda: json.loads(s)))\n",
      kRounds);
  core::ProcessOptions o;
  o.argv = {"python3", "-c", script, doc_path.string()};
  auto run = core::run_process(o);
  std::filesystem::remove_all(dir);
  if (!run || run->exit_code != 0) {
    std::fprintf(stderr, "python3 reference failed\n");
    return 1;
  }
  double py_dumps = 0, py_loads = 0;
  if (std::sscanf(run->out.c_str(), "%lf %lf", &py_dumps, &py_loads) != 2) return 1;
  std::printf("FileDetail JSON, 5000 segments (%.0f KiB):\n", text.size() / 1024.0);
  std::printf("  write: %.2f ms, python3 json.dumps %.2f ms -> ratio %.2fx\n", write_ms, py_dumps, write_ms / py_dumps);
  std::printf("  read (parse %.2f ms + records): %.2f ms, python3 json.loads %.2f ms -> ratio %.2fx\n", parse_ms,
              read_ms, py_loads, read_ms / py_loads);
  return 0;
}
