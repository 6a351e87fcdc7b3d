#pragma once
// sherpa-onnx's C library (from the pinned npm package), loaded at run time
// and used only when it reports the version this program was written for.
// Runs offline Paraformer and SenseVoice models (model.int8.onnx or
// model.onnx, with tokens.txt).
#include "recognizer.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace velto::companion {

inline constexpr const char* kSherpaOnnxVersion = "1.13.8";
inline constexpr const char* kSherpaOnnxLibrary = "libsherpa-onnx-c-api.so";

enum class OnnxModelKind { kParaformer, kSenseVoice };

struct OnnxModelFiles {
  OnnxModelKind kind = OnnxModelKind::kParaformer;
  std::filesystem::path model;
  std::filesystem::path tokens;
};

// The library's place: VELTO_SHERPA_ONNX_LIB, else _internal/ beside the program.
std::filesystem::path sherpa_onnx_library_path();

class SherpaOnnx : public std::enable_shared_from_this<SherpaOnnx> {
 public:
  // Loads the library; refuses one of another version.
  static std::expected<std::shared_ptr<SherpaOnnx>, std::string> load(const std::filesystem::path& library);
  ~SherpaOnnx();
  std::string version() const;
  // The recogniser for one model. A model that the library cannot load may
  // end the process, so callers check it in a child first.
  std::expected<std::unique_ptr<Recognizer>, std::string> recognizer(const OnnxModelFiles& files,
                                                                     const std::string& model_id,
                                                                     const std::string& language, int threads);

  struct Api;

 private:
  std::unique_ptr<Api> api_;
};

// The files of a model folder: a kind from the id, a model file and tokens.
std::expected<OnnxModelFiles, std::string> onnx_model_files(const std::filesystem::path& dir,
                                                            const std::string& model_id);

}  // namespace velto::companion
