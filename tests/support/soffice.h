#pragma once
// Converts a file with LibreOffice headless, in a profile folder of its own.
// Tests that call it take the CTest resource lock "soffice": one instance at
// a time.
#include "core/process.h"

#include <filesystem>
#include <string>

namespace velto::test {

// `soffice --convert-to <format>` of `input` into `outdir`; answers the
// converted file's path, or throws with LibreOffice's output.
inline std::filesystem::path soffice_convert(const std::filesystem::path& input, const std::string& format,
                                             const std::filesystem::path& outdir,
                                             const std::string& infilter = "") {
  const auto profile = outdir / ".soffice-profile";
  core::ProcessOptions o;
  o.argv = {"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--norestore"};
  if (!infilter.empty()) o.argv.push_back("--infilter=" + infilter);
  o.argv.insert(o.argv.end(), {"--convert-to", format, "--outdir", outdir.string(), input.string()});
  o.env = {{"HOME", outdir.string()}};
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  const auto out = outdir / (input.stem().string() + "." + format);
  if (!r || r->exit_code != 0 || !std::filesystem::exists(out)) {
    throw std::runtime_error("soffice failed: " + (r ? r->out + r->err : r.error()));
  }
  return out;
}

}  // namespace velto::test
