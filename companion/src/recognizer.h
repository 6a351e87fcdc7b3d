#pragma once
// One recogniser behind the companion's routes: PocketSphinx for the
// built-in English model, sherpa-onnx for Paraformer and SenseVoice models.
// A recogniser turns one speech region (16 kHz mono) into text; it is used
// by one request at a time.
#include <cstdint>
#include <span>
#include <string>

namespace velto::companion {

struct RegionText {
  std::string text;
  double confidence = 1.0;  // 0..1
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // "pocketsphinx:en-us", "sherpa-onnx:<model id>".
  virtual std::string engine() const = 0;
  // "pocketsphinx", "sherpa-onnx".
  virtual std::string backend() const = 0;
  virtual RegionText recognize(std::span<const std::int16_t> samples) = 0;
};

}  // namespace velto::companion
