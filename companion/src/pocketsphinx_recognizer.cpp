/*
 * Turns a region of samples into text and a mean word confidence with one PocketSphinx decoder.
 * The factory checks the model files, builds the decoder and hands it to the recogniser, which
 * frees it on destruction. Each recognize() call is one whole utterance: start, feed all samples,
 * end, then walk the word segments. The decoder holds that utterance's state, so calls on one
 * recogniser must not overlap.
 */
#include "pocketsphinx_recognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace velto::companion {

namespace fs = std::filesystem;

namespace {

struct Files {
  fs::path hmm, lm, dict;
};

Files files_of(const fs::path& dir) { return {dir / "en-us", dir / "en-us.lm.bin", dir / "cmudict-en-us.dict"}; }

// Fillers and sentence marks are not words of the transcript.
bool is_word(std::string_view w) {
  // The first character decides, so "<sil>" and "[NOISE]" are dropped alike.
  return !w.empty() && w.front() != '<' && w.front() != '[' && w != "(NULL)";
}

// "word(2)" is the second pronunciation of "word".
std::string_view base_word(std::string_view w) {
  if (!w.empty() && w.back() == ')') {
    // p > 0 keeps a token that is only a bracketed part: "read(2)" gives "read", but "(2)" stays
    // as it is.
    if (auto p = w.rfind('('); p != std::string_view::npos && p > 0) return w.substr(0, p);
  }
  return w;
}

class PocketsphinxRecognizer final : public Recognizer {
 public:
  explicit PocketsphinxRecognizer(ps_decoder_t* ps) : ps_(ps) {}
  ~PocketsphinxRecognizer() override { ps_free(ps_); }
  std::string engine() const override { return "pocketsphinx:en-us"; }
  std::string backend() const override { return "pocketsphinx"; }

  RegionText recognize(std::span<const std::int16_t> samples) override {
    RegionText out;
    // No samples, or a decoder that will not start, gives a default RegionText rather than an
    // error.
    if (samples.empty() || ps_start_utt(ps_) < 0) return out;
    // FALSE keeps the search on; TRUE says this buffer is the full utterance, so batch
    // normalisation can use all of it.
    ps_process_raw(ps_, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(ps_);
    double prob_sum = 0;
    int words = 0;
    // ps_seg_next() frees the iterator when it runs out, so the loop must run to null and not
    // break early.
    for (ps_seg_t* seg = ps_seg_iter(ps_); seg != nullptr; seg = ps_seg_next(seg)) {
      const char* w = ps_seg_word(seg);
      if (w == nullptr || !is_word(w)) continue;
      if (!out.text.empty()) out.text.push_back(' ');
      out.text.append(base_word(w));
      int32 ascr = 0, lscr = 0, lback = 0;
      const int32 post = ps_seg_prob(seg, &ascr, &lscr, &lback);
      // The posterior is an integer in the decoder's log base and must be converted before it is
      // summed.
      prob_sum += logmath_exp(ps_get_logmath(ps_), post);
      ++words;
    }
    // Two words at 0.9 and 0.7 give 0.8; a region without words gives 0 instead of a division by
    // zero.
    out.confidence = words > 0 ? std::clamp(prob_sum / words, 0.0, 1.0) : 0.0;
    return out;
  }

 private:
  ps_decoder_t* ps_;
};

}  // namespace

std::expected<void, std::string> pocketsphinx_model_complete(const fs::path& dir) {
  const Files f = files_of(dir);
  std::error_code ec;
  if (!fs::is_directory(f.hmm, ec)) return std::unexpected("acoustic model missing: " + f.hmm.string());
  if (!fs::is_regular_file(f.lm, ec)) return std::unexpected("language model missing: " + f.lm.string());
  if (!fs::is_regular_file(f.dict, ec)) return std::unexpected("dictionary missing: " + f.dict.string());
  return {};
}

std::expected<std::unique_ptr<Recognizer>, std::string> make_pocketsphinx_recognizer(const fs::path& dir) {
  if (auto ok = pocketsphinx_model_complete(dir); !ok) return std::unexpected(ok.error());
  const Files f = files_of(dir);
  // Each region is normalised by itself, so a region's words never depend
  // on what was recognised before it.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", f.hmm.c_str(), "-lm", f.lm.c_str(), "-dict",
                                 f.dict.c_str(), "-cmn", "batch", "-remove_noise", "no", "-logfn", "/dev/null", nullptr);
  if (config == nullptr) return std::unexpected(std::string("pocketsphinx configuration refused"));
  ps_decoder_t* ps = ps_init(config);
  // The decoder keeps its own reference to the configuration, so ours is dropped whether or not
  // ps_init() succeeded.
  cmd_ln_free_r(config);
  if (ps == nullptr) return std::unexpected(std::string("pocketsphinx failed to load its model from ") + dir.string());
  return std::make_unique<PocketsphinxRecognizer>(ps);
}

}  // namespace velto::companion
