/*
 * Decodes the default audio track of a media file into interleaved float samples, with FFmpeg
 * doing the demuxing and decoding. Once opened, a read pulls decoded frames and feeds packets
 * until some audio is appended, the track ends or decoding fails. A seek moves the demuxer and
 * leaves a sample position up to which the following reads drop audio. Reading and seeking share
 * the decoder, the draining flag and that position without a lock, so they must not run at the
 * same time.
 */
#include "playback/audio_reader.h"

#include "media/ffmpeg_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velto::playback {

namespace {

// Corrupt packets in a row before reading is given up.
constexpr int kMaxBadPackets = 1000;

// Planar frames hold one array per channel, packed ones a single array with the channels side by
// side. For channel 1 of sample 3 in stereo, planar reads extended_data[1][3] and packed reads
// element 3 * 2 + 1 = 7 of extended_data[0].
template <typename T>
float sample_at(const AVFrame* f, bool planar, int channels, int ch, int i) {
  const T* p = planar ? reinterpret_cast<const T*>(f->extended_data[ch])
                      : reinterpret_cast<const T*>(f->extended_data[0]) + static_cast<std::ptrdiff_t>(i) * channels;
  return static_cast<float>(planar ? p[i] : p[ch]);
}

}  // namespace

std::expected<std::unique_ptr<AudioReader>, std::string> AudioReader::open(const std::filesystem::path& path) {
  auto ctx = media::open_audio_container(path);
  if (!ctx) {
    // The container probe's own wording for this step.
    constexpr std::string_view kProbeHead = "探测音频格式失败: ";
    if (ctx.error().starts_with(kProbeHead)) {
      return std::unexpected("探测音频失败: " + ctx.error().substr(kProbeHead.size()));
    }
    return std::unexpected(ctx.error());
  }
  const int index = media::default_audio_stream(ctx->get());
  if (index < 0) return std::unexpected(std::string("音频无可用轨道"));
  const AVCodecParameters* par = (*ctx)->streams[index]->codecpar;
  if (par == nullptr || par->codec_type != AVMEDIA_TYPE_AUDIO) {
    return std::unexpected(std::string("无法读取编解码参数"));
  }
  if (par->sample_rate <= 0) return std::unexpected(std::string("无法读取采样率"));
  auto codec = media::make_audio_decoder(par);
  if (!codec) return std::unexpected(codec.error());
  std::unique_ptr<AudioReader> r(new AudioReader());
  r->sample_rate_ = static_cast<double>(par->sample_rate);
  r->format_ = std::move(*ctx);
  r->codec_ = std::move(*codec);
  r->stream_ = index;
  r->packet_ = media::ffmpeg().av_packet_alloc();
  r->frame_ = media::ffmpeg().av_frame_alloc();
  // On failure r's destructor frees whichever of the two was allocated; FFmpeg's free functions
  // accept a null pointer.
  if (r->packet_ == nullptr || r->frame_ == nullptr) return std::unexpected(std::string("创建解码器失败: out of memory"));
  // Only the chosen track is read.
  for (unsigned i = 0; i < r->format_->nb_streams; ++i) {
    if (static_cast<int>(i) != index) r->format_->streams[i]->discard = AVDISCARD_ALL;
  }
  return r;
}

AudioReader::~AudioReader() {
  media::ffmpeg().av_packet_free(&packet_);
  media::ffmpeg().av_frame_free(&frame_);
}

AudioReader::Read AudioReader::read(std::vector<float>& out, unsigned& channels) {
  // Counted per call, and a call ends with the first audio appended: 999 corrupt-data errors are
  // passed over, the 1000th fails.
  int bad_packets = 0;
  for (;;) {
    int rc = media::ffmpeg().avcodec_receive_frame(codec_.get(), frame_);
    if (rc == 0) {
      const bool any = append_frame(out, channels);
      media::ffmpeg().av_frame_unref(frame_);
      // A frame wholly before the seek target adds nothing, so decoding goes on.
      if (any) return Read::kAudio;
      continue;
    }
    if (rc == AVERROR_EOF) return Read::kEnd;
    if (rc == AVERROR_INPUT_CHANGED) {
      rebuild_decoder();
      continue;
    }
    if (rc != AVERROR(EAGAIN)) {
      if (rc == AVERROR_INVALIDDATA && ++bad_packets < kMaxBadPackets) continue;
      return Read::kFailed;
    }
    if (draining_) return Read::kEnd;
    rc = media::ffmpeg().av_read_frame(format_.get(), packet_);
    if (rc == AVERROR_EOF) {
      draining_ = true;
      // The null packet makes the decoder give out the frames it still holds; after those it
      // reports the end.
      media::ffmpeg().avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (rc < 0) {
      if (rc == AVERROR_INVALIDDATA && ++bad_packets < kMaxBadPackets) continue;
      return Read::kFailed;
    }
    if (packet_->stream_index != stream_) {
      media::ffmpeg().av_packet_unref(packet_);
      continue;
    }
    rc = media::ffmpeg().avcodec_send_packet(codec_.get(), packet_);
    // The decoder keeps its own reference to the data, so the packet can be reused at once.
    media::ffmpeg().av_packet_unref(packet_);
    if (rc == AVERROR_INPUT_CHANGED) {
      rebuild_decoder();
      continue;
    }
    if (rc == AVERROR_INVALIDDATA) {
      if (++bad_packets < kMaxBadPackets) continue;
      return Read::kFailed;
    }
    if (rc < 0 && rc != AVERROR(EAGAIN)) return Read::kFailed;
  }
}

// The stream asks for a new decoder: one is built from the track's
// parameters; when that fails the old one goes on.
void AudioReader::rebuild_decoder() {
  if (auto fresh = media::make_audio_decoder(format_->streams[stream_]->codecpar)) codec_ = std::move(*fresh);
}

bool AudioReader::append_frame(std::vector<float>& out, unsigned& channels) {
  const int n = frame_->nb_samples;
  const int k = std::max(1, frame_->ch_layout.nb_channels);
  if (n <= 0) return false;
  int skip = 0;
  if (discard_until_ >= 0) {
    const AVStream* st = format_->streams[stream_];
    const std::int64_t pts = frame_->best_effort_timestamp;
    // Without a timestamp the frame cannot be placed, so trimming is given up and all of it is
    // kept.
    if (pts == AV_NOPTS_VALUE) {
      discard_until_ = -1;
    } else {
      const std::int64_t origin = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
      // Position in samples from the track's start. At 48000 Hz with a 1/1000 time base, pts 990
      // gives 47520; for target 48000 and a 1024-sample frame, 480 samples are skipped and 544
      // kept.
      const auto start = static_cast<std::int64_t>(
          std::llround(static_cast<double>(pts - origin) * av_q2d(st->time_base) * sample_rate_));
      if (start + n <= discard_until_) return false;
      skip = static_cast<int>(std::clamp<std::int64_t>(discard_until_ - start, 0, n));
      discard_until_ = -1;
    }
  }
  const auto fmt = static_cast<AVSampleFormat>(frame_->format);
  const bool planar = media::ffmpeg().av_sample_fmt_is_planar(fmt) != 0;
  const AVSampleFormat packed = media::ffmpeg().av_get_packed_sample_fmt(fmt);
  channels = static_cast<unsigned>(k);
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(n - skip) * k);
  float* dst = out.data() + base;
  for (int i = skip; i < n; ++i) {
    for (int c = 0; c < k; ++c) {
      float v = 0;
      // Integer samples are divided by the size of their lowest value, so 16-bit -32768 becomes
      // -1. 8-bit samples are unsigned with silence at 128, which is taken off first. Other
      // formats become silence of the same length.
      switch (packed) {
        case AV_SAMPLE_FMT_U8: v = (sample_at<std::uint8_t>(frame_, planar, k, c, i) - 128.0f) / 128.0f; break;
        case AV_SAMPLE_FMT_S16: v = sample_at<std::int16_t>(frame_, planar, k, c, i) / 32768.0f; break;
        case AV_SAMPLE_FMT_S32: v = static_cast<float>(sample_at<std::int32_t>(frame_, planar, k, c, i) / 2147483648.0); break;
        case AV_SAMPLE_FMT_S64:
          v = static_cast<float>(static_cast<double>(sample_at<std::int64_t>(frame_, planar, k, c, i)) / 9223372036854775808.0);
          break;
        case AV_SAMPLE_FMT_FLT: v = sample_at<float>(frame_, planar, k, c, i); break;
        case AV_SAMPLE_FMT_DBL: v = sample_at<double>(frame_, planar, k, c, i); break;
        default: v = 0; break;
      }
      *dst++ = v;
    }
  }
  return n - skip > 0;
}

std::expected<void, std::string> AudioReader::seek(double seconds) {
  // NaN, infinite and negative targets go to the start.
  const double s = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
  const auto ms = static_cast<std::int64_t>(std::floor(s * 1000.0));
  const AVStream* st = format_->streams[stream_];
  const std::int64_t origin = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  // Rounded down, so the demuxer lands at or before the target and the
  // decoded audio before it is discarded below.
  const std::int64_t ts =
      origin + media::ffmpeg().av_rescale_q_rnd(ms, AVRational{1, 1000}, st->time_base, AV_ROUND_DOWN);
  const int rc = media::ffmpeg().av_seek_frame(format_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD);
  // Done even after a failed seek: frames from the old position are dropped, and a decoder that
  // was draining accepts packets again.
  media::ffmpeg().avcodec_flush_buffers(codec_.get());
  draining_ = false;
  if (rc < 0) {
    discard_until_ = -1;
    return std::unexpected("seek 失败: " + media::av_error_text(rc));
  }
  // Counted from the track's start without origin, as append_frame() counts: 1.2345 s becomes 1234
  // ms, at 44100 Hz sample 54419.
  discard_until_ = static_cast<std::int64_t>(static_cast<double>(ms) * sample_rate_ / 1000.0);
  return {};
}

}  // namespace velto::playback
