/*
 * Stretches blocks of interleaved audio to a requested number of output frames by running them
 * through Rubber Band. Each process call updates the time ratio from running totals, primes the
 * stretcher with silence if it is fresh, feeds the input split into one plane per channel and
 * collects what is ready into an interleaved FIFO, from which the caller is served. The ratio, the
 * pending start delay and the FIFO live in the handle, so the result of a call depends on the
 * calls before it. Nothing here locks a handle.
 */
#include "playback/tempo_stretch.h"

#include "playback/playback_shared.h"
#include "platform/program_module.h"

#include <rubberband/rubberband-c.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace velto::playback {

namespace {

// Rubber Band's C interface, looked up in libvelto-rubberband.so when the
// first stretch is made.
#define VELTO_RUBBERBAND_FUNCTIONS(X)                                                                           \
  X(rubberband_new) X(rubberband_delete) X(rubberband_reset) X(rubberband_set_time_ratio)                       \
  X(rubberband_set_max_process_size) X(rubberband_get_preferred_start_pad) X(rubberband_get_start_delay)        \
  X(rubberband_process) X(rubberband_available) X(rubberband_retrieve)

struct RubberBandApi {
  VELTO_RUBBERBAND_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

// The static is initialised once, on the first call, and keeps its outcome: a failed load is not
// tried again, and each later create returns null straight away.
const RubberBandApi* load_rubberband() {
  static const auto api = VELTO_LOAD_FUNCTION_TABLE(RubberBandApi, VELTO_RUBBERBAND_FUNCTIONS, "libvelto-rubberband.so");
  return api ? &*api : nullptr;
}

// Only reached through a stretch, which exists once the library loaded.
const RubberBandApi& rubberband() { return *load_rubberband(); }

struct StretcherDeleter {
  void operator()(RubberBandState rb) const { rubberband().rubberband_delete(rb); }
};

}  // namespace

struct TempoStretch {
  int rate = 48000;
  int channels = 2;
  // RubberBandState is already a pointer type, so its pointee is what unique_ptr has to be given.
  std::unique_ptr<std::remove_pointer_t<RubberBandState>, StretcherDeleter> rb;
  std::vector<std::vector<float>> in_planes;
  std::vector<std::vector<float>> out_planes;
  std::vector<const float*> in_ptrs;
  std::vector<float*> out_ptrs;
  std::vector<float> fifo;  // interleaved output not yet handed out
  std::size_t fifo_read = 0;
  std::size_t drop = 0;     // start-delay frames still to discard
  bool needs_prime = true;
  double ratio = 1.0;       // time ratio set on the stretcher
  // Totals of the frames callers passed in and asked for since the last reset, not of the frames
  // the stretcher delivered.
  std::uint64_t in_total = 0;
  std::uint64_t out_total = 0;
};

namespace {

constexpr RubberBandOptions kOptions =
    RubberBandOptionProcessRealTime | RubberBandOptionEngineFaster | RubberBandOptionThreadingNever;

// The division is exact: collect appends one sample per channel and the reader takes whole frames.
std::size_t fifo_frames(const TempoStretch& h) { return (h.fifo.size() - h.fifo_read) / h.channels; }

// Takes everything the stretcher has ready into the FIFO, minus the start
// delay.
void collect(TempoStretch& h) {
  for (;;) {
    const int avail = rubberband().rubberband_available(h.rb.get());
    if (avail <= 0) return;
    const auto n = static_cast<std::size_t>(avail);
    for (int c = 0; c < h.channels; ++c) {
      // Resizing may move a plane, so its pointer is taken again each round.
      h.out_planes[c].resize(n);
      h.out_ptrs[c] = h.out_planes[c].data();
    }
    const std::size_t got = rubberband().rubberband_retrieve(h.rb.get(), h.out_ptrs.data(), static_cast<unsigned>(n));
    // The delay may span several rounds. With 1000 frames to drop and 600 retrieved, none reach
    // the FIFO and 400 remain; of the next 600, the last 200 are kept.
    std::size_t start = std::min(got, h.drop);
    h.drop -= start;
    // Read samples are erased only once they make up at least half of the FIFO, so no erase moves
    // more samples than have been read.
    if (h.fifo_read > 0 && h.fifo_read * 2 >= h.fifo.size()) {
      h.fifo.erase(h.fifo.begin(), h.fifo.begin() + static_cast<std::ptrdiff_t>(h.fifo_read));
      h.fifo_read = 0;
    }
    for (std::size_t i = start; i < got; ++i) {
      for (int c = 0; c < h.channels; ++c) h.fifo.push_back(sanitize_sample(h.out_planes[c][i]));
    }
    if (got < n) return;
  }
}

// With `silence` set, `interleaved` is never read, which lets the priming loop pass null.
void feed(TempoStretch& h, const float* interleaved, std::size_t frames, bool silence) {
  for (int c = 0; c < h.channels; ++c) {
    h.in_planes[c].resize(frames);
    h.in_ptrs[c] = h.in_planes[c].data();
  }
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < h.channels; ++c) {
      h.in_planes[c][i] = silence ? 0.0f : sanitize_sample(interleaved[i * h.channels + c]);
    }
  }
  // The last argument is 0 because no block is ever marked as the final one.
  rubberband().rubberband_process(h.rb.get(), h.in_ptrs.data(), static_cast<unsigned>(frames), 0);
}

}  // namespace

TempoStretch* tempo_stretch_create(std::int32_t sample_rate, std::int32_t channels) {
  if (load_rubberband() == nullptr) return nullptr;
  try {
    auto h = std::make_unique<TempoStretch>();
    h->rate = std::max(8000, static_cast<int>(sample_rate));
    h->channels = std::max(1, static_cast<int>(channels));
    // Time and pitch both start at 1.0. The time value must match the initial `ratio`, since
    // process calls the setter only when the wanted ratio differs from that field.
    h->rb.reset(rubberband().rubberband_new(static_cast<unsigned>(h->rate), static_cast<unsigned>(h->channels),
                                            kOptions, 1.0, 1.0));
    if (!h->rb) return nullptr;
    // Both feeding loops cut their blocks at 4096 frames, which stays within this limit.
    rubberband().rubberband_set_max_process_size(h->rb.get(), 8192);
    h->in_planes.resize(h->channels);
    h->out_planes.resize(h->channels);
    h->in_ptrs.resize(h->channels);
    h->out_ptrs.resize(h->channels);
    return h.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::int32_t tempo_stretch_process(TempoStretch* h, const float* in, std::int32_t in_frames, float* out,
                                   std::int32_t out_frames) {
  if (h == nullptr || in == nullptr || out == nullptr || in_frames < 0 || out_frames < 0) return 0;
  // The ratio follows the totals asked for since the last reset, so blocks
  // of 307 and 308 input frames settle on 0.3 instead of alternating.
  h->in_total += static_cast<std::uint64_t>(in_frames);
  h->out_total += static_cast<std::uint64_t>(out_frames);
  // Both totals must be above zero, or the quotient would be undefined or a ratio of 0.
  if (h->in_total > 0 && h->out_total > 0) {
    const double want = static_cast<double>(h->out_total) / static_cast<double>(h->in_total);
    // 307 frames in and 1024 out give 3.3355. Another 308 in and 1024 out give 2048 / 615 =
    // 3.3301, about 0.16 % less, so the ratio is set again; changes within 0.01 % are ignored.
    if (std::abs(want / h->ratio - 1.0) > 1e-4) {
      h->ratio = want;
      rubberband().rubberband_set_time_ratio(h->rb.get(), want);
    }
  }
  if (h->needs_prime) {
    // Silence in front puts the first real frame at the centre of the first
    // window; the start delay then names exactly the output to discard.
    h->needs_prime = false;
    const std::size_t pad = rubberband().rubberband_get_preferred_start_pad(h->rb.get());
    // Has to be set before the first collect below, or the delay would enter the FIFO as output.
    h->drop = rubberband().rubberband_get_start_delay(h->rb.get());
    std::size_t left = pad;
    while (left > 0) {
      const std::size_t n = std::min<std::size_t>(left, 4096);
      feed(*h, nullptr, n, true);
      left -= n;
    }
  }
  std::size_t offset = 0;
  while (offset < static_cast<std::size_t>(in_frames)) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(in_frames) - offset, 4096);
    feed(*h, in + offset * h->channels, n, false);
    collect(*h);
    offset += n;
  }
  // Also serves a call with no input frames, for which the loop above never runs.
  collect(*h);
  // With 300 frames queued and 512 asked for, 300 are written and returned, and the rest of `out`
  // is left untouched.
  const std::size_t give = std::min(fifo_frames(*h), static_cast<std::size_t>(out_frames));
  const std::size_t samples = give * h->channels;
  std::copy_n(h->fifo.begin() + static_cast<std::ptrdiff_t>(h->fifo_read), samples, out);
  h->fifo_read += samples;
  if (h->fifo_read == h->fifo.size()) {
    h->fifo.clear();
    h->fifo_read = 0;
  }
  return static_cast<std::int32_t>(give);
}

void tempo_stretch_reset(TempoStretch* h) {
  if (h == nullptr) return;
  // Rubber Band keeps its time ratio across a reset, so `ratio` is left alone here and still
  // mirrors it.
  rubberband().rubberband_reset(h->rb.get());
  h->fifo.clear();
  h->fifo_read = 0;
  h->drop = 0;
  h->needs_prime = true;
  h->in_total = 0;
  h->out_total = 0;
}

void tempo_stretch_free(TempoStretch* h) { delete h; }

}  // namespace velto::playback
