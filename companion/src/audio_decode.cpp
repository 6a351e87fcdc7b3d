/*
 * Decodes the best audio stream of a file and resamples it to the one format the recognizers take.
 * Packets go from the demuxer to the decoder, decoded frames go through the resampler, and the
 * samples collect in one vector in memory. At the end of the file the decoder is flushed first and
 * the resampler second, since each may still hold samples. FFmpeg's objects sit in unique_ptrs, so
 * every early return frees them.
 */
#include "audio_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace velto::companion {

namespace {

// av_strerror fills the buffer even for a code it doesn't know, so the text is usable for any
// error.
std::string av_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// FFmpeg's closing functions take the address of a pointer and set it to null. Here and in the
// closers below that is the by-value parameter, which leaves the unique_ptr's own copy alone.
struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

DecodeError failed(std::string message) { return {"ffmpeg_failed", std::move(message)}; }

}  // namespace

// The macros are expanded at compile time, so these are the versions of the headers this was built
// with.
std::string ffmpeg_versions() {
  return "avformat " + std::string(AV_STRINGIFY(LIBAVFORMAT_VERSION)) + ", avcodec " +
         std::string(AV_STRINGIFY(LIBAVCODEC_VERSION));
}

std::expected<std::vector<std::int16_t>, DecodeError> decode_to_pcm16k(const std::filesystem::path& path,
                                                                       const std::atomic<bool>* cancel) {
  AVFormatContext* raw = nullptr;
  if (int e = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); e < 0) {
    return std::unexpected(failed("无法打开音频：" + av_text(e)));
  }
  // Ownership starts only after a successful open; on failure avformat_open_input has already
  // freed the context.
  std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
  if (int e = avformat_find_stream_info(fmt.get(), nullptr); e < 0) {
    return std::unexpected(failed("无法读取音频信息：" + av_text(e)));
  }
  const AVCodec* codec = nullptr;
  // The two -1 values leave the choice of stream to FFmpeg, which also returns the matching
  // decoder.
  const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0 || codec == nullptr) return std::unexpected(failed("文件中没有可解码的音频流"));
  std::unique_ptr<AVCodecContext, CodecCloser> dec(avcodec_alloc_context3(codec));
  if (!dec) return std::unexpected(failed("无法创建解码器"));
  // The decoder needs the stream's parameters, such as sample rate and extra data, before it is
  // opened.
  avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar);
  if (int e = avcodec_open2(dec.get(), codec, nullptr); e < 0) {
    return std::unexpected(failed("无法打开解码器：" + av_text(e)));
  }

  AVChannelLayout in_layout;
  // Some files give a channel count without saying which channel is which. The resampler needs a
  // real layout, so 2 channels become stereo, and a count of 0 is taken as mono.
  if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || dec->ch_layout.nb_channels == 0) {
    av_channel_layout_default(&in_layout, dec->ch_layout.nb_channels > 0 ? dec->ch_layout.nb_channels : 1);
  } else {
    av_channel_layout_copy(&in_layout, &dec->ch_layout);
  }
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* swr_raw = nullptr;
  int e = swr_alloc_set_opts2(&swr_raw, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &in_layout, dec->sample_fmt,
                              dec->sample_rate, 0, nullptr);
  // The resampler keeps its own copy of the layout, so this one can go before the result is
  // checked.
  av_channel_layout_uninit(&in_layout);
  std::unique_ptr<SwrContext, SwrCloser> swr(swr_raw);
  if (e < 0 || swr_init(swr.get()) < 0) return std::unexpected(failed("无法创建重采样器"));

  std::vector<std::int16_t> out;
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
  std::vector<std::int16_t> buf;
  // Appends one frame, resampled, to out; a null frame flushes what the resampler still holds.
  auto convert = [&](const AVFrame* f) -> bool {
    // An upper bound that includes samples buffered from earlier frames. A frame of 1,024 samples
    // at 48 kHz yields about 341 at 16 kHz, so only the n samples really written are kept below.
    const int max_out = swr_get_out_samples(swr.get(), f != nullptr ? f->nb_samples : 0);
    if (max_out <= 0) return true;
    buf.resize(static_cast<std::size_t>(max_out));
    auto* dst = reinterpret_cast<std::uint8_t*>(buf.data());
    const int n = swr_convert(swr.get(), &dst, max_out, f != nullptr ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                              f != nullptr ? f->nb_samples : 0);
    if (n < 0) return false;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    return true;
  };
  // Takes frames until the decoder wants more input (EAGAIN) or has ended (EOF); neither is an
  // error. Doing this after each packet keeps the decoder able to accept the next one.
  auto drain = [&]() -> std::expected<void, DecodeError> {
    for (;;) {
      const int r = avcodec_receive_frame(dec.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      if (r < 0) return std::unexpected(failed("解码失败：" + av_text(r)));
      const bool ok = convert(frame.get());
      av_frame_unref(frame.get());
      if (!ok) return std::unexpected(failed("重采样失败"));
    }
  };
  while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
    if (cancel != nullptr && cancel->load()) return std::unexpected(DecodeError{"cancelled", "cancelled"});
    if (pkt->stream_index == stream) {
      // A damaged packet is skipped; the rest of the file still decodes.
      if (avcodec_send_packet(dec.get(), pkt.get()) >= 0) {
        if (auto d = drain(); !d) {
          av_packet_unref(pkt.get());
          return std::unexpected(d.error());
        }
      }
    }
    // av_read_frame hands out a new reference each time, so the old one is released for packets of
    // other streams too.
    av_packet_unref(pkt.get());
  }
  // A null packet tells the decoder that input has ended, which releases the frames it delayed.
  // This has to come before the resampler's flush, or those frames would arrive after its tail.
  avcodec_send_packet(dec.get(), nullptr);
  if (auto d = drain(); !d) return std::unexpected(d.error());
  if (!convert(nullptr)) return std::unexpected(failed("重采样失败"));
  return out;
}

}  // namespace velto::companion
