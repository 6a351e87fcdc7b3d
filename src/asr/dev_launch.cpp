// The development launch: with VELTO_SKIP_BUNDLED_ASR "1" the application
// does not manage a shipped companion, and the retry command starts the one
// built in the developer's source tree instead. Nothing is kept of it: only
// a later clearing of the port ends it.
#include "asr/asr_prefs.h"
#include "asr/companion_files.h"
#include "asr/probes.h"
#include "asr/readiness.h"
#include "asr/sidecar_env.h"
#include "asr/supervisor.h"
#include "core/desktop_log.h"
#include "net/http.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <thread>

namespace velto::asr {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The source tree is the one whose companion/ folder holds its build file.
bool is_repo_root(const fs::path& t) {
  // The error code overload makes an unreadable folder count as no source tree instead of
  // throwing.
  std::error_code ec;
  return fs::is_regular_file(t / "companion" / "CMakeLists.txt", ec);
}

fs::path absolute_or_same(const fs::path& t) {
  std::error_code ec;
  auto a = fs::absolute(t, ec);
  return ec ? t : a;
}

void dev_log(const SidecarHost& host, std::string_view line) {
  // Without a data root there is no log to append to, and the line is dropped.
  if (auto root = host.data_root()) core::append_desktop_log(*root, line);
}

bool token_required(const Json& doc) {
  // The type is tested before the value is read, so a missing or non-boolean field means that no
  // token is required.
  return doc.is_object() && doc.contains("local_token_required") && doc["local_token_required"].is_boolean() &&
         doc["local_token_required"].get<bool>();
}

}  // namespace

std::optional<fs::path> find_dev_repo_root() {
  // The variable wins only when it names a source tree; a wrong value is not an error and the
  // search below goes on.
  if (const char* env = std::getenv("VELTO_REPO_ROOT"); env != nullptr && text::is_valid_utf8(env)) {
    const fs::path t{std::string(text::trim(env))};
    if (!t.empty() && is_repo_root(t)) return absolute_or_same(t);
  }
  fs::path dir = fs::path(VELTO_SOURCE_DIR);
  // Tests the starting folder and up to seven of its parents. The parent of "/" is "/" itself,
  // which ends the climb early.
  for (int i = 0; i < 8; ++i) {
    if (is_repo_root(dir)) return absolute_or_same(dir);
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

std::expected<void, std::string> launch_source_tree_sidecar(const SidecarHost& host) {
  // Refuses before anything is touched, so the port and the log stay as they were.
  if (companion_supervision_disabled()) {
    return std::unexpected(std::string("已设置 VELTO_TEST_NO_COMPANION=1，不启动源码侧车。"));
  }
  const auto repo = find_dev_repo_root();
  if (!repo) return std::unexpected(std::string("未找到开发仓库根目录。安装包内请使用「环境 → 本机 ASR」管理内置侧车。"));
  const auto data_root = host.data_root();
  if (!data_root) return std::unexpected(std::string("应用数据目录不可用，无法启动源码侧车。"));

  const fs::path built = *repo / "build" / "bin" / std::string(kCpuCompanionName);
  std::error_code ec;
  fs::path program;
  if (fs::is_regular_file(built, ec)) {
    // The tree's own build is preferred; VELTO_ASR_VENV is read only when that build is missing,
    // and it must name a program file, not a folder.
    program = built;
  } else if (const char* venv = std::getenv("VELTO_ASR_VENV"); venv != nullptr) {
    const fs::path p{std::string(text::trim(venv))};
    if (!p.empty() && fs::is_regular_file(p, ec)) program = p;
  }
  if (program.empty()) {
    return std::unexpected(fmt::format("未找到开发构建的侧车（{}）。{}", built.string(),
                                       "请先构建 velto-asr-sidecar，或设置 VELTO_ASR_VENV 指向侧车程序。"));
  }
  const fs::path source = *repo / "companion";
  if (!fs::is_regular_file(source / "CMakeLists.txt", ec)) {
    return std::unexpected("ASR 目录无效：" + source.string());
  }

  // This ends whatever companion listens on the port, so the checks of the tree, the data folder
  // and the program come before it: a failure there leaves a running one alone.
  if (auto r = kill_loopback_asr_listeners(8741, data_root); !r) return std::unexpected(r.error());
  std::this_thread::sleep_for(300ms);

  // Read once, so the model put in the child's environment is the same one the readiness test
  // below waits for.
  const auto hub = get_local_asr_hub_model_pref(*data_root);
  const auto language = get_local_asr_recognition_language_pref(*data_root);

  // Our own log folder, never through a link, readable by this user only.
  const fs::path log_dir = *data_root / "logs";
  fs::create_directories(log_dir, ec);
  const fs::path log = log_dir / "velto-asr-dev.log";
  // O_APPEND keeps the output of earlier runs and puts each write at the end of the file. The mode
  // applies only when the file is created; O_CLOEXEC keeps this descriptor from being inherited
  // across an exec.
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("无法写入侧车日志 {}：{}", log.string(), std::strerror(errno)));

  core::ProcessOptions child;
  child.argv = {program.string()};
  child.cwd = source;
  sidecar_model_env(child, models_root(*data_root), hub, language);
  dev_log(host, "INFO source_asr_spawn " + program.string());
  // Both output streams go to the one log. The parent's descriptor is closed right after, whether
  // or not the start worked, since it has no further use here.
  auto started = core::ChildProcess::start(child, fd, fd);
  ::close(fd);
  if (!started) return std::unexpected("无法启动源码侧车：" + started.error());
  // The child is let go before the wait, so a failure reported below leaves it running.
  started->detach();

  // 180 rounds of 250 ms make the 45000 ms named in the timeout message. The time spent in the
  // requests comes on top, so the real wait can be longer.
  for (int round = 0; round < 180; ++round) {
    std::this_thread::sleep_for(250ms);
    auto first = net::http::http_get_json_blocking(std::string(kCompanionHealthUrl));
    if (!first || !is_velto_asr_health(*first)) continue;
    auto second = net::http::http_get_json_blocking(std::string(kCompanionHealthUrl));
    // A demand for a token ends the wait at once with its own message. A failed second request
    // does not; the round goes on to the third.
    if (second && token_required(*second)) {
      return std::unexpected(std::string("8741 侧车仍要求 local token（可能是旧进程）。请完全退出应用后重新打开，或在「环境 → "
                                         "本机 ASR」点「重试内置侧车」。"));
    }
    auto third = net::http::http_get_json_blocking(std::string(kCompanionHealthUrl));
    // With no model chosen, a healthy answer is enough.
    if (!hub) {
      if (!third || !is_velto_asr_health(*third)) continue;
      dev_log(host, "INFO source_asr_health_ok");
      return {};
    }
    if (!third) continue;
    const auto& m = (*third)["funasr_model_id"];
    // With a model chosen, the companion must report exactly that id. One that is healthy but
    // names another model, or none yet, is asked again until the rounds run out.
    if (m.is_string() && !text::trim(m.get<std::string>()).empty() && m.get<std::string>() == *hub) {
      dev_log(host, "INFO source_asr_health_ok");
      std::fprintf(stderr, "[velto-asr-sidecar] source ASR ready at %s\n", std::string(kCompanionHealthUrl).c_str());
      return {};
    }
  }
  return std::unexpected(fmt::format("源码侧车启动后未在 {} 内就绪。请查看 {}；{}", "45000 ms", log.string(),
                                     "或在「环境 → 本机 ASR」点「重试内置侧车」。"));
}

}  // namespace velto::asr
