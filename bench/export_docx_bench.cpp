// Word export of 5,000 polished segments (aligned, one line in ten changed)
// against `zip -q -6 -X` packing the same parts, and the line diff of two
// 1,500-character lines. Prints medians and the ratio.
#include "core/process.h"
#include "core/text.h"
#include "export/docx_writer.h"
#include "export/polish_diff.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velto;

namespace {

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

const char32_t kPool[] = U"我们今天讲一讲村里的历史那个时候大家都很穷后来慢慢好起来了孩子们上学读书种地养猪修路盖房";

std::string line_of(std::size_t chars, unsigned seed) {
  std::u32string s;
  for (std::size_t i = 0; i < chars; ++i) {
    seed = seed * 1103515245u + 12345u;
    s.push_back(kPool[(seed >> 16) % (std::size(kPool) - 1)]);
  }
  return text::encode_utf8(std::vector<char32_t>(s.begin(), s.end()));
}

exporter::DocxExportRequest polished_request(std::size_t segments) {
  exporter::DocxExportRequest r;
  r.title = "五千语段的讲座";
  r.mode = exporter::ExportMode::kClean;
  std::vector<std::string> corrected;
  std::string before;
  std::vector<std::string> paragraphs;
  std::string paragraph;
  for (std::size_t i = 0; i < segments; ++i) {
    projects::SegmentDto s;
    s.idx = static_cast<std::int32_t>(i);
    s.start_sec = static_cast<double>(i) * 3;
    s.end_sec = s.start_sec + 3;
    s.text = line_of(30, static_cast<unsigned>(i));
    // One line in ten changed by the polish: a comma and a full stop.
    std::string fixed = s.text;
    if (i % 10 == 0) fixed = text::take_chars(s.text, 12) + "，" + s.text.substr(text::take_chars(s.text, 12).size()) + "。";
    if (i > 0) before += "\x1E";
    before += s.text;
    corrected.push_back(fixed);
    paragraph += fixed;
    if (i % 5 == 4) {
      paragraphs.push_back(paragraph);
      paragraph.clear();
    }
    r.segments.push_back(std::move(s));
  }
  if (!paragraph.empty()) paragraphs.push_back(paragraph);
  r.options.polished_paragraphs = paragraphs;
  r.options.polish_before_joined = before;
  r.options.polish_corrected_lines = corrected;
  r.options.polish_track_changes = true;
  r.options.polish_track_author = "审校";
  return r;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/velto-bench-docx-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const auto request = polished_request(5000);
  const fs::path target = dir / "bench.docx";

  const double export_ms = median_ms(7, [&] {
    if (auto r = exporter::write_docx_export(target, request); !r) {
      std::fprintf(stderr, "export failed: %s\n", r.error().c_str());
      std::exit(1);
    }
  });

  // The same parts, unpacked, packed by zip.
  const fs::path parts = dir / "parts";
  core::ProcessOptions unzip;
  unzip.argv = {"unzip", "-q", "-o", target.string(), "-d", parts.string()};
  if (auto r = core::run_process(unzip); !r || r->exit_code != 0) return 1;
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(parts)) {
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), parts).string());
  }
  const double zip_ms = median_ms(7, [&] {
    fs::remove(dir / "ref.zip");
    core::ProcessOptions zip;
    zip.argv = {"zip", "-q", "-6", "-X", (dir / "ref.zip").string()};
    zip.argv.insert(zip.argv.end(), names.begin(), names.end());
    zip.cwd = parts;
    if (auto r = core::run_process(zip); !r || r->exit_code != 0) std::exit(1);
  });
  std::printf("export_docx 5000 polished segments: median %.1f ms (%.2f MB), zip -q -6 -X of the same parts: %.1f ms, "
              "ratio %.2fx (goal: under 2000 ms, within 3x)\n",
              export_ms, static_cast<double>(fs::file_size(target)) / 1e6, zip_ms, export_ms / zip_ms);

  const std::string old_line = line_of(1500, 7);
  std::string new_line = old_line;
  // A light polish: a few characters replaced along the line.
  auto chars = text::decode_utf8(new_line);
  for (std::size_t i = 50; i < chars.size(); i += 150) chars[i] = U'，';
  new_line = text::encode_utf8(chars);
  std::size_t runs = 0;
  const double diff_ms = median_ms(21, [&] { runs += exporter::polish_line_diff(old_line, new_line).size(); });
  std::printf("polish_line_diff 1500 x 1500 characters: median %.2f ms (goal: under 30 ms)\n", diff_ms);
  fs::remove_all(dir);
  return runs == 0 ? 1 : 0;
}
