/*
 * Finds out which speech models can be used, loads the configured one and turns audio files into a
 * JSON transcript. model_state looks at the disk and the runtime on each call, and the catalog,
 * health report, loading and transcription all build on its answer. A transcription decodes its
 * audio first, then waits for inference_mu_, so one recognition runs at a time. loaded_mu_ guards
 * the recognizer and its id and is held only briefly; where both locks are needed, inference_mu_
 * is taken first.
 */
#include "engine.h"

#include "audio_decode.h"
#include "pocketsphinx_recognizer.h"
#include "segmenter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

// POSIX leaves this declaration to the program; the model check hands it on so that the child gets
// the same environment.
extern char** environ;

namespace velto::companion {

namespace fs = std::filesystem;

namespace {

// Rounds seconds to whole milliseconds: 1.23456 becomes 1.235.
double round_ms(double sec) { return std::round(sec * 1000.0) / 1000.0; }

// Tells whether a part of a model id can serve as one folder name. Separators and ".." are refused
// because the part is joined to the cache path and must not lead out of it.
bool safe_component(const std::string& s) {
  if (s.empty() || s == "." || s == ".." || s.size() > 200) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '/' || c == '\\' || c == 0x7f) return false;
  }
  return true;
}

// A model that sherpa-onnx cannot load aborts the loading process, so the
// model is first loaded once in a child of this program.
std::expected<void, std::string> check_onnx_in_child(const OnnxModelFiles& f, const std::string& language,
                                                     const fs::path& library) {
  std::error_code ec;
  // Resolves to the running binary, whatever the working directory or PATH is.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(std::string("cannot find this program to check the model"));
  const std::string kind = f.kind == OnnxModelKind::kSenseVoice ? "sense_voice" : "paraformer";
  // The order must match what check_onnx_model_main reads from argv. argv below points into these
  // strings, so args must not change or go away before the spawn.
  std::vector<std::string> args = {self.string(), "--check-onnx-model", kind, f.model.string(), f.tokens.string(),
                                   language, library.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's output is discarded; only its exit status counts.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return std::unexpected(std::string("cannot start the model check"));
  int status = 0;
  // A signal can interrupt the wait; without the retry the child would stay unreaped and its
  // status unknown.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An abort ends the child by a signal, so WIFEXITED is false and the model is refused just as
  // with a non-zero exit code.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::unexpected("sherpa-onnx cannot load " + f.model.string());
}

// cached says that the model's files are there; ready_for_transcribe also needs the runtime, so a
// row can have the first without the second.
Json catalog_row(const std::string& catalog_id, const std::string& label, const std::string& id,
                 const std::string& description, const std::string& disk_hint, bool long_audio, const ModelState& s,
                 bool active) {
  Json r;
  r["catalog_id"] = catalog_id;
  r["label"] = label;
  r["hub_model_id"] = id;
  r["description"] = description;
  r["disk_hint"] = disk_hint;
  r["recommend_long_audio"] = long_audio;
  r["cached"] = s.cached;
  r["active"] = active;
  r["ready_for_transcribe"] = s.servable;
  r["recognizer_backend"] = s.kind == ModelKind::kPocketsphinx ? "pocketsphinx" : "sherpa-onnx";
  return r;
}

}  // namespace

// Lists the folders where a model may lie in the cache, in order of preference, or nothing if the
// id isn't exactly "namespace/name" with usable parts. For "ns/v1.5" the first two are
// models/ns/v1.5 and models/ns/v1___5, followed by the same pair under hub/models and hub.
std::vector<fs::path> model_dir_candidates(const fs::path& cache, const std::string& id) {
  std::vector<fs::path> out;
  const auto slash = id.find('/');
  if (slash == std::string::npos || id.find('/', slash + 1) != std::string::npos) return out;
  const std::string ns = id.substr(0, slash), name = id.substr(slash + 1);
  if (!safe_component(ns) || !safe_component(name)) return out;
  std::string alt = name;
  // Each dot becomes three underscores, and the search goes on behind them.
  for (std::size_t p = 0; (p = alt.find('.', p)) != std::string::npos; p += 3) alt.replace(p, 1, "___");
  for (const fs::path& base : {cache / "models", cache / "hub" / "models", cache / "hub"}) {
    for (const auto& n : {name, alt}) {
      const fs::path p = base / ns / n;
      // A name without dots gives the same path twice for each base; dropping the repeats leaves
      // three candidates of six.
      bool dup = false;
      for (const auto& q : out) dup = dup || q == p;
      if (!dup) out.push_back(p);
    }
  }
  return out;
}

// Downloads go to the candidate that model_state looks at first. An invalid id gives an empty
// path, which callers have to check for.
fs::path model_download_dir(const fs::path& cache, const std::string& id) {
  auto c = model_dir_candidates(cache, id);
  return c.empty() ? fs::path() : c.front();
}

// Only the form of the id matters here, so any base path will do; the disk isn't touched.
bool is_valid_model_id(const std::string& id) { return !model_dir_candidates("/", id).empty(); }

Engine::Engine(CompanionConfig config) : config_(std::move(config)) {}

// Loads the library on first use. The lock keeps two threads, such as a health request and a
// transcription, from loading it at once.
std::expected<std::shared_ptr<SherpaOnnx>, std::string> Engine::sherpa() {
  std::lock_guard lock(sherpa_mu_);
  if (!sherpa_) sherpa_ = SherpaOnnx::load(config_.sherpa_library);
  return *sherpa_;
}

// Works out afresh whether a model can be used, so a model downloaded while the program runs is
// noticed. If it can't, reason holds the first obstacle found: an invalid id, then missing files,
// then a missing runtime.
ModelState Engine::model_state(const std::string& id) {
  ModelState s;
  if (id == kPocketsphinxModelId) {
    s.kind = ModelKind::kPocketsphinx;
    s.dir = config_.pocketsphinx_dir;
    auto ok = pocketsphinx_model_complete(s.dir);
    s.cached = ok.has_value();
    s.runtime_ok = true;  // linked in
    s.servable = s.cached;
    if (!ok) s.reason = "pocketsphinx_model_missing: " + ok.error();
    return s;
  }
  s.kind = ModelKind::kOnnx;
  auto lib = sherpa();
  s.runtime_ok = lib.has_value();
  const auto candidates = model_dir_candidates(config_.modelscope_cache, id);
  if (candidates.empty()) {
    s.reason = "model_id_invalid: " + id;
    return s;
  }
  std::string first_error;
  for (const auto& dir : candidates) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    auto files = onnx_model_files(dir, id);
    if (!files) {
      // The error from the most preferred folder is kept, and the search continues, as a later
      // folder may be complete.
      if (first_error.empty()) first_error = files.error();
      continue;
    }
    s.dir = dir;
    s.onnx = *files;
    s.cached = true;
    break;
  }
  if (!s.cached) {
    s.reason = "model_not_cached: " + (first_error.empty() ? "no folder for " + id + " under " +
                                                                 config_.modelscope_cache.string()
                                                           : first_error);
    return s;
  }
  // Checked after the files, so cached and onnx are already filled in when only the library is
  // missing.
  if (!lib) {
    s.reason = "sherpa_onnx_unavailable: " + lib.error();
    return s;
  }
  s.servable = true;
  return s;
}

// Returns a copy, so the caller can use it after the lock is released.
std::string Engine::loaded_model_id() {
  std::lock_guard lock(loaded_mu_);
  return loaded_id_;
}

Json Engine::catalog_items() {
  const std::string active = config_.model_id;
  Json items = Json::array();
  items.push_back(catalog_row("paraformer-long-vad-punc", "Paraformer 长音频（推荐转写）", kParaformerModelId,
                              "带 VAD、标点与时间戳，适合需要多语段的长音频。", "约 1–2 GB", true,
                              model_state(kParaformerModelId), active == kParaformerModelId));
  items.push_back(catalog_row("pocketsphinx-en-us", "PocketSphinx 英语（系统自带）", kPocketsphinxModelId,
                              "系统软件包自带的英语模型，无需下载；仅识别英语。", "约 40 MB", false,
                              model_state(kPocketsphinxModelId), active == kPocketsphinxModelId));
  // A configured model that is neither of the two built-in ones gets a row of its own, so the
  // active model is always in the list.
  if (active != kParaformerModelId && active != kPocketsphinxModelId) {
    items.push_back(catalog_row(active, active, active, "当前配置的模型。", "", true, model_state(active), true));
  }
  return items;
}

Json Engine::health() {
  const ModelState s = model_state(config_.model_id);
  // Reuses the first result when the default model is the configured one, which saves a second
  // look at the disk.
  const ModelState def = config_.model_id == kParaformerModelId ? s : model_state(kParaformerModelId);
  const std::string loaded = loaded_model_id();
  Json h;
  h["service"] = "velto-asr";
  h["status"] = "ok";
  h["local_token_required"] = config_.token.has_value();
  h["ffmpeg_ok"] = true;
  h["ffmpeg_libraries"] = ffmpeg_versions();
  h["transcription_mode"] = s.servable ? "funasr" : "stub";
  h["recognizer_backend"] = s.servable ? (s.kind == ModelKind::kPocketsphinx ? "pocketsphinx" : "sherpa-onnx") : "none";
  if (!s.servable) h["stub_reason"] = s.reason;
  h["funasr_import_ok"] = true;
  h["funasr_model_configured"] = true;
  h["funasr_model_explicit_from_env"] = config_.model_from_env;
  h["funasr_model_id"] = config_.model_id;
  h["funasr_loaded_model_id"] = loaded;
  h["funasr_language"] = config_.language;
  h["funasr_default_model_cached"] = def.cached;
  h["funasr_active_model_cached"] = s.cached;
  // Pauses are found by the companion itself: no separate VAD model.
  h["funasr_vad_model_cached"] = s.cached;
  h["funasr_required_models_cached"] = s.cached;
  // The recognition runtime, without the model's weights: "ready" with the
  // model missing means only the model is to be fetched.
  h["funasr_ready"] = s.runtime_ok;
  h["ready_for_transcribe"] = s.servable;
  h["selected_model_ready"] = s.servable;
  h["model_loaded_in_memory"] = !loaded.empty();
  // With nothing loaded there is no mismatch, as the next load takes the configured model.
  h["model_memory_matches_config"] = loaded.empty() || loaded == config_.model_id;
  h["funasr_device"] = "cpu";
  h["funasr_device_source"] = "auto";
  h["funasr_loaded_device"] = loaded.empty() ? Json(nullptr) : Json("cpu");
  h["funasr_punc_model_id"] = nullptr;
  h["inference_queue_pending"] = pending_.load();
  h["inference_queue_running"] = running_.load();
  h["inference_requested_workers"] = 1;
  h["inference_max_workers"] = 1;
  h["velto_models_root"] = config_.models_root.string();
  auto lib = sherpa();
  h["sherpa_onnx_version"] = lib ? Json((*lib)->version()) : Json(nullptr);
  if (!lib) h["sherpa_onnx_error"] = lib.error();
  h["local_asr_model_catalog"] = catalog_items();
  return h;
}

// Makes sure the configured model is in memory. The lock is held for the check and for the final
// swap but not for the slow load between them, so health requests aren't held up.
std::expected<void, TranscribeError> Engine::ensure_loaded() {
  {
    std::lock_guard lock(loaded_mu_);
    if (recognizer_ && loaded_id_ == config_.model_id) return {};
  }
  const ModelState s = model_state(config_.model_id);
  if (!s.servable) return std::unexpected(TranscribeError{503, "model_not_ready", s.reason});
  std::unique_ptr<Recognizer> rec;
  if (s.kind == ModelKind::kPocketsphinx) {
    auto r = make_pocketsphinx_recognizer(s.dir);
    if (!r) return std::unexpected(TranscribeError{500, "model_load_failed", r.error()});
    rec = std::move(*r);
  } else {
    // Comes before the load in this process, where an abort would end the whole service.
    if (auto ok = check_onnx_in_child(*s.onnx, config_.language, config_.sherpa_library); !ok) {
      return std::unexpected(TranscribeError{500, "model_load_failed", ok.error()});
    }
    auto lib = sherpa();
    auto r = (*lib)->recognizer(*s.onnx, config_.model_id, config_.language, config_.threads);
    if (!r) return std::unexpected(TranscribeError{500, "model_load_failed", r.error()});
    rec = std::move(*r);
  }
  std::lock_guard lock(loaded_mu_);
  // A warm-up and a first transcription may load at once; the first one in
  // stays, since a transcription may already be using it.
  if (recognizer_ && loaded_id_ == config_.model_id) return {};
  // The recognizer and its id change under one lock, so no reader sees the new id with the old
  // recognizer.
  recognizer_ = std::move(rec);
  loaded_id_ = config_.model_id;
  return {};
}

void Engine::unload() {
  // Waits for a running recognition to finish first.
  std::lock_guard inference(inference_mu_);
  // Taken second, the same order as in transcribe; the reverse could deadlock.
  std::lock_guard lock(loaded_mu_);
  recognizer_.reset();
  loaded_id_.clear();
}

std::expected<Json, TranscribeError> Engine::transcribe(const fs::path& audio, const std::atomic<bool>* cancel,
                                                        const std::function<void(const TranscribeProgress&)>& progress) {
  // Fails early, before the audio is decoded. ensure_loaded asks again later, since files can
  // change while the job waits its turn.
  const ModelState s = model_state(config_.model_id);
  if (!s.servable) return std::unexpected(TranscribeError{503, "model_not_ready", s.reason});
  auto pcm = decode_to_pcm16k(audio, cancel);
  if (!pcm) {
    if (pcm.error().code == "cancelled") return std::unexpected(TranscribeError{499, "cancelled", "cancelled"});
    return std::unexpected(TranscribeError{422, pcm.error().code, pcm.error().message});
  }
  // Decoding and the search for speech need no model, so they run before the lock and waiting jobs
  // can do them in parallel.
  const auto regions = find_speech_regions(*pcm);
  const std::size_t windows = window_count(pcm->size(), kSampleRate);
  // 30 seconds are 480,000 samples at 16 kHz.
  const std::size_t window_samples = static_cast<std::size_t>(30 * kSampleRate);

  // A job counts as pending only while it waits for the lock, and as running from then on.
  ++pending_;
  std::unique_lock inference(inference_mu_);
  --pending_;
  ++running_;
  // Takes the job off the running count on every way out, including the early returns for errors
  // and cancellation.
  struct Running {
    std::atomic<int>& n;
    ~Running() { --n; }
  } running_guard{running_};
  if (auto loaded = ensure_loaded(); !loaded) return std::unexpected(loaded.error());
  Recognizer* rec = nullptr;
  {
    std::lock_guard lock(loaded_mu_);
    // The plain pointer is used after loaded_mu_ is released. It stays valid against unload(),
    // which needs inference_mu_, held here until the return.
    rec = recognizer_.get();
  }
  // English results are joined with spaces; results of the other backend are appended directly, as
  // Chinese is written without them.
  const bool spaced = rec->backend() == "pocketsphinx";

  Json segments = Json::array();
  std::string full_text;
  std::size_t window_done = 0;
  // The callback gets a pointer to the list still being filled, so it must copy what it wants to
  // keep after it returns.
  auto report = [&](std::size_t done) {
    if (progress) progress(TranscribeProgress{done, windows, &segments});
  };
  report(0);
  for (const auto& r : regions) {
    if (cancel != nullptr && cancel->load()) return std::unexpected(TranscribeError{499, "cancelled", "cancelled"});
    // Windows before this region's are complete.
    const std::size_t w = r.begin / window_samples;
    // Speech that starts at 75 s is sample 1,200,000, which lies in window 2, so windows 0 and 1
    // are done. A long silence can move the count on by several windows at once.
    if (w > window_done) {
      window_done = w;
      report(window_done);
    }
    // The recognizer hears the region with its padding, while the segment's times below come from
    // the region without it.
    const auto span = std::span<const std::int16_t>(pcm->data() + r.padded_begin, r.padded_end - r.padded_begin);
    RegionText t = rec->recognize(span);
    // A region without words, such as noise, leaves no segment.
    if (t.text.find_first_not_of(" \t") == std::string::npos) continue;
    Json seg;
    seg["start_sec"] = round_ms(static_cast<double>(r.begin) / kSampleRate);
    seg["end_sec"] = round_ms(static_cast<double>(r.end) / kSampleRate);
    seg["text"] = t.text;
    seg["confidence"] = std::round(t.confidence * 1000.0) / 1000.0;
    seg["low_confidence"] = t.confidence < 0.3;
    seg["detail"] = nullptr;
    seg["kind"] = "speech";
    segments.push_back(std::move(seg));
    if (!full_text.empty() && spaced) full_text.push_back(' ');
    full_text += t.text;
    // Reports the new segment even though the window count may not have changed.
    report(window_done);
  }
  // Covers the last window and any silence at the end, which no region would report.
  report(windows);

  Json reply;
  reply["schema_version"] = "1";
  reply["segments"] = segments;
  reply["full_text"] = full_text;
  reply["engine"] = rec->engine();
  reply["duration_sec"] = round_ms(static_cast<double>(pcm->size()) / kSampleRate);
  reply["language"] = s.kind == ModelKind::kPocketsphinx ? "en" : config_.language;
  reply["segmentation_mode"] = "transcribe_windowed";
  Json warnings = Json::array();
  if (windows > 0) warnings.push_back("transcribe_windowed:windows=" + std::to_string(windows));
  reply["warnings"] = warnings;
  reply["window_index"] = windows;
  reply["window_count"] = windows;
  return reply;
}

// Runs in the child started by check_onnx_in_child and only loads the model, without recognizing
// anything. It returns 0 if the load works, 2 for too few arguments, 3 if the library can't be
// loaded and 4 if the model is refused with an error.
int check_onnx_model_main(int argc, char** argv) {
  // --check-onnx-model KIND MODEL TOKENS LANGUAGE LIBRARY
  if (argc < 7) return 2;
  auto lib = SherpaOnnx::load(argv[6]);
  if (!lib) return 3;
  OnnxModelFiles f;
  f.kind = std::string(argv[2]) == "sense_voice" ? OnnxModelKind::kSenseVoice : OnnxModelKind::kParaformer;
  f.model = argv[3];
  f.tokens = argv[4];
  auto rec = (*lib)->recognizer(f, "check", argv[5], 1);
  return rec ? 0 : 4;
}

}  // namespace velto::companion
