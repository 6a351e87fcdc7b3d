// A stand-in for sherpa-onnx's C library of another release: every function
// the companion looks up exists, but the version is not the pinned one.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) const char* SherpaOnnxGetVersionStr() { return "1.12.0"; }
__attribute__((visibility("default"))) const void* SherpaOnnxCreateOfflineRecognizer(const void*) { return nullptr; }
__attribute__((visibility("default"))) void SherpaOnnxDestroyOfflineRecognizer(const void*) {}
__attribute__((visibility("default"))) const void* SherpaOnnxCreateOfflineStream(const void*) { return nullptr; }
__attribute__((visibility("default"))) void SherpaOnnxDestroyOfflineStream(const void*) {}
__attribute__((visibility("default"))) void SherpaOnnxAcceptWaveformOffline(const void*, std::int32_t, const float*,
                                                                            std::int32_t) {}
__attribute__((visibility("default"))) void SherpaOnnxDecodeOfflineStream(const void*, const void*) {}
__attribute__((visibility("default"))) const void* SherpaOnnxGetOfflineStreamResult(const void*) { return nullptr; }
__attribute__((visibility("default"))) void SherpaOnnxDestroyOfflineRecognizerResult(const void*) {}
}
