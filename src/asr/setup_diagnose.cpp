/*
 * Collects the facts about the local companion from one /health request, the supervisor's record,
 * the executables and the disk, and turns them into advice text. asr_setup_diagnose drives it: the
 * probe runs first, because port status, health summary and integrity verdict all derive from that
 * one reply, and the results are then copied into SetupAdviceFacts. setup_diagnosis_advice and
 * sidecar_integrity depend on their arguments alone, so their rules can be exercised without a
 * companion or a disk. The order of the rules is also the order of the lines and the priority of
 * the blocking issue.
 */
#include "asr/setup_diagnose.h"

#include "asr/companion_files.h"
#include "asr/readiness.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "platform/disk_space.h"

#include <fmt/format.h>

namespace velto::asr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFfmpegBlock =
    "侧车内 FFmpeg 不可用。请在「环境 → 本机 ASR」点「一键准备本机 ASR」修复侧车；仍失败请重装应用。";
constexpr std::string_view kNoFfmpegLine = "ASR 已连通，但未检测到 FFmpeg。";
constexpr std::string_view kCorruptLine =
    "内置侧车包可能损坏（FunASR 资源缺失或 /health 异常）。需重新构建或应用内下载侧车（R3h-1）。";
constexpr std::string_view kRuntimeCorruptLine =
    "应用数据目录中的侧车运行时已损坏或不完整，请重新下载 / 修复语音识别组件。";

// The type is tested before the value is read, so a missing key, the number 1 or the string "true"
// gives false rather than a conversion or an exception.
bool flag(const Json& doc, const char* key) {
  return doc.is_object() && doc.contains(key) && doc[key].is_boolean() && doc[key].get<bool>();
}

// status is filled only for kStatusOnly and document only for kDocument. kNothing covers both no
// reply at all and a 2xx reply whose body is not the companion's health document.
struct HealthProbe {
  AsrPortProbe port;
  HealthOutcome outcome = HealthOutcome::kNothing;
  std::optional<long> status;
  Json document;
};

// One request with an 8 s limit and no proxy. Each exit also fills the port status, so the caller
// needs no second probe.
HealthProbe probe_health() {
  HealthProbe out;
  net::http::ClientConfig cfg;
  cfg.name = "asr-setup-diagnose";
  cfg.proxy = net::http::ProxyPolicy::kNone;
  cfg.total_timeout = std::chrono::milliseconds(8'000);
  net::http::Client client(std::move(cfg));
  net::http::Request req;
  req.url = std::string(kCompanionHealthUrl);
  auto r = client.send(req);
  long status = 0;
  std::string body;
  if (r) {
    status = r->status;
    body = std::move(r->body);
  } else if (r.error().status) {
    status = *r.error().status;  // the head arrived; the body could not be read
  } else {
    // Without an HTTP status there is no reply to classify, so the port is judged by the TCP probe
    // and the outcome stays kNothing.
    out.port = probe_port_tcp();
    return out;
  }
  if (status >= 200 && status <= 299) {
    if (auto doc = core::parse_json(body); doc && is_velto_asr_health(*doc)) {
      out.port = AsrPortProbe{AsrPortStatus::kVeltoAsr, static_cast<std::uint16_t>(status), std::nullopt};
      out.outcome = HealthOutcome::kDocument;
      out.document = std::move(*doc);
      return out;
    }
    // A 2xx with an unexpected body keeps kNothing, so sidecar_integrity cannot take it as
    // evidence that the sidecar is corrupt.
    out.port = classify_port_reply(status, body);
    return out;
  }
  out.port = classify_port_reply(status, body);
  out.outcome = HealthOutcome::kStatusOnly;
  out.status = status;
  return out;
}

}  // namespace

// health_reachable is set without any test, so pass only a document that has already been
// recognised as the companion's. For other outcomes the caller keeps the default summary, which
// reads as unreachable.
AsrHealthSummary health_summary_from_json(const Json& doc) {
  AsrHealthSummary h;
  h.health_reachable = true;
  h.ffmpeg_ok = flag(doc, "ffmpeg_ok");
  h.funasr_import_ok = flag(doc, "funasr_import_ok");
  h.funasr_ready = flag(doc, "funasr_ready");
  h.funasr_default_model_cached = flag(doc, "funasr_default_model_cached");
  h.funasr_vad_model_cached = flag(doc, "funasr_vad_model_cached");
  h.funasr_required_models_cached = flag(doc, "funasr_required_models_cached");
  h.ready_for_transcribe = flag(doc, "ready_for_transcribe");
  h.selected_model_ready = flag(doc, "selected_model_ready");
  if (doc.is_object() && doc.contains("transcription_mode") && doc["transcription_mode"].is_string()) {
    h.transcription_mode = doc["transcription_mode"].get<std::string>();
  }
  return h;
}

SetupAdvice setup_diagnosis_advice(const SetupAdviceFacts& f) {
  SetupAdvice a;
  const auto line = [&](std::string_view s) { a.lines.emplace_back(s); };
  // The first issue wins. With a corrupt bundled sidecar and a nearly full disk, the user is told
  // about the sidecar, and the disk appears only as a line.
  const auto block = [&](std::string_view s) {
    if (!a.blocking_issue) a.blocking_issue = std::string(s);
  };
  const bool runtime_installed = f.runtime_status == "installed";
  // A corrupt runtime counts as no executable here, since only the status "installed" is accepted.
  const bool no_executable = !f.bundled_available && !runtime_installed;
  const AsrHealthSummary& h = f.health;

  // 1. Port.
  switch (f.port_status) {
    case AsrPortStatus::kVeltoAsr:
      line("本机 velto-asr 已在 8741 响应 /health。");
      break;
    case AsrPortStatus::kForeign: {
      const std::string d = f.port_detail.value_or("8741 已被其他程序占用。");
      line(d);
      // A foreign program on the port blocks only if there is no executable; otherwise its detail
      // is just reported.
      if (no_executable) block(d);
      break;
    }
    default:
      line("8741 端口空闲，可启动内置推理侧车。");
      break;
  }
  // 2. Runtime installation.
  if (f.lrc_install_phase) line(fmt::format("本机 ASR 运行时安装进行中（阶段：{}）。", *f.lrc_install_phase));
  // 3. Model preparation.
  if (f.prepare_phase) {
    const std::string job = f.prepare_job_id ? "，job_id=" + *f.prepare_job_id : std::string();
    if (*f.prepare_phase == "running") {
      line(fmt::format("转写模型下载进行中（prepare {}{}）。", *f.prepare_phase, job));
    } else if (*f.prepare_phase == "stale") {
      line(fmt::format("转写模型下载可能已卡住（长时间无进度{}）。", job));
    } else {
      line(fmt::format("转写模型准备状态：{}。", *f.prepare_phase));
    }
  }
  // 4. Executables.
  if (f.bundled_available) {
    line("安装包内已检测到内置侧车可执行文件。");
    if (f.sidecar_integrity == "corrupt") {
      line(kCorruptLine);
      block(kCorruptLine);
    } else if (f.sidecar_integrity == "unknown") {
      line("侧车完整性尚未确认，可尝试一键准备启动后再诊断。");
    }
  } else if (runtime_installed) {
    line("应用数据目录已检测到已安装的侧车运行时。");
  } else if (f.runtime_status == "corrupt") {
    line(kRuntimeCorruptLine);
    block(kRuntimeCorruptLine);
  } else {
    line("未检测到可用侧车（开发环境需先 build sidecar，或通过应用内下载 / 修复组件）。");
    // A reachable companion is proof that something is running, so a missing executable alone does
    // not block then.
    if (!h.health_reachable) block("无可用侧车且 ASR 未连通。请先构建侧车，或通过应用内下载 / 修复语音识别组件。");
  }
  // 5. Last launch.
  if (f.launch.attempted) {
    if (f.launch.success) {
      line("最近一次内置侧车启动成功。");
    } else if (f.launch.detail) {
      line(fmt::format("内置侧车启动未成功：{}", *f.launch.detail));
    }
  }
  // 6. Companion health; decides whether the model rule (7) applies.
  bool model_rule = false;
  if (h.health_reachable && h.selected_model_ready) {
    line("当前配置模型及必需辅助模型已齐备，可转写。");
    // The model rule still runs here, so a default model cached without its VAD model is reported
    // even though the selected model is ready.
    model_rule = true;
  } else if (h.health_reachable) {
    if (h.funasr_ready) {
      line("FunASR 运行时已加载（不含模型权重）。");
      if (!h.ffmpeg_ok) {
        line(kNoFfmpegLine);
        block(kFfmpegBlock);
      }
    } else if (h.ffmpeg_ok) {
      line("ASR 已连通，但 FunASR 未就绪（可能仍为 stub）。");
      if (f.sidecar_integrity != "corrupt") block("FunASR 未就绪。请使用「一键准备」重试侧车。");
    } else {
      line(kNoFfmpegLine);
      block(kFfmpegBlock);
    }
    if (h.funasr_required_models_cached) {
      line("磁盘上有模型缓存，但当前配置模型可能尚未齐备或未加载。");
    } else {
      // Nothing complete is cached, so rule 7 may explain which model is lacking. When the
      // required models are cached, the line above replaces that explanation.
      model_rule = true;
    }
  } else if (!a.blocking_issue && f.sidecar_integrity != "corrupt") {
    line("尚未连通 velto-asr /health。");
    if (no_executable) block("无法读取 ASR 能力。请先一键准备或重试内置侧车。");
  }
  // 7. Models.
  if (model_rule) {
    // Default cached and VAD missing means a half-finished download and blocks. Default missing
    // with FunASR ready only adds a line, because preparation will fetch it.
    if (h.funasr_default_model_cached && !h.funasr_vad_model_cached) {
      line("默认转写模型已缓存，但辅助 VAD 模型尚未完成。");
      block("默认模型缓存未完整完成，请继续执行一键准备或重新下载模型。");
    } else if (h.funasr_ready && !h.funasr_default_model_cached) {
      line("默认模型尚未下载，一键准备将拉取 Paraformer 长音频权重。");
    }
  }
  // 8. Disk.
  if (f.disk_low) {
    line("模型缓存所在磁盘可用空间不足 500MB，下载可能失败。");
    // Low space blocks only while a download is still needed; with the required models cached it
    // remains a warning.
    if (h.funasr_ready && !h.funasr_required_models_cached) block("磁盘空间不足，请先清理后再下载模型。");
  }
  return a;
}

// The tests run from strongest to weakest evidence, so a corrupt runtime outranks even a good
// health document. Example: runtime "installed", status 503 and a port classified as kVeltoAsr
// give "corrupt", while status 302 gives "unknown".
std::string sidecar_integrity(const std::string& runtime_status, bool bundled_available, HealthOutcome outcome,
                              const AsrHealthSummary& health, std::optional<long> status, AsrPortStatus classified) {
  if (runtime_status == "corrupt") return "corrupt";
  if (runtime_status == "missing" && !bundled_available) return "not_installed";
  if (outcome == HealthOutcome::kDocument) return health.funasr_import_ok ? "ok" : "corrupt";
  if (outcome == HealthOutcome::kStatusOnly && status && *status >= 400 && classified == AsrPortStatus::kVeltoAsr) {
    return "corrupt";
  }
  return "unknown";
}

std::optional<std::uint64_t> free_disk_bytes(const fs::path& folder) {
  if (auto n = platform::volume_free_bytes(folder)) return n;
  std::error_code ec;
  // Goes up one level only: before the first download the models folder may not exist while the
  // data root does. If the parent cannot be measured either, the result is empty.
  if (!fs::exists(folder, ec) && folder.has_parent_path()) return platform::volume_free_bytes(folder.parent_path());
  return std::nullopt;
}

std::expected<AsrSetupDiagnosis, std::string> asr_setup_diagnose(const SidecarHost& host, const fs::path& data_root) {
  AsrSetupDiagnosis d;
  const fs::path models = data_root / "models";
  d.models_root = text::to_valid_utf8(models.string());

  const HealthProbe probe = probe_health();
  d.port_status = probe.port.status;
  d.port_detail = probe.port.detail;
  d.bundled_available = bundled_sidecar_available();
  d.bundled_launch = host.report ? bundled_launch_report_snapshot(*host.report) : BundledAsrLaunchReport{};
  d.supervisor = supervisor_snapshot(host);
  // Adds the preparation fields to the snapshot, so it must run before they are copied into the
  // advice facts below.
  try {
    prepare_status_snapshot(d.supervisor);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("asr_setup_diagnose_enrich: ") + e.what());
  }
  const std::string runtime = local_runtime_install_status(data_root);
  if (probe.outcome == HealthOutcome::kDocument) d.health = health_summary_from_json(probe.document);
  d.sidecar_integrity =
      sidecar_integrity(runtime, d.bundled_available, probe.outcome, d.health, probe.status, probe.port.status);
  d.disk_free_bytes = free_disk_bytes(models);
  // Unknown free space counts as not low. The limit is 500 × 1024 × 1024 bytes, and exactly that
  // amount is still enough.
  d.disk_low = d.disk_free_bytes && *d.disk_free_bytes < kDiskLowBytes;
  d.ready_for_transcribe = d.health.health_reachable && d.health.selected_model_ready;

  SetupAdviceFacts f;
  f.port_status = d.port_status;
  f.port_detail = d.port_detail;
  f.prepare_phase = d.supervisor.prepare_phase;
  f.prepare_job_id = d.supervisor.prepare_job_id;
  f.lrc_install_phase = d.supervisor.lrc_install_phase;
  f.sidecar_integrity = d.sidecar_integrity;
  f.bundled_available = d.bundled_available;
  f.runtime_status = runtime;
  f.launch = d.bundled_launch;
  f.health = d.health;
  f.disk_low = d.disk_low;
  auto advice = setup_diagnosis_advice(f);
  d.summary_lines = std::move(advice.lines);
  d.blocking_issue = std::move(advice.blocking_issue);
  return d;
}

}  // namespace velto::asr
