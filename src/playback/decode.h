#pragma once
// The decode thread: reads the recording, maps its channels to the
// output's, resamples linearly to the output rate, stretches the tempo when
// the rate is not 1 and writes into the ring of the current output.
#include "core/channel.h"
#include "playback/audio_payloads.h"
#include "playback/output.h"
#include "playback/playback_shared.h"
#include "playback/tempo.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace velto::playback {

struct DecodeInputs {
  std::filesystem::path path;
  std::shared_ptr<PlaybackShared> shared;
  RingProducer producer;
  core::Receiver<DecoderHandOff> hand_off;
  std::uint32_t output_rate = 48000;
  std::uint32_t output_channels = 2;
  EventSink sink;
  StretchCreateFn stretch_create = &tempo_stretch_create;
};

// Runs until decoder_stop, a start-up failure (sent as an "error" event) or
// an unrecoverable read error.
void decode_thread_main(DecodeInputs in);

// Ring samples that make the player "primed": 120 ms of output, at least
// 1024, at most the whole recording.
std::uint64_t start_threshold(std::uint32_t rate, std::uint32_t channels, std::uint64_t duration_us);

// Appends `frames` frames of `src_channels` samples mapped to `out_channels`:
// a mono output takes the mean, otherwise output channel c takes source
// channel min(c, K - 1). Every sample is sanitised.
void append_mapped_frames(std::vector<float>& pending, const float* src, std::size_t frames, unsigned src_channels,
                          unsigned out_channels);

}  // namespace velto::playback
