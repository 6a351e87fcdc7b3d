// Every payload the back end writes, as bytes: per record a value with each
// member set (non-ASCII and escaped text, NaN where a number may be null,
// 32-bit floats, integer limits) and the value as built by default, against
// tests/fixtures/payloads/<record>.jsonl (one compact text per line).
// VELTO_UPDATE_GOLDEN=1 rewrites the files from the current writers.
#include "asr/companion_files.h"
#include "asr/loopback_proxy.h"
#include "asr/model_cache.h"
#include "asr/model_pack_copy.h"
#include "asr/model_seed.h"
#include "asr/setup_diagnose.h"
#include "asr/supervisor_snapshot.h"
#include "bundles/bundle_payloads.h"
#include "bundles/project_document.h"
#include "bundles/project_manifest.h"
#include "core/build_info.h"
#include "ipc/reply.h"
#include "lexicon/correction_rows.h"
#include "lexicon/glossary_payloads.h"
#include "lexicon/lexicon_bundle.h"
#include "media/media_payloads.h"
#include "playback/audio_payloads.h"
#include "postprocess/export_polish_run.h"
#include "postprocess/payloads.h"
#include "postprocess/prompts.h"
#include "postprocess/refine.h"
#include "postprocess/segment_ops.h"
#include "postprocess/stage_b_proofread.h"
#include "projects/payloads.h"
#include "runtime/install_payloads.h"
#include "settings/quality_report.h"
#include "settings/settings_profile.h"
#include "speech/timeline.h"
#include "stt/probe_payloads.h"
#include "stt/word_axis.h"
#include "transcribe/run_payloads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace {

namespace fs = std::filesystem;

// Points into the source tree through a path set at build time, so the test does not depend on the
// working directory and an update writes straight to the fixtures.
const fs::path kDir = fs::path(VELTO_TEST_SOURCE_DIR) / "tests" / "fixtures" / "payloads";
// JSON has no NaN, so a member given this value shows how its writer puts a missing number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 18446744073709551615 fits neither a signed 64-bit integer nor, exactly, a double. A writer that
// passed through either would change the digits.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// The most negative 64-bit value, which checks the sign and full width of the signed members.
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// Mixes what a JSON writer must escape (quote, backslash, newline, tab, control byte 0x01) with
// UTF-8 sequences of two, three and four bytes. The space after \x01 ends the hex escape, which
// would otherwise take in any hex digits that follow.
const std::string kTricky = "引号\"反斜杠\\换行\n制表\t\x01 é 😀";

// Goes through ipc::result_json, so the text tested is built by the conversion used for replies
// and not by one written for the test.
template <class T>
std::string text(const T& v) {
  return to_compact(ipc::result_json(v));
}

// Record name to its written lines.
using Goldens = std::map<std::string, std::vector<std::string>>;

// Appends the given values in order and then T{}, so T must be default-constructible and the
// default comes last. A braced list gives the compiler nothing to deduce T from, hence the
// explicit type at each call; the outer braces there form the list and the next ones a value. With
// two values the golden file has three lines. Calling it twice with one name would extend the same
// record.
template <class T>
void add(Goldens& g, const std::string& name, std::initializer_list<T> values) {
  auto& lines = g[name];
  for (const auto& v : values) lines.push_back(text(v));
  lines.push_back(text(T{}));
}

// Designated initializers must follow the order in which the members are declared, so reordering
// the struct breaks the build here. The end time is NaN while the start time is a number, which
// puts both forms of a time into one line.
projects::SegmentDto full_segment() {
  return {.uid = "u1", .idx = 3, .start_sec = 1.5, .end_sec = kNaN, .text = kTricky, .confidence = 0.25,
          .low_confidence = true, .detail = "d", .kind = "speech", .text_stage = "first_proof",
          .finalize_via = "manual", .annotation = "注", .frozen = true};
}

// The size 1234567890123 needs more than 32 bits, so a narrowed member would show. The counts add
// up: 1 draft, 2 first proofs and 1 finalized make the 4 segments.
projects::FileSummary full_file_summary() {
  return {.id = "f1", .name = "访谈", .file_type = "paired", .updated_at_ms = kI64Min, .duration_sec = 61.25,
          .segment_count = 4, .draft_count = 1, .first_proof_count = 2, .finalized_count = 1,
          .import_source_size = 1234567890123, .media_missing = true};
}

// The file list holds a full entry and a default one, so the nested form of both is fixed as well.
// Other records embed this value, so a change here alters several golden files.
projects::RawProjectDetail full_project() {
  return {.id = "p1", .name = kTricky, .files = {full_file_summary(), projects::FileSummary{}},
          .created_at_ms = 1, .updated_at_ms = 2, .narrator = "讲述人", .recorded_at = "2024-05-01",
          .location = "北京", .subject = "主题", .transcriber = "整理人"};
}

// Like the project above, it nests one full and one default element, here segments, and has NaN as
// its duration.
projects::FileDetail full_file_detail() {
  return {.id = "f1", .project_id = "p1", .name = "访谈", .file_type = "audio_only", .audio_path = "/媒体/a.wav",
          .duration_sec = kNaN, .segments = {full_segment(), projects::SegmentDto{}}, .created_at_ms = 5,
          .updated_at_ms = 6};
}

// Sets each enum to one particular state, which fixes the word written for that state only. The
// diagnosis record embeds this snapshot too, so changing it alters two golden files.
asr::AsrSupervisorSnapshot full_snapshot() {
  return {.runtime_session_id = "0f8e", .launch_generation = kU64Max, .phase = asr::SupervisorPhase::kDegraded,
          .executable_source = asr::ExecutableSource::kExternalListener, .managed_child_pid = 4321,
          .loopback_port = 8741, .port_status = asr::PortStatus::kForeign, .health_fresh = true,
          .local_token_managed = true, .last_transition_ms = 10, .last_error_code = "spawn_failed",
          .active_executable = "/opt/velto/sidecar", .warmup_completed = true, .last_activity_ms = 11,
          .prepare_phase = "downloading", .prepare_job_id = "job-1", .lrc_install_phase = "verifying"};
}

// The first timeline entry has its members filled, the second just a name and a start time with {}
// for the rest, so one line shows set and unset members side by side.
speech::TranscribeTimelineSnapshot full_timeline() {
  return {.schema_version = 1, .file_id = "f1", .source = "online", .job_id = "j1", .started_at_ms = 100,
          .ended_at_ms = 200, .outcome = "failed", .failed_stage = "upload", .error_code = "E_NET",
          .error_message = kTricky, .suggested_action = "重试",
          .transcribe_timeline = {{"upload", 100, 150, "E_NET", 2, 7}, {"save", 160, {}, {}, {}, {}}},
          .warnings = {"w1", "警告"}, .window_index = 0, .window_count = 3};
}

// Shared by the progress record itself and by the status and diagnosis records that embed it.
runtime::LocalRuntimeInstallProgress full_progress() {
  return {.phase = "downloading", .message = "正在下载", .downloaded_bytes = 10, .total_bytes = kU64Max,
          .version = "2.0.0", .error = "E"};
}

runtime::LocalRuntimeInstalledInfo full_installed() {
  return {.status = "installed", .version = "2.0.0", .previous_version = "1.9.0", .executable_path = "/r/bin/x",
          .root_dir = "/r", .detail = "ok", .last_verify_error = "sig", .last_install_phase = "verifying"};
}

// The first item is filled, with NaN as one of its numbers; the second has only its id. Negative
// values stand in both the finishing time and the exit code.
settings::QualityEvalReport full_report() {
  settings::QualityEvalReport r{.schema_version = "1", .manifest = "m.yaml", .asr_base = "http://127.0.0.1:8741",
                                .hotwords_mode = "manifest", .hotwords_ab = true, .filter_id = "f",
                                .finished_at_ms = kI64Min, .exit_code = -3};
  r.items.push_back({"i1", "新闻", 0.125, kNaN, 1.0, "funasr", "失败", "skip"});
  r.items.push_back({"i2", {}, {}, {}, {}, {}, {}, {}});
  return r;
}

// Each list has two entries whose flags differ, so both values of the booleans are written, and
// the last rule carries the smallest 64-bit integer.
lexicon::LexiconBundleDocument full_lexicon_bundle() {
  return {.kind = "velto_lexicon_bundle", .version = 1, .exported_at_ms = 99,
          .exported_by = {"velto-desktop", "label"},
          .glossary_terms = {{"智控", "指控|治控", "军事", "注", false}, {"词", "", "", "", true}},
          .correction_rules = {{"公式", "攻势", 3, true, 7}, {"a", "b", 0, false, kI64Min}}};
}

// Collects the records module by module. The name given to add() becomes the file name, so a new
// record needs a new golden file and a removed or renamed one leaves a file that the test reports.
// Many values are built by position: if two members of one type change places in a struct, the
// code still compiles, but the values land under other keys and the comparison fails.
Goldens all_payloads() {
  Goldens g;
  // asr
  add<asr::AsrRuntimePaths>(g, "AsrRuntimePaths", {{"/数据", "/数据/models", "/m/modelscope", "/m/huggingface"}});
  // The body can be any JSON value, so one reply carries an object, with the key z given before a,
  // a nested array and a null, and the other a bare string.
  add<asr::AsrLoopbackReply>(g, "AsrLoopbackReply",
                             {{502, Json::parse(R"({"z":1,"a":[true,null,"文"]})")}, {200, Json("纯文本")}});
  add<asr::AsrModelCacheInfo>(g, "AsrModelCacheInfo",
                              {{"/m", "/m/ms", "/m/hf", true, kU64Max, "/m/manifest.json", true}});
  add<asr::BundledAsrModelsSeedProgress>(g, "BundledAsrModelsSeedProgress", {{"copying", 5, 10, 50}});
  add<asr::BundledAsrModelsSeedResult>(g, "BundledAsrModelsSeedResult",
                                       {{"seeded", 123, "/m", "/m/ms", 4, "b-1", "2024-01-01T00:00:00Z", true}});
  // From the second flag on, neighbours differ, so two adjacent flags that change places alter the
  // line.
  add<asr::AsrHealthSummary>(g, "AsrHealthSummary",
                             {{true, true, false, true, false, true, false, true, false, "funasr"}});
  add<asr::BundledAsrLaunchReport>(g, "BundledAsrLaunchReport", {{true, false, "启动失败"}});
  add<asr::AsrSupervisorSnapshot>(g, "AsrSupervisorSnapshot", {full_snapshot()});
  add<asr::AsrSetupDiagnosis>(
      g, "AsrSetupDiagnosis",
      {{.port_status = asr::AsrPortStatus::kVeltoAsr, .port_detail = "detail", .bundled_available = true,
        .sidecar_integrity = "ok", .bundled_launch = {true, true, {}}, .supervisor = full_snapshot(),
        .health = {true, true, true, true, true, true, true, true, true, "funasr"}, .models_root = "/m",
        .disk_free_bytes = kU64Max, .disk_low = true, .ready_for_transcribe = true,
        .summary_lines = {"一", "二"}, .blocking_issue = "阻塞"},
       {.port_status = asr::AsrPortStatus::kUnprobed}});

  // bundles
  const bundles::BundleFileNameConflict conflict{"c1", "a.wav", "a (2).wav", "f9", "p9", "项目", "源", "k1"};
  // The same conflict is written alone and inside the preview below, where an empty one follows
  // it, so the two forms can be compared.
  add<bundles::BundleFileNameConflict>(g, "BundleFileNameConflict", {conflict});
  add<bundles::ExchangeBundleImportPreview>(g, "ExchangeBundleImportPreview",
                                            {{"/b.zip", "velto_library_bundle", {conflict, {}}}});
  add<bundles::ImportExchangeBundleResult>(
      g, "ImportExchangeBundleResult",
      {{projects::to_json(full_project()), 3, kU64Max, {"失败一", "失败二"}, "词表未合并"}});
  add<bundles::LibraryBundleProjectEntry>(g, "LibraryBundleProjectEntry", {{"p1", "项目", "projects/p1.zip"}});
  add<bundles::LibraryBundleManifest>(
      g, "LibraryBundleManifest",
      {{"velto_library_bundle", 1, kI64Min, {{"p1", "项目", "projects/p1.zip"}, {}}, true, {"p7", "p8"}}});
  add<bundles::ProjectBundleFileDoc>(g, "ProjectBundleFileDoc",
                                     {{"f1", "访谈", "paired", {full_segment(), projects::SegmentDto{}}}});
  // The detail is free text holding quotes, a backslash and control characters, so this line
  // depends on correct escaping.
  add<bundles::ProjectBundleEditLogEntry>(g, "ProjectBundleEditLogEntry", {{kI64Min, "save_segments", kTricky}});
  // The log detail looks like JSON but is passed as a string, so it must appear as text with
  // escaped quotes and not as a nested object. Its file has an empty segment list.
  add<bundles::ProjectBundleDocument>(
      g, "ProjectBundleDocument",
      {{"项目", 1, 2, {full_segment()}, {{"f1", "访谈", "text", {}}}, {{3, "k", "{\"op\":1}"}}}});
  const bundles::ProjectBundleProjectMeta meta{"p1", "项目", 1, 2, "讲述人", "2024", "北京", "主题", "整理人"};
  add<bundles::ProjectBundleProjectMeta>(g, "ProjectBundleProjectMeta", {meta});
  add<bundles::ProjectBundleFileManifest>(g, "ProjectBundleFileManifest",
                                          {{"f1", "访谈", "paired", "audio/f1.wav", "peaks/f1"}});
  add<bundles::ProjectBundleManifest>(
      g, "ProjectBundleManifest",
      {{"velto_project_bundle", 2, 9, meta, "audio/a.wav", {{"f1", "访谈", "paired", "audio/f1.wav", {}}}, true}});

  // core
  add<core::AppBuildInfo>(g, "AppBuildInfo",
                          {{"Velto", "1.0.0", "studio.x", "linux", "x86_64", "served", false, "b7", "/d", "/d/db"}});
  add<core::ThirdPartyLicenses>(g, "ThirdPartyLicenses", {{"notices", kTricky}});

  // lexicon
  add<lexicon::CorrectionRuleRow>(g, "CorrectionRuleRow", {{"公式", "攻势", -2, true}});
  add<lexicon::CorrectionMemoryEntryRow>(g, "CorrectionMemoryEntryRow", {{"a", "b", 2, true, kI64Min, true}});
  add<lexicon::GlossaryLearnPromptRow>(g, "GlossaryLearnPromptRow", {{"智控", 4, "指控"}});
  add<lexicon::GlossaryTermDto>(g, "GlossaryTermDto", {{7, "智控", "指控", "军事", kTricky, 1, 2, true}});
  // A batch result with the largest unsigned count beside a small one shows that both are written
  // as plain integers.
  add<lexicon::GlossaryBatchResult>(g, "GlossaryBatchResult", {{3, kU64Max}});
  add<lexicon::GlossaryImportResult>(g, "GlossaryImportResult", {{5, 3, 1, 1}});
  add<lexicon::GlossaryHotwordsPreview>(g, "GlossaryHotwordsPreview", {{1, 2, 3, 4, 5, 6, 7, true, "预览…"}});
  add<lexicon::LexiconBundleExportedBy>(g, "LexiconBundleExportedBy", {{"velto-desktop", "project-bundle"}});
  add<lexicon::LexiconBundleGlossaryTerm>(g, "LexiconBundleGlossaryTerm", {{"智控", "指控", "军事", "注", false}});
  add<lexicon::LexiconBundleCorrectionRule>(g, "LexiconBundleCorrectionRule", {{"公式", "攻势", 3, true, 7}});
  add<lexicon::LexiconBundleDocument>(g, "LexiconBundleDocument", {full_lexicon_bundle()});
  const lexicon::LexiconBundleConflict lconflict{"r:1", "rule", "前", "本地", "包内", "词", "别名一", "别名二", "冲突"};
  add<lexicon::LexiconBundleConflict>(g, "LexiconBundleConflict", {lconflict});
  const lexicon::LexiconBundleImportPreview lpreview{1, 2, 3, 4, 5, {lconflict, {}}};
  add<lexicon::LexiconBundleImportPreview>(g, "LexiconBundleImportPreview", {lpreview});
  // The second member is text that happens to hold JSON; it has to stay a string beside the
  // structured preview.
  add<lexicon::LexiconBundleImportPreviewResult>(g, "LexiconBundleImportPreviewResult", {{lpreview, "{\"kind\":1}"}});
  add<lexicon::LexiconBundleExportPreview>(g, "LexiconBundleExportPreview", {{1, 2, 3, 4, 5, 6, {"a", "乙"}}});
  add<lexicon::LexiconBundleImportApplyResult>(g, "LexiconBundleImportApplyResult", {{1, 2, 3, 4, kU64Max}});

  // media
  const media::WaveformPeakLevelStatus level{3, 800, "/p/3.bin", true};
  // The filled level is reused in the next record, first in its list, with a default level after
  // it.
  add<media::WaveformPeakLevelStatus>(g, "WaveformPeakLevelStatus", {level});
  // Two values: one with levels and a real duration, one with an empty list and NaN. The default
  // that add() appends makes a third line.
  add<media::WaveformPeaksStatus>(g, "WaveformPeaksStatus", {{{level, {}}, 16000, 61.5, true}, {{}, {}, kNaN, false}});
  add<media::ScopedWaveformFileMeta>(g, "ScopedWaveformFileMeta", {{kU64Max}});
  const media::WaveformPeaksCacheInfo cache{"/d/peaks", 10, 4, 2, 1};
  const media::WaveformPeaksGcResult gc{2, 1, 300};
  add<media::WaveformPeaksCacheInfo>(g, "WaveformPeaksCacheInfo", {cache});
  add<media::WaveformPeaksGcResult>(g, "WaveformPeaksGcResult", {gc});
  add<media::ClearOrphanWaveformPeaksResult>(g, "ClearOrphanWaveformPeaksResult", {{cache, gc}});
  add<media::ClearWaveformPeaksForFileResult>(g, "ClearWaveformPeaksForFileResult", {{77}});
  add<media::MediaBaseDirInfo>(g, "MediaBaseDirInfo", {{"/媒体", true, "/d", true}});
  add<media::MediaBaseManagedSummary>(g, "MediaBaseManagedSummary", {{3, 2, true}});
  add<media::MediaBasePickPreview>(g, "MediaBasePickPreview", {{"/新", {3, 2, true}}});

  // playback
  using Ev = playback::NativeAudioEvent;
  // Built through the factory functions, since each kind of event fills other members. ready()
  // appears twice, with a number and with NaN. 0.1 has no exact binary form, so the line also
  // fixes how many digits are written. The ten events and the appended default give eleven lines.
  add<Ev>(g, "NativeAudioEvent",
          {Ev::ready(61.5), Ev::ready(kNaN), Ev::playing(), Ev::paused(), Ev::seeked(2.0), Ev::time_update(0.1),
           Ev::ended(), Ev::underrun(3), Ev::device_changed("设备已更换"), Ev::error(kTricky)});
  // 1.1f is a 32-bit float; widened to double it would print as 1.100000023841858, so the golden
  // line fixes which form is sent. 0.75f is exact in both widths and reads the same either way.
  add<playback::NativeAudioSnapshot>(g, "NativeAudioSnapshot",
                                     {{true, 1.25, kNaN, 1.1f, "/a.wav"}, {false, kNaN, 3.0, 0.75f, ""}});

  // postprocess
  add<postprocess::PostprocessExportPolishResponse>(g, "PostprocessExportPolishResponse",
                                                    {{{"一行。", kTricky}, {0, kU64Max}, "deepseek", 12}});
  const postprocess::LexiconEvidence evidence{"glossary", "智控"};
  add<postprocess::LexiconEvidence>(g, "LexiconEvidence", {evidence});
  add<postprocess::GroundedLexiconOp>(g, "GroundedLexiconOp", {{"u1", "新文本", evidence}});
  // The two values differ in the last flag only, so the file shows how true and false are written.
  add<postprocess::LexiconPackMeta>(g, "LexiconPackMeta", {{3, 1, true}, {3, 1, false}});
  add<postprocess::StageBLexiconDropStats>(g, "StageBLexiconDropStats", {{1, 2, 3, 4, 5, 6}});
  add<postprocess::PostprocessAutoPunctuateRawResponse>(g, "PostprocessAutoPunctuateRawResponse",
                                                        {{kTricky, "ollama", 9}});
  add<postprocess::LlmProbeConnectionResponse>(g, "LlmProbeConnectionResponse",
                                               {{true, 200, "连接正常", 35, "models_list", "https://x/v1"}});
  add<postprocess::OllamaDetectResponse>(g, "OllamaDetectResponse", {{true, 2, true, false, "就绪"}});
  add<postprocess::LlmPromptDefaults>(g, "LlmPromptDefaults", {{"a", "b", "c", "d", "e", kTricky}});
  using Op = postprocess::SegmentRefineOp;
  // One operation of each of the three kinds. The outer braces build the operation, the inner ones
  // name the kind it holds.
  const std::vector<Op> ops{{Op::UpdateText{"u1", "文"}}, {Op::Merge{{"a", "b"}}}, {Op::Split{"u2", 10.5, "左", "右"}}};
  // Adds a split with NaN as its time and two empty texts, so an unknown position and empty
  // strings are covered as well.
  add<Op>(g, "SegmentRefineOp", {ops[0], ops[1], ops[2], {Op::Split{"u3", kNaN, "", ""}}});
  add<postprocess::PostprocessRefineSegmentsResponse>(g, "PostprocessRefineSegmentsResponse",
                                                      {{ops, "理由", "deepseek", 40}});
  add<postprocess::PostprocessStageBProofreadResponse>(
      g, "PostprocessStageBProofreadResponse",
      {{ops, {{"u1", "新文本", evidence}}, {"w"}, 2, {1, 2, 3, 4, 5, 6}, "理由", postprocess::LexiconPackMeta{3, 1, {}},
        "deepseek", 41}});

  // projects
  add<projects::SegmentDto>(g, "SegmentDto", {full_segment()});
  add<projects::ProjectSummary>(g, "ProjectSummary", {{"p1", kTricky, 3, kI64Min}});
  add<projects::FileSummary>(g, "FileSummary", {full_file_summary()});
  add<projects::RawProjectDetail>(g, "RawProjectDetail", {full_project()});
  add<projects::FileDetail>(g, "FileDetail", {full_file_detail()});
  add<projects::EditLogEntryDto>(g, "EditLogEntryDto", {{9, "p1", kI64Min, "save_segments", kTricky, true}});
  // The negative index checks that the sign survives.
  add<projects::EditLogTextChange>(g, "EditLogTextChange", {{-1, "u1", "前", "后"}});
  add<projects::EditLogCorrectionPair>(g, "EditLogCorrectionPair", {{"前", "后"}});
  using Detail = projects::EditLogDetail;
  // Covers both kinds of detail: a save with a correction pair, a restore that names its source's
  // summary, and a restore without one whose change list is empty too.
  add<Detail>(g, "EditLogDetail",
              {{"f1", 3, 4, {{1, "u1", "前", "后"}}, "摘要", Detail::Save{{{"错", "对"}}}},
               {"f1", 3, 4, {{1, "u1", "前", "后"}}, "恢复", Detail::Restore{12, "源摘要"}},
               {"f2", 0, 0, {}, {}, Detail::Restore{13, {}}}});
  add<projects::WelcomeFileSearchHit>(g, "WelcomeFileSearchHit", {{"p1", "项目", "f1", "访谈", 5, "narrator"}});
  add<projects::WelcomeContentSearchHit>(g, "WelcomeContentSearchHit",
                                         {{"p1", "项目", "f1", "访谈", 2, 1.5, kNaN, "…片段…", 3, kU64Max}});
  using Outcome = projects::TranscriptImportOutcome;
  // One value for each of the three outcomes; the created one holds an empty project, so defaults
  // are covered in the nested place too.
  add<Outcome>(g, "TranscriptImportOutcome",
               {{Outcome::Attached{full_project(), "f1"}}, {Outcome::CreatedText{{}, "f2"}},
                {Outcome::NeedTarget{{full_file_summary()}, "访谈"}}});
  add<projects::ImportDuplicateFileMatch>(g, "ImportDuplicateFileMatch", {{"f1", "访谈"}});
  // One match in the first list and two in the second, so exchanged lists would change the line.
  add<projects::ImportDuplicateCheck>(g, "ImportDuplicateCheck", {{{{"f1", "访谈"}}, {{"f2", "b"}, {"f3", "c"}}}});
  add<projects::FilePlacementResult>(g, "FilePlacementResult", {{"f1", "访谈 (2)", true}});

  // runtime
  add<runtime::LocalRuntimeInstalledInfo>(g, "LocalRuntimeInstalledInfo", {full_installed()});
  add<runtime::LocalRuntimeInstallProgress>(g, "LocalRuntimeInstallProgress", {full_progress()});
  add<runtime::AsrCudaSidecarStatus>(g, "AsrCudaSidecarStatus",
                                     {{true, true, false, true, true, "issue", "2.0", full_progress()}});
  add<runtime::LocalRuntimeDownloadResult>(g, "LocalRuntimeDownloadResult", {{false, "already_running"}});
  add<runtime::AsrCudaDownloadResult>(g, "AsrCudaDownloadResult", {{false, "already_running"}});
  add<runtime::LocalRuntimeActionResult>(g, "LocalRuntimeActionResult", {{false, "local_runtime_busy"}});
  add<runtime::LocalRuntimeDiagnose>(g, "LocalRuntimeDiagnose",
                                     {{true, "https://m", "ok", "issue", "key-1", "2.0", 100, 200, kU64Max,
                                       full_progress(), full_installed(), "阻塞"}});

  // settings
  add<settings::QualityEvalReportItem>(g, "QualityEvalReportItem", {full_report().items[0]});
  add<settings::QualityEvalReport>(g, "QualityEvalReport", {full_report()});
  add<settings::QualityEvalRunResult>(g, "QualityEvalRunResult", {{full_report(), true, "/q/last.json"}});
  {
    // Leaves some members of otherwise filled sections empty, so set and unset values appear next
    // to each other within one section.
    settings::SettingsProfileV1 full{
        .version = 2,
        .llm = settings::LlmProfile{"deepseek", "https://api", "chat", "key-1",
                                    settings::LlmPromptProfile{"a", {}, "c", {}, "e", kTricky}},
        .online_stt = settings::OnlineSttProfile{true, "xunfei", "wss://x", "app", "k2", 8000},
        .editor = settings::EditorProfile{true, false, true, {}, 1.25, 18, {}, "dark", "#fff", {}},
        .local_asr = settings::LocalAsrProfile{"hub/model", {}}};
    // The sections are present but hold defaults, which differs from the last profile in the loop
    // below, where no section is set at all.
    settings::SettingsProfileV1 empty_sections{.version = 1,
                                               .llm = settings::LlmProfile{"p", "u", "m", {}, settings::LlmPromptProfile{}},
                                               .online_stt = settings::OnlineSttProfile{},
                                               .editor = settings::EditorProfile{},
                                               .local_asr = settings::LocalAsrProfile{}};
    // Filled by hand because this record has its own writer, settings_profile_to_json. add() would
    // call another conversion, so the default profile is listed here explicitly.
    auto& lines = g["SettingsProfileV1"];
    for (const auto& p : {full, empty_sections, settings::SettingsProfileV1{}}) {
      lines.push_back(to_compact(settings::settings_profile_to_json(p)));
    }
  }

  // speech
  add<speech::TranscribeTimelineEntry>(g, "TranscribeTimelineEntry", {full_timeline().transcribe_timeline[0]});
  add<speech::TranscribeTimelineSnapshot>(g, "TranscribeTimelineSnapshot", {full_timeline()});

  // stt
  add<stt::ExternalSttOnlineHealthCheckResult>(g, "ExternalSttOnlineHealthCheckResult",
                                               {{"ok", true, "https://x/y", 200, 35, "连接正常"}});
  // The writer takes a whole list of words, so the record is a list: two words on the first line,
  // an empty list on the second. The lines are assigned directly, without the default that add()
  // would append.
  g["TimedWord"] = {to_compact(stt::timed_words_to_json({{"你好", 0, 480}, {kTricky, 480, kU64Max}})),
                    to_compact(stt::timed_words_to_json({}))};

  // transcribe
  add<transcribe::RunTranscribeOutcome>(
      g, "RunTranscribeOutcome",
      {{projects::to_json(full_file_detail()), "funasr", {"w1", "警告"}, speech::to_json(full_timeline())}});
  add<transcribe::TranscribeAsyncStartResult>(g, "TranscribeAsyncStartResult", {{"job-1"}});
  return g;
}

// Binary mode keeps line ends as they are on disk, which a comparison by bytes needs. A file that
// cannot be opened reads as empty, so the caller checks first that it exists.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares the text of each record with its file, or writes the files in update mode, and then
// looks for files that no record claims. That last step runs in both modes.
TEST(PayloadGolden, EveryPayloadIsWrittenByteForByteAsItsGoldenFile) {
  const Goldens goldens = all_payloads();
  // Only the presence of the variable counts; even the value 0 switches to writing.
  const bool update = std::getenv("VELTO_UPDATE_GOLDEN") != nullptr;
  if (update) fs::create_directories(kDir);
  std::set<std::string> listed;
  for (const auto& [name, lines] : goldens) {
    std::string want;
    // The last line ends with a newline as well, so a golden file saved without one does not
    // match.
    for (const auto& l : lines) want += l + "\n";
    const fs::path file = kDir / (name + ".jsonl");
    listed.insert(file.filename().string());
    if (update) {
      // The stream is a temporary and closes at the end of the statement, so the file is complete
      // before the next one begins. Opening it drops the old contents, so no earlier lines remain.
      std::ofstream(file, std::ios::binary) << want;
      continue;
    }
    // A missing file ends the test at once, whereas a difference in text is noted and the loop
    // goes on, so one run shows the differences of several records.
    ASSERT_TRUE(fs::exists(file)) << file << " is missing; VELTO_UPDATE_GOLDEN=1 writes it";
    EXPECT_EQ(want, read_text(file)) << name;
  }
  // A golden file whose record left this list would check nothing.
  for (const auto& entry : fs::directory_iterator(kDir)) {
    // Names are compared with their extension, so any other file in the folder fails as well. An
    // update reports such a file but does not delete it; that has to be done by hand.
    EXPECT_TRUE(listed.contains(entry.path().filename().string())) << entry.path() << " belongs to no record";
  }
}

}  // namespace
}  // namespace velto
