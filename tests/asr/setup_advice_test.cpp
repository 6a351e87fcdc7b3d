// The set-up diagnosis rules: the health summary read from /health, the
// integrity verdict, and every advice rule with its blocking issue.
#include "asr/setup_diagnose.h"
#include "core/json_parse.h"

#include <gtest/gtest.h>

namespace velto::asr {
namespace {

// These texts are spelled out here rather than taken from the code under test, so a change of
// wording fails the test. The names ending in Block are expected as the blocking issue, while most
// others are advice lines; kCorrupt serves as both.
constexpr const char* kFree = "8741 端口空闲，可启动内置推理侧车。";
constexpr const char* kVelto = "本机 velto-asr 已在 8741 响应 /health。";
constexpr const char* kShipped = "安装包内已检测到内置侧车可执行文件。";
constexpr const char* kUnknown = "侧车完整性尚未确认，可尝试一键准备启动后再诊断。";
constexpr const char* kNoExe = "未检测到可用侧车（开发环境需先 build sidecar，或通过应用内下载 / 修复组件）。";
constexpr const char* kNoExeBlock = "无可用侧车且 ASR 未连通。请先构建侧车，或通过应用内下载 / 修复语音识别组件。";
constexpr const char* kNotReached = "尚未连通 velto-asr /health。";
constexpr const char* kCorrupt =
    "内置侧车包可能损坏（FunASR 资源缺失或 /health 异常）。需重新构建或应用内下载侧车（R3h-1）。";
constexpr const char* kAllReady = "当前配置模型及必需辅助模型已齐备，可转写。";
constexpr const char* kFunasrLoaded = "FunASR 运行时已加载（不含模型权重）。";
constexpr const char* kNoFfmpeg = "ASR 已连通，但未检测到 FFmpeg。";
constexpr const char* kFfmpegBlock =
    "侧车内 FFmpeg 不可用。请在「环境 → 本机 ASR」点「一键准备本机 ASR」修复侧车；仍失败请重装应用。";
constexpr const char* kStub = "ASR 已连通，但 FunASR 未就绪（可能仍为 stub）。";
constexpr const char* kStubBlock = "FunASR 未就绪。请使用「一键准备」重试侧车。";
constexpr const char* kCacheLine = "磁盘上有模型缓存，但当前配置模型可能尚未齐备或未加载。";
constexpr const char* kNoDefault = "默认模型尚未下载，一键准备将拉取 Paraformer 长音频权重。";
constexpr const char* kVadLine = "默认转写模型已缓存，但辅助 VAD 模型尚未完成。";
constexpr const char* kVadBlock = "默认模型缓存未完整完成，请继续执行一键准备或重新下载模型。";
constexpr const char* kDiskLine = "模型缓存所在磁盘可用空间不足 500MB，下载可能失败。";
constexpr const char* kDiskBlock = "磁盘空间不足，请先清理后再下载模型。";

// Builds the summary of a companion that answered and could import FunASR. The cache flags keep
// their defaults, so a case that needs models on disk must set them after this call.
AsrHealthSummary reached(bool selected, bool funasr, bool ffmpeg) {
  AsrHealthSummary h;
  h.health_reachable = true;
  h.selected_model_ready = selected;
  h.funasr_ready = funasr;
  h.ffmpeg_ok = ffmpeg;
  h.funasr_import_ok = true;
  return h;
}

// Only the bundle flag is set. The default port status and integrity then produce the free-port
// and the unconfirmed-integrity lines seen in the cases below.
SetupAdviceFacts shipped() {
  SetupAdviceFacts f;
  f.bundled_available = true;
  return f;
}

TEST(SetupAdvice, Rules) {
  // Lines are compared as a whole vector, so their order and the absence of further lines are
  // checked too. An empty block means that nothing stops the set-up.
  struct Case {
    const char* name;
    SetupAdviceFacts facts;
    std::vector<std::string> lines;
    std::optional<std::string> block;
  };
  std::vector<Case> cases;
  cases.push_back({"free port, shipped, nothing reached", shipped(), {kFree, kShipped, kUnknown, kNotReached}, {}});
  {
    // Without an executable the list ends at kNoExe: the line about /health not being reached
    // appears only where there is something to start.
    SetupAdviceFacts f;
    f.sidecar_integrity = "not_installed";
    cases.push_back({"nothing shipped", f, {kFree, kNoExe}, kNoExeBlock});
  }
  {
    // A given port detail is used word for word, both as the first line and as the blocking issue,
    // and it wins over kNoExeBlock.
    SetupAdviceFacts f;
    f.port_status = AsrPortStatus::kForeign;
    f.port_detail = "D";
    cases.push_back({"foreign, nothing shipped", f, {"D", kNoExe}, "D"});
    // Without a detail the generic port text is used. The installed runtime now counts as an
    // executable, so kNoExe disappears and the foreign port no longer blocks.
    f.port_detail.reset();
    f.runtime_status = "installed";
    cases.push_back({"foreign, runtime installed", f,
                     {"8741 已被其他程序占用。", "应用数据目录已检测到已安装的侧车运行时。", kNotReached}, {}});
  }
  {
    // A damaged runtime yields one line that is also the blocking issue. Although the integrity is
    // "corrupt" as well, kCorrupt is not added on top.
    SetupAdviceFacts f;
    f.runtime_status = "corrupt";
    f.sidecar_integrity = "corrupt";
    const char* line = "应用数据目录中的侧车运行时已损坏或不完整，请重新下载 / 修复语音识别组件。";
    cases.push_back({"runtime corrupt", f, {kFree, line}, line});
  }
  {
    // Health was not reached here, yet kCorrupt takes the place of the kNotReached line.
    auto f = shipped();
    f.port_status = AsrPortStatus::kVeltoAsr;
    f.sidecar_integrity = "corrupt";
    cases.push_back({"503 with identity", f, {kVelto, kShipped, kCorrupt}, kCorrupt});
  }
  {
    // The facts are changed step by step and copied at each push_back, so a value set for one case
    // stays for the next until it is overwritten. Moving a case changes what it tests.
    auto f = shipped();
    f.port_status = AsrPortStatus::kVeltoAsr;
    f.sidecar_integrity = "ok";
    f.launch = {true, true, std::nullopt};
    f.health = reached(true, true, true);
    // Shows that the all-ready line follows the selected model and does not need
    // ready_for_transcribe.
    f.health.ready_for_transcribe = false;
    f.health.funasr_default_model_cached = true;
    f.health.funasr_vad_model_cached = true;
    cases.push_back({"ready", f, {kVelto, kShipped, "最近一次内置侧车启动成功。", kAllReady}, {}});
    // A missing VAD model blocks even beside the all-ready line, so the two lines can appear
    // together.
    f.health.funasr_vad_model_cached = false;
    f.launch = {true, false, "端口被占用"};
    cases.push_back({"ready but VAD missing", f,
                     {kVelto, kShipped, "内置侧车启动未成功：端口被占用", kAllReady, kVadLine}, kVadBlock});
    // A failed launch without a detail adds no line at all. The missing FFmpeg is the blocking
    // issue here although the default model is missing as well.
    f.launch = {true, false, std::nullopt};
    f.health = reached(false, true, false);
    cases.push_back({"runtime loaded, no FFmpeg", f, {kVelto, kShipped, kFunasrLoaded, kNoFfmpeg, kNoDefault},
                     kFfmpegBlock});
    f.health = reached(false, false, true);
    cases.push_back({"stub", f, {kVelto, kShipped, kStub}, kStubBlock});
    // Both problems are listed, but only one can block: the corrupt build wins over the stub.
    f.sidecar_integrity = "corrupt";
    cases.push_back({"stub of a corrupt build", f, {kVelto, kShipped, kCorrupt, kStub}, kCorrupt});
    f.sidecar_integrity = "ok";
    // FunASR is not ready either, but the stub line is absent: the missing FFmpeg is reported in
    // its place.
    f.health = reached(false, false, false);
    f.health.funasr_required_models_cached = true;
    f.health.funasr_default_model_cached = true;  // rule 7 is skipped after the cache line
    cases.push_back({"nothing loaded, models on disk", f, {kVelto, kShipped, kNoFfmpeg, kCacheLine}, kFfmpegBlock});
  }
  {
    auto f = shipped();
    f.port_status = AsrPortStatus::kVeltoAsr;
    f.sidecar_integrity = "ok";
    f.health = reached(false, true, true);
    // Low disk space blocks only while a download is still due and nothing else blocks. With the
    // required models cached it is just a warning line, and with FunASR not ready the stub issue
    // is kept.
    f.disk_low = true;
    cases.push_back({"disk low blocks a download", f, {kVelto, kShipped, kFunasrLoaded, kNoDefault, kDiskLine},
                     kDiskBlock});
    f.health.funasr_required_models_cached = true;
    cases.push_back({"disk low, models cached", f, {kVelto, kShipped, kFunasrLoaded, kCacheLine, kDiskLine}, {}});
    f.health = reached(false, false, true);
    cases.push_back({"disk low, runtime not loaded", f, {kVelto, kShipped, kStub, kDiskLine}, kStubBlock});
  }
  {
    auto f = shipped();
    // Job lines stand between the port line and the executable line, the runtime install before
    // the model download. Neither job blocks.
    f.lrc_install_phase = "downloading";
    f.prepare_phase = "running";
    f.prepare_job_id = "abc";
    cases.push_back({"jobs", f,
                     {kFree, "本机 ASR 运行时安装进行中（阶段：downloading）。",
                      "转写模型下载进行中（prepare running，job_id=abc）。", kShipped, kUnknown, kNotReached},
                     {}});
    // Without an id the whole job_id part is dropped, comma included, so no empty "job_id=" is
    // shown.
    f.lrc_install_phase.reset();
    f.prepare_job_id.reset();
    cases.push_back({"running without id", f,
                     {kFree, "转写模型下载进行中（prepare running）。", kShipped, kUnknown, kNotReached}, {}});
    f.prepare_phase = "stale";
    f.prepare_job_id = "j";
    cases.push_back({"stale", f, {kFree, "转写模型下载可能已卡住（长时间无进度，job_id=j）。", kShipped, kUnknown, kNotReached},
                     {}});
    // The id "j" is still set, but a phase without its own wording is reported by its name alone.
    f.prepare_phase = "failed";
    cases.push_back({"other phase", f, {kFree, "转写模型准备状态：failed。", kShipped, kUnknown, kNotReached}, {}});
  }
  {
    SetupAdviceFacts f;
    f.port_status = AsrPortStatus::kVeltoAsr;
    f.health = reached(false, false, true);
    // No executable, but the companion answers: no blocking issue for it.
    cases.push_back({"unshipped companion answering", f, {kVelto, kNoExe, kStub}, kStubBlock});
  }
  for (const auto& c : cases) {
    const auto a = setup_diagnosis_advice(c.facts);
    EXPECT_EQ(a.lines, c.lines) << c.name;
    EXPECT_EQ(a.blocking_issue, c.block) << c.name;
  }
}

// The checks run from strongest to weakest evidence: a corrupt runtime wins over a good health
// document, and a missing executable wins over it too. Only then does the health reply decide.
TEST(SetupAdvice, Integrity) {
  const AsrHealthSummary none;
  AsrHealthSummary imported;
  imported.health_reachable = true;
  imported.funasr_import_ok = true;
  const auto kDoc = HealthOutcome::kDocument, kStatus = HealthOutcome::kStatusOnly, kNone = HealthOutcome::kNothing;
  const auto kVeltoPort = AsrPortStatus::kVeltoAsr, kForeign = AsrPortStatus::kForeign;
  EXPECT_EQ(sidecar_integrity("corrupt", true, kDoc, imported, 200, kVeltoPort), "corrupt");
  EXPECT_EQ(sidecar_integrity("missing", false, kDoc, imported, 200, kVeltoPort), "not_installed");
  EXPECT_EQ(sidecar_integrity("installed", false, kDoc, imported, 200, kVeltoPort), "ok");
  // A document that does not confirm the FunASR import means a corrupt build, even with HTTP 200.
  EXPECT_EQ(sidecar_integrity("missing", true, kDoc, none, 200, kVeltoPort), "corrupt");
  // An error status counts against the build only if the port is known to be ours: 503 gives
  // "corrupt" there but "unknown" on a foreign port. Status 399 is not yet an error.
  EXPECT_EQ(sidecar_integrity("missing", true, kStatus, none, 503, kVeltoPort), "corrupt");
  EXPECT_EQ(sidecar_integrity("missing", true, kStatus, none, 399, kVeltoPort), "unknown");
  EXPECT_EQ(sidecar_integrity("missing", true, kStatus, none, 503, kForeign), "unknown");
  EXPECT_EQ(sidecar_integrity("missing", true, kNone, none, std::nullopt, kForeign), "unknown");
}

// The string "true" and the number 1 both read as false, and so do missing flags. Having a
// document at all is what sets healthReachable. The dump also fixes the key order.
TEST(SetupAdvice, HealthSummaryTakesOnlyJsonTrue) {
  auto doc = core::parse_json(R"({"ffmpeg_ok":true,"funasr_import_ok":"true","funasr_ready":1,
    "selected_model_ready":true,"ready_for_transcribe":false,"transcription_mode":"onnx"})");
  const auto h = health_summary_from_json(*doc);
  EXPECT_EQ(to_json(h).dump(),
            R"({"healthReachable":true,"ffmpegOk":true,"funasrImportOk":false,"funasrReady":false,)"
            R"("funasrDefaultModelCached":false,"funasrVadModelCached":false,"funasrRequiredModelsCached":false,)"
            R"("readyForTranscribe":false,"selectedModelReady":true,"transcriptionMode":"onnx"})");
  // A mode that is not a string falls back to "stub", the cautious reading, instead of failing the
  // parse.
  EXPECT_EQ(health_summary_from_json(*core::parse_json(R"({"transcription_mode":3})")).transcription_mode, "stub");
  // Position 1 is directly after the opening brace, so this checks the value and that the key
  // comes first.
  EXPECT_EQ(to_json(AsrHealthSummary{}).dump().find("\"healthReachable\":false"), 1u);
}

}  // namespace
}  // namespace velto::asr
