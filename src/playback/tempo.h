#pragma once
// The time-stretch processors of the decode thread: the stretch library
// behind the tempo_stretch_* handle, and our own WSOLA stretcher as the
// fallback when the handle cannot be created. Both take and give
// interleaved f32 and sanitise every sample they pass on.
#include "playback/tempo_stretch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velto::playback {

using StretchCreateFn = TempoStretch* (*)(std::int32_t sample_rate, std::int32_t channels);

struct WsolaParams {
  std::size_t frame = 0;    // N
  std::size_t overlap = 0;  // L
  std::size_t hop = 0;      // H
  std::size_t radius = 0;   // R
};
WsolaParams wsola_params(std::uint32_t sample_rate);

class TempoProcessor {
 public:
  enum class Kind { kStretch, kWsola };

  TempoProcessor(TempoProcessor&&) noexcept;
  TempoProcessor& operator=(TempoProcessor&&) noexcept;
  ~TempoProcessor();

  Kind kind() const { return kind_; }
  std::uint32_t channels() const { return channels_; }
  float speed() const { return speed_; }
  // Takes effect with the next processing step.
  void set_speed(float speed);

  // Appends interleaved samples (a whole number of frames), sanitised.
  void push_input(const float* samples, std::size_t n);
  // Runs until at least `want` output samples are unread or the input is
  // exhausted.
  void process(std::size_t want);
  std::size_t unread() const;
  // Moves one frame of output to `dst`; false when less than a frame is
  // unread.
  bool read_frame(float* dst);
  // Forgets input, output and history.
  void reset();

  // End of input: the output still owed for everything pushed since the
  // last reset (pushed frames / speed) is produced, including what the
  // algorithm still holds, and nothing beyond it. Later calls do nothing
  // until the next reset.
  void finish();
  bool finished() const { return finished_; }

  // Input frames fed to the stretch library per block since the last reset
  // (for tests of the block pacing).
  const std::vector<std::size_t>& block_feeds() const { return block_feeds_; }
  void record_block_feeds(bool on) { record_feeds_ = on; }

 private:
  friend TempoProcessor create_tempo_processor(std::uint32_t, std::uint32_t, float, StretchCreateFn);
  TempoProcessor(Kind kind, std::uint32_t rate, std::uint32_t channels, float speed, TempoStretch* handle);

  std::size_t input_frames() const { return (input_.size() - in_read_) / channels_; }
  void drop_consumed_output();
  void drop_input_frames(std::size_t frames);
  void process_stretch(std::size_t want);
  void process_wsola(std::size_t want);
  void append_output(const float* samples, std::size_t n);

  Kind kind_;
  std::uint32_t rate_;
  std::uint32_t channels_;
  float speed_ = 1.0f;
  std::vector<float> input_;
  std::size_t in_read_ = 0;
  std::vector<float> output_;
  std::size_t read_pos_ = 0;
  std::size_t compact_at_ = 0;  // read position at which consumed output is removed
  std::uint64_t pushed_frames_ = 0;
  std::uint64_t made_frames_ = 0;
  bool finished_ = false;

  // stretch library
  TempoStretch* handle_ = nullptr;
  double carry_ = 0;
  std::vector<float> block_;
  std::vector<std::size_t> block_feeds_;
  bool record_feeds_ = false;

  // WSOLA
  WsolaParams w_;
  double p_ = 0;
  bool started_ = false;
  std::vector<float> mono_;
};

// The stretch library's processor when `create` gives a handle, else WSOLA.
TempoProcessor create_tempo_processor(std::uint32_t sample_rate, std::uint32_t channels, float speed,
                                      StretchCreateFn create = &tempo_stretch_create);

}  // namespace velto::playback
