/*
 * Changes the speed of interleaved audio, either through a stretcher handle or with a built-in
 * WSOLA that cross-fades similar input frames. Samples gather in input_, process() turns them into
 * output_ until enough is unread or the input runs short, and read_frame() hands out one frame at
 * a time. finish() pads with silence to flush the rest and trims the surplus; after it, process()
 * does nothing until reset().
 */
#include "playback/tempo.h"

#include "playback/playback_shared.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace velto::playback {

namespace {

constexpr std::size_t kBlockFrames = 1024;
// Enough silent blocks to push any stretcher's tail out at the end.
constexpr int kMaxFlushSteps = 256;

float clamp_speed(float s) {
  if (!std::isfinite(s)) return 1.0f;
  return std::clamp(s, 0.25f, 3.0f);
}

}  // namespace

// All lengths are in frames. At 48000 Hz: frame 3840, overlap 1152, hop 2688, radius 960. At 8000
// Hz the lower limits take over: 1024, 256, 768, 192.
WsolaParams wsola_params(std::uint32_t sample_rate) {
  const std::size_t r = std::max<std::uint32_t>(8000, sample_rate);
  WsolaParams p;
  p.frame = std::clamp<std::size_t>(r * 80 / 1000, 1024, 4096);
  // 10667 is the lowest rate at which 24 ms comes to 256 frames, so the overlap does not jump
  // there. Half a frame is the ceiling: at 96000 Hz, 2304 is cut to 2048.
  p.overlap = sample_rate >= 10667 ? std::min(r * 24 / 1000, p.frame / 2) : 256;
  p.hop = std::max<std::size_t>(1, p.frame - p.overlap);
  p.radius = std::clamp<std::size_t>(r / 50, 192, 1536);
  return p;
}

TempoProcessor::TempoProcessor(Kind kind, std::uint32_t rate, std::uint32_t channels, float speed,
                               TempoStretch* handle)
    : kind_(kind), rate_(rate), channels_(std::max<std::uint32_t>(1, channels)), handle_(handle) {
  if (kind_ == Kind::kStretch) {
    speed_ = (std::isfinite(speed) && std::abs(speed - 1.0f) > 0.01f) ? std::clamp(speed, 0.25f, 3.0f) : 1.0f;
    input_.reserve(channels_ * 8192);
    output_.reserve(channels_ * 8192);
    compact_at_ = channels_ * 4096;
    block_.resize(channels_ * kBlockFrames);
  } else {
    speed_ = clamp_speed(speed);
    w_ = wsola_params(rate);
    input_.reserve(4 * channels_ * w_.frame);
    output_.reserve(4 * channels_ * w_.frame);
    compact_at_ = 4 * channels_ * w_.frame;
  }
}

TempoProcessor::TempoProcessor(TempoProcessor&& o) noexcept { *this = std::move(o); }

TempoProcessor& TempoProcessor::operator=(TempoProcessor&& o) noexcept {
  if (this == &o) return *this;
  tempo_stretch_free(handle_);
  kind_ = o.kind_;
  rate_ = o.rate_;
  channels_ = o.channels_;
  speed_ = o.speed_;
  input_ = std::move(o.input_);
  in_read_ = o.in_read_;
  output_ = std::move(o.output_);
  read_pos_ = o.read_pos_;
  compact_at_ = o.compact_at_;
  pushed_frames_ = o.pushed_frames_;
  made_frames_ = o.made_frames_;
  finished_ = o.finished_;
  handle_ = std::exchange(o.handle_, nullptr);
  carry_ = o.carry_;
  block_ = std::move(o.block_);
  block_feeds_ = std::move(o.block_feeds_);
  record_feeds_ = o.record_feeds_;
  w_ = o.w_;
  p_ = o.p_;
  started_ = o.started_;
  mono_ = std::move(o.mono_);
  return *this;
}

TempoProcessor::~TempoProcessor() { tempo_stretch_free(handle_); }

TempoProcessor create_tempo_processor(std::uint32_t sample_rate, std::uint32_t channels, float speed,
                                      StretchCreateFn create) {
  const std::uint32_t c = std::max<std::uint32_t>(1, channels);
  // A null factory or a null result selects WSOLA; a handle that is returned belongs to the
  // processor, which frees it.
  TempoStretch* h = create != nullptr ? create(static_cast<std::int32_t>(std::max<std::uint32_t>(8000, sample_rate)),
                                               static_cast<std::int32_t>(c))
                                      : nullptr;
  if (h != nullptr) return TempoProcessor(TempoProcessor::Kind::kStretch, sample_rate, c, speed, h);
  return TempoProcessor(TempoProcessor::Kind::kWsola, sample_rate, c, speed, nullptr);
}

void TempoProcessor::set_speed(float speed) { speed_ = clamp_speed(speed); }

// n counts samples over all channels and should make whole frames. A single NaN let in here would
// spread through the sums of the WSOLA search.
void TempoProcessor::push_input(const float* samples, std::size_t n) {
  input_.reserve(input_.size() + n);
  for (std::size_t i = 0; i < n; ++i) input_.push_back(sanitize_sample(samples[i]));
  pushed_frames_ += n / channels_;
}

// Counts samples. At 48000 Hz the first WSOLA step makes 3840 frames, of which 2688 are readable
// and 1152 stay held until the next step or finish().
std::size_t TempoProcessor::unread() const {
  std::size_t avail = output_.size() - read_pos_;
  // WSOLA keeps the overlap tail until the next step has cross-faded it;
  // handing it out early would leave the next frame nothing to fade into.
  if (kind_ == Kind::kWsola && started_ && !finished_) {
    const std::size_t held = std::min(w_.overlap * channels_, avail);
    avail -= held;
  }
  return avail;
}

bool TempoProcessor::read_frame(float* dst) {
  if (unread() < channels_) return false;
  std::copy_n(output_.begin() + static_cast<std::ptrdiff_t>(read_pos_), channels_, dst);
  read_pos_ += channels_;
  if (read_pos_ >= compact_at_) drop_consumed_output();
  return true;
}

void TempoProcessor::drop_consumed_output() {
  if (read_pos_ == 0) return;
  output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(read_pos_));
  read_pos_ = 0;
}

void TempoProcessor::drop_input_frames(std::size_t frames) {
  in_read_ += frames * channels_;
  if (in_read_ >= input_.size()) {
    input_.clear();
    // Erasing waits until at least half the buffer is used up, so a compaction never moves more
    // samples than it discards.
    in_read_ = 0;
  } else if (in_read_ * 2 >= input_.size()) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(in_read_));
    in_read_ = 0;
  }
}

void TempoProcessor::append_output(const float* samples, std::size_t n) {
  output_.insert(output_.end(), samples, samples + n);
  made_frames_ += n / channels_;
}

void TempoProcessor::reset() {
  input_.clear();
  in_read_ = 0;
  output_.clear();
  read_pos_ = 0;
  pushed_frames_ = 0;
  made_frames_ = 0;
  finished_ = false;
  carry_ = 0;
  block_feeds_.clear();
  p_ = 0;
  started_ = false;
  if (kind_ == Kind::kStretch) tempo_stretch_reset(handle_);
}

// want is in samples, not frames. With too little input this returns with less than want unread,
// and a later call goes on from there.
void TempoProcessor::process(std::size_t want) {
  if (finished_) return;
  if (kind_ == Kind::kStretch) {
    process_stretch(want);
  } else {
    process_wsola(want);
  }
}

void TempoProcessor::process_stretch(std::size_t want) {
  drop_consumed_output();
  while (unread() < want) {
    // carry_ keeps the fraction of a frame a block cannot take: at speed 1.1 the sums are 1126.4,
    // 1126.8 and 1127.2, so blocks take 1126, 1126 and 1127 frames. It is updated only once the
    // input suffices, so a retry starts from the same value.
    const double d = static_cast<double>(speed_) * static_cast<double>(kBlockFrames) + carry_;
    const std::size_t k = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(d)));
    if (input_frames() < k) break;
    carry_ = d - static_cast<double>(k);
    std::fill(block_.begin(), block_.end(), 0.0f);
    const std::int32_t got = tempo_stretch_process(handle_, input_.data() + in_read_, static_cast<std::int32_t>(k),
                                                   block_.data(), static_cast<std::int32_t>(kBlockFrames));
    drop_input_frames(k);
    if (record_feeds_) block_feeds_.push_back(k);
    // A short block right after a reset is the stretcher filling up; what
    // it owes comes out later, and at the end through finish().
    if (got > 0) append_output(block_.data(), std::min<std::size_t>(got, kBlockFrames) * channels_);
  }
}

// Each step looks near p_ for the input frame that best matches the last L output frames,
// cross-fades it over them and appends the other N - L = H frames. At 48000 Hz and speed 2, a step
// yields 2688 frames and moves p_ by 5376.
void TempoProcessor::process_wsola(std::size_t want) {
  drop_consumed_output();
  const std::size_t C = channels_;
  const auto N = static_cast<std::int64_t>(w_.frame);
  const auto L = static_cast<std::int64_t>(w_.overlap);
  const auto H = static_cast<std::int64_t>(w_.hop);
  const auto R = static_cast<std::int64_t>(w_.radius);
  // p_ counts from the current start of the input, so it shrinks by what is dropped. N + R frames
  // behind it are kept: at 48000 Hz, p_ = 5376 drops 576 frames and becomes 4800. If d would cover
  // all the input, nothing is dropped yet.
  auto discard_consumed_input = [&] {
    const std::int64_t in_frames = static_cast<std::int64_t>(input_frames());
    const std::int64_t d = static_cast<std::int64_t>(std::floor(p_)) - (N + R);
    if (d > 0 && d < in_frames) {
      drop_input_frames(static_cast<std::size_t>(d));
      p_ -= static_cast<double>(d);
    }
  };
  while (unread() < want) {
    const auto in_frames = static_cast<std::int64_t>(input_frames());
    const float* in = input_.data() + in_read_;
    // The first frame has no tail to fade into and is copied whole. At speed 1 the next position
    // is H, exactly where the held tail was taken from.
    if (!started_) {
      if (in_frames < N) break;
      append_output(in, static_cast<std::size_t>(N) * C);
      started_ = true;
      p_ = static_cast<double>(speed_) * static_cast<double>(H);
      discard_consumed_input();
      continue;
    }
    const std::int64_t r = speed_ < 1.0f ? R : std::max<std::int64_t>(96, R / 2);
    const std::int64_t t = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(p_)));
    const std::int64_t lo = std::max<std::int64_t>(0, t - r);
    const std::int64_t hi = std::min(t + r, in_frames);
    // Needs a whole frame from the earliest candidate plus one spare, which keeps in_frames - N -
    // 1 from going negative below.
    if (lo >= hi || lo + N >= in_frames) break;
    const std::int64_t c0 = std::max<std::int64_t>(0, std::llround(p_));
    const std::int64_t s0 = std::max<std::int64_t>(0, c0 - r);
    const std::int64_t s1 = std::max<std::int64_t>(0, std::min(c0 + r, in_frames - N - 1));
    const auto out_frames = static_cast<std::int64_t>(output_.size() / C);

    std::int64_t best;
    if (s0 < s1 && out_frames >= L) {
      // Mono means of the output tail and of the candidate input region.
      std::vector<double> a(static_cast<std::size_t>(L));
      double ea = 0;
      for (std::int64_t j = 0; j < L; ++j) {
        double sum = 0;
        const float* f = output_.data() + static_cast<std::size_t>(out_frames - L + j) * C;
        for (std::size_t c = 0; c < C; ++c) sum += f[c];
        a[j] = sum / static_cast<double>(C);
        ea += a[j] * a[j];
      }
      const std::int64_t span = s1 - s0 + L;
      mono_.resize(static_cast<std::size_t>(span));
      for (std::int64_t j = 0; j < span; ++j) {
        double sum = 0;
        const float* f = in + static_cast<std::size_t>(s0 + j) * C;
        for (std::size_t c = 0; c < C; ++c) sum += f[c];
        mono_[j] = static_cast<float>(sum / static_cast<double>(C));
      }
      double eb = 0;
      for (std::int64_t j = 0; j < L; ++j) eb += static_cast<double>(mono_[j]) * mono_[j];
      best = s0;
      double best_score = -std::numeric_limits<double>::infinity();
      for (std::int64_t k = s0; k <= s1; ++k) {
        const float* b = mono_.data() + (k - s0);
        double dot = 0;
        for (std::int64_t j = 0; j < L; ++j) dot += a[j] * b[j];
        const double norm = std::sqrt(ea * eb);
        // Dividing by both energies makes quiet and loud candidates comparable. If all are near
        // silent they score 0, and since a tie does not replace the earlier choice, s0 wins.
        const double score = norm <= 1e-6 ? 0.0 : dot / norm;
        if (score > best_score) {
          best_score = score;
          best = k;
        }
        // Slide the energy window by one frame.
        if (k < s1) {
          // b[L] lies one past this window and is inside mono_ only while k < s1. Rounding can
          // take eb slightly below 0, which sqrt must not get.
          eb -= static_cast<double>(b[0]) * b[0];
          eb += static_cast<double>(b[L]) * b[L];
          if (eb < 0) eb = 0;
        }
      }
    } else {
      best = std::min(c0, in_frames - N - 1);
    }

    const float* frame = in + static_cast<std::size_t>(best) * C;
    if (out_frames < L) {
      append_output(frame, static_cast<std::size_t>(N) * C);
    } else {
      float* tail = output_.data() + static_cast<std::size_t>(out_frames - L) * C;
      for (std::int64_t j = 0; j < L; ++j) {
        float w_in = 1.0f;
        if (L > 1) {
          // Raised cosine from 0 at j = 0 to 1 at j = L - 1. The two weights sum to 1, so matching
          // signals keep their level.
          w_in = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(j) / static_cast<float>(L - 1));
        }
        const float w_out = 1.0f - w_in;
        for (std::size_t c = 0; c < C; ++c) {
          float& o = tail[static_cast<std::size_t>(j) * C + c];
          o = sanitize_sample(o * w_out + frame[static_cast<std::size_t>(j) * C + c] * w_in);
        }
      }
      append_output(frame + static_cast<std::size_t>(L) * C, static_cast<std::size_t>(N - L) * C);
    }
    // The analysis position advances by speed x H whatever was chosen: moving
    // on from the chosen frame instead lets the choices' offsets add up, so
    // the output drifts from input / speed (several percent on steady tones).
    p_ += static_cast<double>(speed_) * static_cast<double>(H);
    discard_consumed_input();
  }
}

void TempoProcessor::finish() {
  if (finished_) return;
  // 96000 input frames at speed 1.5 give a target of 64000 output frames.
  const std::uint64_t target = static_cast<std::uint64_t>(
      std::llround(static_cast<double>(pushed_frames_) / static_cast<double>(speed_)));
  const std::uint64_t made_before = made_frames_;
  // Silence behind the last input pushes out what the algorithm still
  // holds; what the silence itself produces is cut off below.
  const std::size_t pad_frames =
      kind_ == Kind::kStretch ? kBlockFrames * 4 : w_.frame + 2 * w_.radius + w_.hop;
  const std::vector<float> silence(pad_frames * channels_, 0.0f);
  for (int step = 0; step < kMaxFlushSteps && made_frames_ < target; ++step) {
    input_.insert(input_.end(), silence.begin(), silence.end());
    // The huge want makes process() run until the padding no longer feeds a step; finished_ must
    // still be false here, or it would return at once.
    process(std::numeric_limits<std::size_t>::max() / 2);
  }
  // Output made before this call is not taken back, even beyond the target, since some of it may
  // have been read.
  const std::uint64_t keep = std::max(target, made_before);
  if (made_frames_ > keep) {
    const std::size_t excess = static_cast<std::size_t>(made_frames_ - keep) * channels_;
    const std::size_t removable = output_.size() - read_pos_;
    output_.resize(output_.size() - std::min(excess, removable));
    made_frames_ = keep;
  }
  input_.clear();
  in_read_ = 0;
  // From here unread() also releases the overlap that WSOLA held back.
  finished_ = true;
}

}  // namespace velto::playback
