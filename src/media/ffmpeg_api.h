#pragma once
// The FFmpeg functions the program calls, looked up in libvelto-ffmpeg.so
// (which links the FFmpeg libraries) the first time a recording is opened:
// most commands never decode, and loading FFmpeg with its codecs' libraries
// at every start costs more than the rest of the start.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/samplefmt.h>
}

#include "platform/program_module.h"

#include <expected>
#include <string>

namespace velto::media {

#define VELTO_FFMPEG_FUNCTIONS(X)                                                                                   \
  X(av_log_set_level) X(av_strerror) X(av_dict_set) X(av_dict_free) X(av_frame_alloc) X(av_frame_free)             \
  X(av_frame_unref) X(av_rescale_q) X(av_rescale_q_rnd) X(av_get_packed_sample_fmt) X(av_sample_fmt_is_planar)      \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(avcodec_find_decoder) X(avcodec_alloc_context3)         \
  X(avcodec_free_context) X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_send_packet)                 \
  X(avcodec_receive_frame) X(avcodec_flush_buffers) X(avformat_open_input) X(avformat_find_stream_info)            \
  X(avformat_close_input) X(av_find_best_stream) X(av_read_frame) X(av_seek_frame)

struct FfmpegApi {
  VELTO_FFMPEG_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

// The functions, loaded once; or why they cannot be ("无法加载 FFmpeg: …").
std::expected<const FfmpegApi*, std::string> load_ffmpeg();

// The functions where FFmpeg objects already exist, so load_ffmpeg has
// succeeded before (a programming error otherwise: the process aborts).
const FfmpegApi& ffmpeg();

}  // namespace velto::media
