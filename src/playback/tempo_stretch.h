#pragma once
// Pitch-preserving time-stretch through Rubber Band (real-time mode) behind
// four plain functions on an opaque handle. All are null-safe.
#include <cstdint>

namespace velto::playback {

struct TempoStretch;

// Null only when memory cannot be obtained.
TempoStretch* tempo_stretch_create(std::int32_t sample_rate, std::int32_t channels);

// Stretches `in_frames` interleaved input frames to `out_frames` output
// frames with the pitch kept and returns the frames written. Output comes
// from a FIFO, so every call gives exactly `out_frames` once the
// stretcher's pipeline is full; right after a create or reset, while the
// first input fills it, a call may give fewer (even 0). The input is always
// taken. 0 for null pointers or negative counts.
std::int32_t tempo_stretch_process(TempoStretch* h, const float* in, std::int32_t in_frames, float* out,
                                   std::int32_t out_frames);

// Forgets all history; the next call starts as after a create (the start
// pad is primed again and the start delay dropped, so the first output
// frame belongs to the first input frame).
void tempo_stretch_reset(TempoStretch* h);

void tempo_stretch_free(TempoStretch* h);

}  // namespace velto::playback
