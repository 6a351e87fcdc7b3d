// extract_json_object on 100 KB model replies, beside `jq .` parsing the
// same files. Two reply forms: a bare JSON object (what jq can read too)
// and the same object behind a reasoning block inside a code fence.
#include "core/json.h"
#include "core/process.h"
#include "postprocess/json_extract.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kReplyBytes = 100 * 1024;
constexpr int kFiles = 50;

// An export-polish style reply: lines of Chinese text with quotes, escapes
// and braces inside strings.
std::string object_reply(int seed) {
  velto::OJson lines = velto::OJson::array();
  std::string dumped;
  for (int i = 0; dumped.size() < kReplyBytes; ++i) {
    lines.push_back("第" + std::to_string(seed * 1000 + i) + "行：他说“{不要}”，然后\"引号\\\"与}括号{都在字符串里。");
    if (i % 64 == 0) dumped = velto::OJson{{"lines", lines}, {"break_after_line", {0, 3, 7}}}.dump();
  }
  return velto::OJson{{"lines", lines}, {"break_after_line", {0, 3, 7}}}.dump();
}

double extract_mb_per_s(const std::vector<std::string>& replies) {
  std::size_t bytes = 0, sink = 0;
  const auto start = std::chrono::steady_clock::now();
  do {
    for (const auto& r : replies) {
      auto got = velto::postprocess::extract_json_object(r);
      sink += got ? got->size() : 0;
      bytes += r.size();
    }
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (sink == 0) std::puts("no object found");
  return static_cast<double>(bytes) / secs / 1e6;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("velto-bench-extract-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> bare, wrapped;
  std::vector<std::string> paths = {"jq", "."};
  std::size_t total = 0;
  for (int i = 0; i < kFiles; ++i) {
    bare.push_back(object_reply(i));
    wrapped.push_back("<think>先看看 {草稿} 再说</think>\n```json\n" + bare.back() + "\n```\n以上。");
    const fs::path p = dir / ("reply" + std::to_string(i) + ".json");
    std::ofstream(p, std::ios::binary) << bare.back();
    paths.push_back(p.string());
    total += bare.back().size();
  }
  const double bare_rate = extract_mb_per_s(bare);
  const double wrapped_rate = extract_mb_per_s(wrapped);

  velto::core::ProcessOptions o;
  o.argv = paths;
  o.timeout = std::chrono::seconds(120);
  const auto start = std::chrono::steady_clock::now();
  const auto r = velto::core::run_process(o);
  const double jq_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(dir);
  if (!r || !r->success()) {
    std::printf("jq failed: %s\n", r ? r->err.c_str() : r.error().c_str());
    return 1;
  }
  const double jq_rate = static_cast<double>(total) / jq_secs / 1e6;
  std::printf("replies: %d x %.0f KB\n", kFiles, static_cast<double>(total) / kFiles / 1024);
  std::printf("extract_json_object, bare object: %.1f MB/s\n", bare_rate);
  std::printf("extract_json_object, think block + fence: %.1f MB/s\n", wrapped_rate);
  std::printf("jq . on the same files (one process): %.1f MB/s\n", jq_rate);
  std::printf("ratio extract/jq: %.1fx\n", bare_rate / jq_rate);
  return 0;
}
