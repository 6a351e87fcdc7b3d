#include "media/peaks_generate.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"

#include "media/ffmpeg_api.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <optional>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <thread>

namespace velto::media {

namespace fs = std::filesystem;

namespace {

float sanitize(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

// One sample as a float in [-1, 1].
template <typename T>
float sample_value(T v);
template <>
float sample_value(std::uint8_t v) {
  return (static_cast<float>(v) - 128.0f) / 128.0f;
}
template <>
float sample_value(std::int16_t v) {
  return static_cast<float>(v) / 32768.0f;
}
template <>
float sample_value(std::int32_t v) {
  return static_cast<float>(static_cast<double>(v) / 2147483648.0);
}
template <>
float sample_value(std::int64_t v) {
  return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
}
template <>
float sample_value(float v) {
  return sanitize(v);
}
template <>
float sample_value(double v) {
  return sanitize(static_cast<float>(v));
}

// Mono values of a decoded frame: the channels of each sample frame added
// in order from -0.0 and divided by their count. (-0.0 + x is x for every x,
// and halving is exact, so the common layouts take simple loops that the
// compiler vectorises.)
template <typename T>
void mix_to_mono(const AVFrame* f, int channels, bool planar, float* out) {
  const int n = f->nb_samples;
  const float div = static_cast<float>(channels);
  if (channels == 1) {
    const T* p = reinterpret_cast<const T*>(f->extended_data[0]);
    for (int i = 0; i < n; ++i) out[i] = sample_value<T>(p[i]);
    return;
  }
  if (channels == 2) {
    const T* a = reinterpret_cast<const T*>(f->extended_data[0]);
    const T* b = planar ? reinterpret_cast<const T*>(f->extended_data[1]) : a + 1;
    const int step = planar ? 1 : 2;
    for (int i = 0; i < n; ++i) out[i] = (sample_value<T>(a[i * step]) + sample_value<T>(b[i * step])) * 0.5f;
    return;
  }
  if (planar) {
    for (int i = 0; i < n; ++i) out[i] = -0.0f;
    for (int c = 0; c < channels; ++c) {
      const T* p = reinterpret_cast<const T*>(f->extended_data[c]);
      for (int i = 0; i < n; ++i) out[i] += sample_value<T>(p[i]);
    }
  } else {
    const T* p = reinterpret_cast<const T*>(f->extended_data[0]);
    for (int i = 0; i < n; ++i) {
      float sum = -0.0f;
      for (int c = 0; c < channels; ++c) sum += sample_value<T>(p[static_cast<std::size_t>(i) * channels + c]);
      out[i] = sum;
    }
  }
  if (channels != 1) {
    for (int i = 0; i < n; ++i) out[i] /= div;
  }
}

// The frame's mono values into out (room for its nb_samples); false for a
// sample format this does not read.
bool frame_to_mono(const AVFrame* f, int channels, float* out) {
  switch (static_cast<AVSampleFormat>(f->format)) {
    case AV_SAMPLE_FMT_U8: mix_to_mono<std::uint8_t>(f, channels, false, out); return true;
    case AV_SAMPLE_FMT_U8P: mix_to_mono<std::uint8_t>(f, channels, true, out); return true;
    case AV_SAMPLE_FMT_S16: mix_to_mono<std::int16_t>(f, channels, false, out); return true;
    case AV_SAMPLE_FMT_S16P: mix_to_mono<std::int16_t>(f, channels, true, out); return true;
    case AV_SAMPLE_FMT_S32: mix_to_mono<std::int32_t>(f, channels, false, out); return true;
    case AV_SAMPLE_FMT_S32P: mix_to_mono<std::int32_t>(f, channels, true, out); return true;
    case AV_SAMPLE_FMT_S64: mix_to_mono<std::int64_t>(f, channels, false, out); return true;
    case AV_SAMPLE_FMT_S64P: mix_to_mono<std::int64_t>(f, channels, true, out); return true;
    case AV_SAMPLE_FMT_FLT: mix_to_mono<float>(f, channels, false, out); return true;
    case AV_SAMPLE_FMT_FLTP: mix_to_mono<float>(f, channels, true, out); return true;
    case AV_SAMPLE_FMT_DBL: mix_to_mono<double>(f, channels, false, out); return true;
    case AV_SAMPLE_FMT_DBLP: mix_to_mono<double>(f, channels, true, out); return true;
    default: return false;
  }
}

// The level computation on a thread of its own, fed blocks of mono values
// while the decoder makes the next ones: a long recording then takes about
// as long as the slower of decoding and levels, not both added (on low-rate
// PCM the levels, with a peak every few values, cost as much as the decode).
// A few blocks circulate, so the memory stays the same however long the
// recording.
class LevelThread {
 public:
  explicit LevelThread(PeaksLevelSet& levels) : levels_(levels) {
    for (auto& b : blocks_) {
      b.values.resize(kBlockValues);
      free_.push_back(&b);
    }
    filling_ = take_free();
    thread_ = std::thread([this] { run(); });
  }
  ~LevelThread() { stop(); }
  LevelThread(const LevelThread&) = delete;
  LevelThread& operator=(const LevelThread&) = delete;

  // Room for n more values (written, then committed); a full block is
  // handed over first.
  float* reserve(std::size_t n) {
    if (filling_->count + n > filling_->values.size()) {
      if (filling_->count > 0) {
        hand_over(filling_);
        filling_ = take_free();
      }
      if (n > filling_->values.size()) filling_->values.resize(n);  // a frame larger than a block
    }
    return filling_->values.data() + filling_->count;
  }
  void commit(std::size_t n) { filling_->count += n; }

  // Feeds what is left and waits until every value has been fed.
  void finish() {
    if (filling_->count > 0) hand_over(filling_);
    filling_ = nullptr;
    stop();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kBlockValues = std::size_t{1} << 16;
  struct Block {
    std::vector<float> values;
    std::size_t count = 0;
  };

  Block* take_free() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !free_.empty(); });
    Block* b = free_.front();
    free_.pop_front();
    return b;
  }
  void hand_over(Block* b) {
    std::lock_guard lock(mu_);
    full_.push_back(b);
    cv_.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }
  void run() {
    while (true) {
      Block* b = nullptr;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return !full_.empty() || ending_; });
        if (full_.empty()) return;
        b = full_.front();
        full_.pop_front();
      }
      if (!failure_) {
        try {
          levels_.feed(b->values.data(), b->count);
        } catch (...) {
          failure_ = std::current_exception();
        }
      }
      b->count = 0;
      std::lock_guard lock(mu_);
      free_.push_back(b);
      cv_.notify_all();
    }
  }

  PeaksLevelSet& levels_;
  std::array<Block, 3> blocks_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Block*> full_;
  std::deque<Block*> free_;
  bool ending_ = false;
  Block* filling_ = nullptr;   // the producer's alone
  std::exception_ptr failure_;  // the level thread's, read after it ended
  std::thread thread_;
};

struct PacketDeleter {
  void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};

// Process-wide count of running workers, for callers that must outlive them.
struct WorkerCounter {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t running = 0;
  std::uint64_t started = 0;
};
WorkerCounter& workers() {
  static WorkerCounter w;
  return w;
}

void worker_ended() {
  auto& w = workers();
  std::lock_guard lock(w.mu);
  if (--w.running == 0) w.cv.notify_all();
}

}  // namespace

std::expected<PeaksMetaFile, std::string> decode_audio_peaks(const fs::path& input, const fs::path& peaks_dir,
                                                             std::string_view file_id, const fs::path& stamped,
                                                             bool from_remux) {
  std::error_code ec;
  if (!fs::is_regular_file(input, ec)) return std::unexpected("音频文件不存在: " + input.string());
  fs::create_directories(peaks_dir, ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  auto stamp = read_audio_stamp(stamped);
  if (!stamp) return std::unexpected(stamp.error());

  auto opened = open_audio_container(input);
  if (!opened) return std::unexpected(opened.error());
  // FFmpeg reads a WAV whose RIFF sizes are wrong without a word; such a
  // file goes through the rewrite like any other damaged container.
  if (auto problem = riff_size_problem(input)) return std::unexpected("探测音频格式失败: " + *problem);
  AVFormatContext* fmt_ctx = opened->get();
  const int index = default_audio_stream(fmt_ctx);
  if (index < 0) return std::unexpected(std::string("音频无可用轨道"));
  const AVStream* stream = fmt_ctx->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  if (par == nullptr || par->codec_type != AVMEDIA_TYPE_AUDIO) {
    return std::unexpected(std::string("无法读取音频编解码参数"));
  }
  if (par->sample_rate <= 0) return std::unexpected(std::string("无法读取采样率"));
  const auto rate = static_cast<std::uint32_t>(par->sample_rate);
  std::optional<std::uint64_t> stated_frames;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    stated_frames = static_cast<std::uint64_t>(ffmpeg().av_rescale_q(stream->duration, stream->time_base, AVRational{1, par->sample_rate}));
  }
  // Other tracks are never decoded.
  for (unsigned i = 0; i < fmt_ctx->nb_streams; ++i) {
    if (static_cast<int>(i) != index) fmt_ctx->streams[i]->discard = AVDISCARD_ALL;
  }

  auto decoder = make_audio_decoder(par);
  if (!decoder) return std::unexpected(decoder.error());
  PeaksLevelSet levels(rate);
  auto& acc = levels.levels;
  // Finished peaks go straight to the levels' temporary files (three hours
  // hold 45 MB of them); the final names appear only after the check below.
  std::vector<PeaksLevelWriter> writers;
  writers.reserve(acc.size());
  for (auto& a : acc) {
    auto w = PeaksLevelWriter::create(peaks_level_file_path(peaks_dir, file_id, a.level), a.samples_per_peak, rate);
    if (!w) return std::unexpected(w.error());
    writers.push_back(std::move(*w));
  }
  for (std::size_t i = 0; i < acc.size(); ++i) acc[i].writer = &writers[i];
  std::uint64_t frames = 0;

  std::unique_ptr<AVPacket, PacketDeleter> pkt(ffmpeg().av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(ffmpeg().av_frame_alloc());
  if (!pkt || !frame) return std::unexpected("解码失败: " + av_error_text(AVERROR(ENOMEM)));

  std::optional<LevelThread> level_thread;
  level_thread.emplace(levels);

  // Takes every frame the decoder has ready; an error text ends the run.
  auto drain = [&]() -> std::optional<std::string> {
    while (true) {
      const int rc = ffmpeg().avcodec_receive_frame(decoder->get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
      if (rc == AVERROR_INVALIDDATA) continue;  // corrupt data in one packet
      if (rc < 0) return "解码失败: " + av_error_text(rc);
      if (frame->nb_samples > 0) {
        const int channels = std::max(1, frame->ch_layout.nb_channels);
        const auto n = static_cast<std::size_t>(frame->nb_samples);
        if (!frame_to_mono(frame.get(), channels, level_thread->reserve(n))) {
          ffmpeg().av_frame_unref(frame.get());
          return "解码失败: " + av_error_text(AVERROR_PATCHWELCOME);
        }
        level_thread->commit(n);
        frames += static_cast<std::uint64_t>(frame->nb_samples);
      }
      ffmpeg().av_frame_unref(frame.get());
    }
  };

  while (true) {
    const int rc = ffmpeg().av_read_frame(fmt_ctx, pkt.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return std::unexpected("读取音频包失败: " + av_error_text(rc));
    if (pkt->stream_index != index) {
      ffmpeg().av_packet_unref(pkt.get());
      continue;
    }
    const int sent = ffmpeg().avcodec_send_packet(decoder->get(), pkt.get());
    ffmpeg().av_packet_unref(pkt.get());
    if (sent == AVERROR_INVALIDDATA) continue;  // a packet with corrupt data is skipped
    if (sent < 0 && sent != AVERROR(EAGAIN)) return std::unexpected("解码失败: " + av_error_text(sent));
    if (auto err = drain()) return std::unexpected(*err);
  }
  // Frames the decoder still holds (codec delay).
  if (ffmpeg().avcodec_send_packet(decoder->get(), nullptr) >= 0) {
    if (auto err = drain()) return std::unexpected(*err);
  }
  level_thread->finish();
  level_thread.reset();
  levels.flush();

  if (frames == 0) return std::unexpected(std::string("音频解码未得到任何样本"));
  const double decoded = static_cast<double>(frames) / static_cast<double>(rate);
  if (stated_frames && !from_remux) {
    const double expected = static_cast<double>(*stated_frames) / static_cast<double>(rate);
    const bool passes = !std::isfinite(decoded) || !(std::isfinite(expected) && expected > 0) ||
                        decoded / expected >= 0.98 || std::fabs(expected - decoded) <= 1.5;
    if (!passes) {
      return std::unexpected(fmt::format("音频解码不完整（{} / {} 样本），已中止 peaks 写入", frames, *stated_frames));
    }
  }

  PeaksMetaFile meta;
  meta.sample_rate = rate;
  meta.duration_sec = decoded;
  for (std::size_t i = 0; i < acc.size(); ++i) {
    if (auto w = writers[i].commit(); !w) return std::unexpected(w.error());
    meta.generated_levels.push_back(acc[i].level);
  }
  meta.stamp = *stamp;
  if (auto w = write_peaks_meta(peaks_dir, file_id, meta); !w) return std::unexpected(w.error());
  return meta;
}

std::expected<PeaksMetaFile, std::string> generate_waveform_peaks(const fs::path& recording, const fs::path& peaks_dir,
                                                                  std::string_view file_id,
                                                                  const DurationProbe& media_duration) {
  auto first = decode_audio_peaks(recording, peaks_dir, file_id, recording, false);
  if (first) return first;
  const std::string t1 = first.error();
  if (!is_damaged_container_error(t1)) return std::unexpected(t1);

  const fs::path remux = peaks_dir / peaks_remux_file_name(file_id);
  std::expected<PeaksMetaFile, std::string> second = std::unexpected(std::string());
  if (auto r = remux_audio_for_peaks(recording, remux, media_duration); !r) {
    second = std::unexpected(r.error());
  } else {
    second = decode_audio_peaks(remux, peaks_dir, file_id, recording, true);
  }
  std::error_code ec;
  fs::remove(remux, ec);
  if (!second) return std::unexpected(t1 + "；ffmpeg remux 回退失败: " + second.error());
  return second;
}

void peaks_worker_thread(PeaksWorkerJob job) {
  try {
    auto result = generate_waveform_peaks(job.recording, job.peaks_dir, job.file_id, job.services.media_duration);
    if (!result) {
      core::append_desktop_log(job.state.app_data_root,
                               fmt::format("ERROR waveform_peaks generation failed {}: {}", job.file_id, result.error()));
    } else if (job.services.store_duration) {
      if (auto conn = core::get_pooled_connection(job.state)) {
        job.services.store_duration(**conn, job.file_id, result->duration_sec);
      }
    }
  } catch (const std::exception& e) {
    core::append_desktop_log(job.state.app_data_root,
                             fmt::format("ERROR waveform_peaks generation failed {}: {}", job.file_id, e.what()));
  } catch (...) {
    core::append_desktop_log(job.state.app_data_root,
                             fmt::format("ERROR waveform_peaks generation failed {}: unknown failure", job.file_id));
  }
  job.lock.release();
}

void spawn_peaks_worker(PeaksWorkerJob job) {
  auto& w = workers();
  {
    std::lock_guard lock(w.mu);
    ++w.running;
    ++w.started;
  }
  // Owned here until the thread runs, so a failed start still releases the lock.
  auto owned = std::make_shared<PeaksWorkerJob>(std::move(job));
  try {
    std::thread([owned] {
      peaks_worker_thread(std::move(*owned));
      worker_ended();
    }).detach();
  } catch (...) {
    owned->lock.release();
    worker_ended();
    throw;
  }
}

void wait_for_peaks_workers() {
  auto& w = workers();
  std::unique_lock lock(w.mu);
  w.cv.wait(lock, [&] { return w.running == 0; });
}

std::uint64_t peaks_workers_started() {
  auto& w = workers();
  std::lock_guard lock(w.mu);
  return w.started;
}

}  // namespace velto::media
