#pragma once
// The companion's recognition state: which model is configured, whether its
// files are on disk and a recogniser can serve it, the loaded recogniser,
// and the transcription of one recording (regions cut at pauses, 30 s
// windows, one recogniser call per region).
#include "config.h"
#include "recognizer.h"
#include "sherpa_onnx.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velto::companion {

using Json = nlohmann::ordered_json;

// Where a model id's files lie in a ModelScope cache, in lookup order.
std::vector<std::filesystem::path> model_dir_candidates(const std::filesystem::path& cache, const std::string& id);
// The folder a download of the id writes to.
std::filesystem::path model_download_dir(const std::filesystem::path& cache, const std::string& id);
// org/name with two safe components.
bool is_valid_model_id(const std::string& id);

enum class ModelKind { kPocketsphinx, kOnnx };

struct ModelState {
  ModelKind kind = ModelKind::kOnnx;
  bool cached = false;    // every file the model needs is on disk
  bool runtime_ok = false;  // its recogniser can run here, weights or not
  bool servable = false;    // cached, and its recogniser can run here
  std::string reason;     // why it cannot serve
  std::filesystem::path dir;
  std::optional<OnnxModelFiles> onnx;
};

struct TranscribeError {
  int http_status = 500;
  std::string code;
  std::string message;
};

struct TranscribeProgress {
  std::size_t window_index = 0;
  std::size_t window_count = 0;
  const Json* segments = nullptr;  // cumulative
};

class Engine {
 public:
  explicit Engine(CompanionConfig config);
  const CompanionConfig& config() const { return config_; }

  ModelState model_state(const std::string& id);
  // sherpa-onnx loaded and of the right version, or why not.
  std::expected<std::shared_ptr<SherpaOnnx>, std::string> sherpa();

  Json health();
  Json catalog_items();

  // Loads the configured model's recogniser (a no-op when loaded).
  std::expected<void, TranscribeError> ensure_loaded();
  void unload();
  std::string loaded_model_id();

  std::expected<Json, TranscribeError> transcribe(const std::filesystem::path& audio, const std::atomic<bool>* cancel,
                                                  const std::function<void(const TranscribeProgress&)>& progress);

 private:
  CompanionConfig config_;
  std::mutex sherpa_mu_;
  std::optional<std::expected<std::shared_ptr<SherpaOnnx>, std::string>> sherpa_;
  // One recognition at a time; the loaded recogniser lives under it.
  std::mutex inference_mu_;
  std::mutex loaded_mu_;
  std::unique_ptr<Recognizer> recognizer_;
  std::string loaded_id_;
  std::atomic<int> pending_{0};
  std::atomic<int> running_{0};
};

// Runs in a child: exit 0 when sherpa-onnx loads the model.
int check_onnx_model_main(int argc, char** argv);

}  // namespace velto::companion
