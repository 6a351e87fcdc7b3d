/*
 * Runs speech recognition through the sherpa-onnx shared library, opened at run time instead of
 * linked. SherpaOnnx::load opens it, looks up its C functions and accepts only the expected
 * version, because the structures declared here must match the library's memory layout.
 * onnx_model_files finds a model's files, and SherpaOnnx::recognizer turns them into a recogniser
 * that is then called once per speech region. Each recogniser shares ownership of the library
 * object, so the library is closed only after the last of them is gone.
 */
#include "sherpa_onnx.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velto::companion {

namespace fs = std::filesystem;

namespace {

// The leading part of the library's offline recogniser configuration, as
// laid out by the pinned version. Members past the ones set here stay zero
// (the library's defaults): the structure lives in a larger zeroed buffer.
struct WhisperPart {
  // No whisper field is set here; the structure only takes up its space so that the members after
  // it in ModelPart fall at the right offsets. Changing the order or type of a field shifts
  // everything behind it.
  const char* encoder;
  const char* decoder;
  const char* language;
  const char* task;
  std::int32_t tail_paddings;
  std::int32_t token_timestamps;
  std::int32_t segment_timestamps;
};
struct SenseVoicePart {
  const char* model;
  const char* language;
  std::int32_t use_itn;
};
// With 8-byte pointers, whisper fills bytes 40 to 88 including padding, which puts tokens at 96,
// or 104 from the start of the whole configuration. A wrong offset would not fail to compile; the
// library would read the wrong pointer.
struct ModelPart {
  const char* transducer[3];
  const char* paraformer_model;
  const char* nemo_ctc_model;
  WhisperPart whisper;
  const char* tdnn_model;
  const char* tokens;
  std::int32_t num_threads;
  std::int32_t debug;
  const char* provider;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* telespeech_ctc;
  SenseVoicePart sense_voice;
};
struct RecognizerConfigPart {
  std::int32_t sample_rate;
  std::int32_t feature_dim;
  ModelPart model;
};
// The leading members of a result.
struct ResultPart {
  const char* text;
};

// Far more than the part declared above needs, so that when the library reads its longer structure
// it finds zeros and not foreign memory.
constexpr std::size_t kConfigBufferBytes = 64 * 1024;

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The library's recognisers and streams are handled as opaque pointers. load() refuses a library
// that lacks one of these functions, so later calls use them without a null check.
struct SherpaOnnx::Api {
  void* handle = nullptr;
  const char* (*version)() = nullptr;
  const void* (*create_recognizer)(const void*) = nullptr;
  void (*destroy_recognizer)(const void*) = nullptr;
  const void* (*create_stream)(const void*) = nullptr;
  void (*destroy_stream)(const void*) = nullptr;
  void (*accept_waveform)(const void*, std::int32_t, const float*, std::int32_t) = nullptr;
  void (*decode)(const void*, const void*) = nullptr;
  const ResultPart* (*get_result)(const void*) = nullptr;
  void (*destroy_result)(const ResultPart*) = nullptr;
};

namespace {

// Owns one recogniser handle of the library. api_ is a plain pointer into the object lib_ keeps
// alive, so it stays valid as long as lib_ is held.
class SherpaRecognizer final : public Recognizer {
 public:
  SherpaRecognizer(std::shared_ptr<SherpaOnnx> lib, const SherpaOnnx::Api* api, const void* rec, std::string id)
      : lib_(std::move(lib)), api_(api), rec_(rec), id_(std::move(id)) {}
  // The body runs before the members are destroyed, so the library is still loaded during this
  // call.
  ~SherpaRecognizer() override { api_->destroy_recognizer(rec_); }
  std::string engine() const override { return "sherpa-onnx:" + id_; }
  std::string backend() const override { return "sherpa-onnx"; }
  RegionText recognize(std::span<const std::int16_t> samples) override {
    RegionText out;
    if (samples.empty()) return out;
    std::vector<float> f(samples.size());
    // Scales 16-bit samples to the range from -1 to just under 1: -32768 gives -1.0 and 16384
    // gives 0.5.
    for (std::size_t i = 0; i < samples.size(); ++i) f[i] = static_cast<float>(samples[i]) / 32768.0f;
    // A new stream per region keeps regions independent of each other. The order is fixed: audio
    // in, decode, fetch the result, then release the stream.
    const void* stream = api_->create_stream(rec_);
    api_->accept_waveform(stream, 16000, f.data(), static_cast<std::int32_t>(f.size()));
    api_->decode(rec_, stream);
    if (const ResultPart* r = api_->get_result(stream)) {
      // The text is copied into a std::string before destroy_result frees the memory it points to.
      // Confidence keeps its default of 1.0, as no score is read from the result.
      if (r->text != nullptr) out.text = r->text;
      api_->destroy_result(r);
    }
    api_->destroy_stream(stream);
    return out;
  }

 private:
  std::shared_ptr<SherpaOnnx> lib_;
  const SherpaOnnx::Api* api_;
  const void* rec_;
  std::string id_;
};

}  // namespace

fs::path sherpa_onnx_library_path() {
  // A non-empty environment variable replaces the default location, which is the _internal folder
  // beside the running executable.
  if (const char* env = std::getenv("VELTO_SHERPA_ONNX_LIB"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path() / "_internal" / kSherpaOnnxLibrary;
}

std::expected<std::shared_ptr<SherpaOnnx>, std::string> SherpaOnnx::load(const fs::path& library) {
  std::error_code ec;
  if (!fs::is_regular_file(library, ec)) return std::unexpected("sherpa-onnx library not found: " + library.string());
  // RTLD_NOW resolves the library's function references here, so a missing dependency shows up as
  // a load error and not at a later call. RTLD_LOCAL keeps its symbols from being used to resolve
  // those of other libraries.
  void* h = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return std::unexpected(std::string("sherpa-onnx library not loadable: ") + ::dlerror());
  auto lib = std::shared_ptr<SherpaOnnx>(new SherpaOnnx());
  lib->api_ = std::make_unique<Api>();
  Api& a = *lib->api_;
  // Stored before any further check, so that the early returns below close the library through the
  // destructor of SherpaOnnx.
  a.handle = h;
  auto sym = [&](const char* name) { return ::dlsym(h, name); };
  a.version = reinterpret_cast<const char* (*)()>(sym("SherpaOnnxGetVersionStr"));
  a.create_recognizer = reinterpret_cast<const void* (*)(const void*)>(sym("SherpaOnnxCreateOfflineRecognizer"));
  a.destroy_recognizer = reinterpret_cast<void (*)(const void*)>(sym("SherpaOnnxDestroyOfflineRecognizer"));
  a.create_stream = reinterpret_cast<const void* (*)(const void*)>(sym("SherpaOnnxCreateOfflineStream"));
  a.destroy_stream = reinterpret_cast<void (*)(const void*)>(sym("SherpaOnnxDestroyOfflineStream"));
  a.accept_waveform =
      reinterpret_cast<void (*)(const void*, std::int32_t, const float*, std::int32_t)>(sym("SherpaOnnxAcceptWaveformOffline"));
  a.decode = reinterpret_cast<void (*)(const void*, const void*)>(sym("SherpaOnnxDecodeOfflineStream"));
  a.get_result = reinterpret_cast<const ResultPart* (*)(const void*)>(sym("SherpaOnnxGetOfflineStreamResult"));
  a.destroy_result = reinterpret_cast<void (*)(const ResultPart*)>(sym("SherpaOnnxDestroyOfflineRecognizerResult"));
  if (a.version == nullptr || a.create_recognizer == nullptr || a.destroy_recognizer == nullptr ||
      a.create_stream == nullptr || a.destroy_stream == nullptr || a.accept_waveform == nullptr ||
      a.decode == nullptr || a.get_result == nullptr || a.destroy_result == nullptr) {
    return std::unexpected(std::string("sherpa-onnx library lacks the offline recogniser functions"));
  }
  const std::string v = a.version() != nullptr ? a.version() : "";
  // The match must be exact, since even a small release may move a field in the configuration.
  // Supporting another version means checking the structures above against it first.
  if (v != kSherpaOnnxVersion) {
    return std::unexpected("sherpa-onnx reports version " + v + ", expected " + kSherpaOnnxVersion);
  }
  return lib;
}

SherpaOnnx::~SherpaOnnx() {
  // Function pointers in Api are dead after this, which is why recognisers hold a shared
  // reference.
  if (api_ && api_->handle != nullptr) ::dlclose(api_->handle);
}

std::string SherpaOnnx::version() const { return api_->version(); }

std::expected<std::unique_ptr<Recognizer>, std::string> SherpaOnnx::recognizer(const OnnxModelFiles& files,
                                                                               const std::string& model_id,
                                                                               const std::string& language,
                                                                               int threads) {
  std::vector<char> buffer(kConfigBufferBytes, 0);
  auto* cfg = reinterpret_cast<RecognizerConfigPart*>(buffer.data());
  // The configuration stores bare pointers into these strings, so they must live in named
  // variables until create_recognizer returns; c_str() of a temporary would dangle.
  const std::string model = files.model.string(), tokens = files.tokens.string();
  cfg->sample_rate = 16000;
  cfg->feature_dim = 80;
  cfg->model.tokens = tokens.c_str();
  cfg->model.num_threads = threads;
  cfg->model.provider = "cpu";
  // The model path goes into the slot of its own family and the other slot stays null. The
  // language is passed on for SenseVoice only and has no effect on Paraformer.
  if (files.kind == OnnxModelKind::kSenseVoice) {
    cfg->model.sense_voice.model = model.c_str();
    cfg->model.sense_voice.language = language.c_str();
    cfg->model.sense_voice.use_itn = 1;
  } else {
    cfg->model.paraformer_model = model.c_str();
  }
  const void* rec = api_->create_recognizer(cfg);
  if (rec == nullptr) return std::unexpected("sherpa-onnx could not load " + files.model.string());
  // The recogniser keeps the library loaded through its own reference.
  return std::make_unique<SherpaRecognizer>(shared_from_this(), api_.get(), rec, model_id);
}

std::expected<OnnxModelFiles, std::string> onnx_model_files(const fs::path& dir, const std::string& model_id) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected("model folder missing: " + dir.string());
  OnnxModelFiles f;
  const std::string id = lower(model_id);
  // The family is read from the id alone, not from the files: an id such as "x/SenseVoiceSmall"
  // matches after lowering, and an id with none of the three spellings is taken as Paraformer.
  f.kind = id.find("sensevoice") != std::string::npos || id.find("sense_voice") != std::string::npos ||
                   id.find("sense-voice") != std::string::npos
               ? OnnxModelKind::kSenseVoice
               : OnnxModelKind::kParaformer;
  // The int8 file wins when both are present.
  if (fs::is_regular_file(dir / "model.int8.onnx", ec)) {
    f.model = dir / "model.int8.onnx";
  } else if (fs::is_regular_file(dir / "model.onnx", ec)) {
    f.model = dir / "model.onnx";
  } else {
    return std::unexpected("no model.int8.onnx or model.onnx in " + dir.string());
  }
  if (!fs::is_regular_file(dir / "tokens.txt", ec)) return std::unexpected("tokens.txt missing in " + dir.string());
  f.tokens = dir / "tokens.txt";
  return f;
}

}  // namespace velto::companion
