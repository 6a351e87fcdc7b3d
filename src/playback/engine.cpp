/*
 * Turns one input at a time into playback changes: a command, an output error or a tick goes
 * through engine_step to a short-lived Step, which edits the loop state and the shared atomics and
 * acts outside through EngineEffects. Commands mostly set flags such as play_requested, and the
 * tick later starts a primed output, announces the stops it finds and counts symptoms. Repeated
 * xruns, underruns or a frozen clock lead to an output rebuild, spaced by a gate.
 * playing_announced ties the parts together: it records whether listeners were told of playback,
 * so that starts and stops are not announced twice.
 */
#include "playback/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velto::playback {

namespace {

using namespace std::chrono_literals;

// Stays at the maximum instead of wrapping to 0, which would put a long-running symptom back below
// its thresholds.
std::uint32_t sat_inc(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

// Symptom-driven rebuilds are spaced at least two whole seconds apart.
bool rebuild_gate_open(const EngineLoopState& st, EngineClock::time_point now) {
  // The cast cuts fractions, so 1.9 s after a rebuild counts as 1 and stays closed, while 2.0 s
  // opens. Without an earlier rebuild the gate is open.
  return !st.last_rebuild_at ||
         std::chrono::duration_cast<std::chrono::seconds>(now - *st.last_rebuild_at).count() >= 2;
}

double duration_sec(const PlaybackShared& sh) { return static_cast<double>(sh.duration_us.load()) / 1'000'000.0; }

// Lives for one engine_step call and keeps nothing of its own; what must last goes into st_ or
// sh_. now_ is fixed, so deadlines and gaps within a step are measured from the same instant.
class Step {
 public:
  Step(EngineLoopState& st, PlaybackShared& sh, EngineClock::time_point now, EngineEffects& fx)
      : st_(st), sh_(sh), now_(now), fx_(fx) {}

  // The recovery step: on failure the player stops and is announced as
  // paused; the caller sends the case's error event.
  std::expected<void, std::string> rebuild(bool resume) {
    auto r = fx_.rebuild(resume);
    if (!r) {
      sh_.play_requested = false;
      sh_.running = false;
      st_.announced = AnnouncedState::kPaused;
      // Also keeps the next tick from adding a paused event to the error the caller sends.
      st_.playing_announced = false;
    }
    return r;
  }

  // A play still waiting for the ring to be primed counts as active, so a rebuild in that phase
  // resumes it.
  bool active() const { return sh_.running.load() || sh_.play_requested.load(); }

  // A seek, a rate change or a restart after the end: the decoder refills
  // from position_us and what the ring still holds is dropped at once. The
  // seek request goes first so the decoder stops writing old audio before
  // the drop marks where the old audio ends; the decoder can then write new
  // audio straight into the freed ring, and the render callback plays it in
  // its next call.
  void restart_decoding() {
    sh_.primed = false;
    ++sh_.seek_seq;
    fx_.drop_queued_audio();
    // Zeroed so that a play right after this cannot count dropped samples towards the 1024 it
    // needs.
    sh_.buffered_samples = 0;
  }

  void output_error(const OutputErrorMessage& m) {
    switch (m.kind) {
      // These kinds rebuild at once, without the two-second gate, and a failure is reported
      // immediately with no new retry scheduled.
      case OutputErrorKind::kRouteChanged:
      case OutputErrorKind::kStreamInvalidated:
      case OutputErrorKind::kDeviceUnavailable: {
        // Must be read before the rebuild, which clears both flags when it fails.
        const bool was_active = active();
        if (auto r = rebuild(was_active)) {
          // Lets the next start in tick send a playing event; left true, that start would be
          // silent.
          if (was_active) st_.playing_announced = false;
          st_.busy_retry.reset();
          fx_.emit(NativeAudioEvent::device_changed("output rebuilt after: " + m.text));
        } else {
          fx_.emit(NativeAudioEvent::error("输出设备失效且重建失败: " + r.error() + " (" + m.text + ")"));
        }
        return;
      }
      case OutputErrorKind::kDeviceBusy: {
        const bool was_active = active();
        if (auto r = rebuild(was_active)) {
          st_.last_rebuild_at = now_;
          st_.busy_retry.reset();
          if (was_active) st_.playing_announced = false;
          fx_.emit(NativeAudioEvent::device_changed("output rebuilt after device busy: " + m.text));
        } else {
          fx_.log_line("native_audio: device busy rebuild failed: " + r.error());
          // A busy device may come free soon, so the first failure is only logged. With 3 retries
          // left, failures bring the count to 2, then 1, and the third ends in the error event,
          // about 1.5 s after this point. was_active is kept because the failed rebuild has just
          // cleared the flags.
          st_.busy_retry = BusyRetry{m.text, now_ + 500ms, 3, was_active};
        }
        return;
      }
      case OutputErrorKind::kPermissionDenied:
        sh_.play_requested = false;
        sh_.running = false;
        st_.announced = AnnouncedState::kPaused;
        st_.playing_announced = false;
        fx_.emit(NativeAudioEvent::error("音频输出权限被拒绝: " + m.text));
        return;
      case OutputErrorKind::kXrun:
        // The pending retry already takes care of the rebuild; xruns counted meanwhile could
        // trigger another one.
        if (st_.busy_retry) return;
        xrun(m.text);
        return;
      case OutputErrorKind::kOther: fx_.log_line("native_audio: output stream error: " + m.text); return;
    }
  }

  void xrun(const std::string& text) {
    // A gap of more than a second starts a new burst at 1. Closer xruns add up: the third is
    // reported, and from the fifteenth on a rebuild is considered.
    if (st_.last_xrun_at && now_ - *st_.last_xrun_at > 1s) {
      st_.xrun_count = 1;
    } else {
      st_.xrun_count = sat_inc(st_.xrun_count);
      // The flag is shared with the underrun check in tick, so the two symptoms together give one
      // event until play, a seek, or an xrun or underrun rebuild clears it.
      if (st_.xrun_count >= 3 && !sh_.underrun_reported.exchange(true)) {
        fx_.log_line("native_audio: output xrun: " + text);
        fx_.emit(NativeAudioEvent::underrun(st_.xrun_count));
      }
    }
    // The count survives a closed gate. After a rebuild at 10.0 s, xruns every 100 ms reach 15 at
    // 11.5 s, but the next rebuild waits for the one at 12.0 s.
    if (st_.xrun_count >= 15 && rebuild_gate_open(st_, now_) && active() && !sh_.ended.load()) {
      if (auto r = rebuild(true)) {
        st_.last_rebuild_at = now_;
        sh_.underrun_reported = false;
        fx_.emit(NativeAudioEvent::device_changed("output rebuilt after sustained xrun: " + text));
        st_.xrun_count = 0;
        st_.playing_announced = false;
      } else {
        fx_.emit(NativeAudioEvent::error("持续 xrun 后输出重建失败: " + r.error() + " (" + text + ")"));
      }
    }
    // Stored last, because the gap test above needs the time of the previous xrun.
    st_.last_xrun_at = now_;
  }

  StepResult command(const EngineCommand& c) {
    switch (c.code) {
      case EngineCommand::Code::kPlay:
        if (sh_.ended.exchange(false)) restart_decoding();  // from the stored position
        sh_.underrun_reported = false;
        sh_.play_requested = true;
        // An unprimed ring with at least 1024 samples starts right away; with fewer, only
        // play_requested stays set and no playing event is sent yet.
        if (!sh_.primed.load()) {
          st_.xrun_count = 0;
          if (sh_.buffered_samples.load() < 1024) {
            st_.underrun_count = 0;
            return StepResult::kContinue;  // the tick starts once the ring is primed
          }
        }
        sh_.running = true;
        fx_.emit(NativeAudioEvent::playing());
        st_.xrun_count = 0;
        st_.announced = AnnouncedState::kPlaying;
        st_.underrun_count = 0;
        st_.playing_announced = true;
        return StepResult::kContinue;

      case EngineCommand::Code::kPause:
        sh_.play_requested = false;
        sh_.running = false;
        // The retry still reopens the output, but no longer resumes playback by itself; a later
        // play does that through play_requested.
        if (st_.busy_retry) st_.busy_retry->resume = false;
        // After the end there is nothing to pause, and kEnded must stay so that a seek can
        // recognise it.
        if (st_.announced == AnnouncedState::kEnded) return StepResult::kContinue;
        st_.announced = AnnouncedState::kPaused;
        if (st_.playing_announced) fx_.emit(NativeAudioEvent::paused());
        st_.playing_announced = false;
        return StepResult::kContinue;

      case EngineCommand::Code::kSeek: {
        // NaN would pass through max and min unchanged, so it is turned into 0 first. With a
        // duration of 60 s, a seek to 75 lands on 60 and one to -5 on 0; a duration of 0 sends
        // every seek to 0.
        const double t = std::isnan(c.seek_sec) ? 0.0 : std::max(c.seek_sec, 0.0);
        const double sec = std::min(std::max(duration_sec(sh_), 0.0), t);
        sh_.position_us = saturating_u64(sec * 1'000'000.0);
        sh_.ended = false;
        sh_.underrun_reported = false;
        restart_decoding();
        // Leaves the ended state, since a pause in that state returns early without announcing
        // anything.
        if (st_.announced == AnnouncedState::kEnded) {
          st_.announced = sh_.running.load() ? AnnouncedState::kPlaying : AnnouncedState::kPaused;
        }
        fx_.emit(NativeAudioEvent::seeked(sec));
        fx_.emit(NativeAudioEvent::time_update(sec));
        st_.xrun_count = 0;
        st_.underrun_count = 0;
        return StepResult::kContinue;
      }

      case EngineCommand::Code::kSetRate: {
        const std::uint32_t milli = rate_milli_for(c.rate);
        // Setting the rate already in use changes nothing, which spares the queued audio from
        // being dropped and decoded again.
        if (sh_.rate_milli.exchange(milli) != milli) {
          // The decoder runs up to a ring ahead of what was heard; going on
          // from there would skip that audio, so it re-seeks to the heard
          // position as well as resetting its stretcher.
          sh_.ended = false;
          ++sh_.tempo_seq;
          restart_decoding();
        }
        return StepResult::kContinue;
      }

      case EngineCommand::Code::kShutdown:
        sh_.play_requested = false;
        sh_.running = false;
        sh_.decoder_stop = true;
        ++sh_.seek_seq;
        return StepResult::kShutdown;
    }
    return StepResult::kContinue;
  }

  // The order matters: a due busy retry comes first because it can change the play flags, then
  // underruns, then the frozen clock or a start or stop, and last the time update.
  void tick() {
    bool running0 = sh_.running.load();
    bool requested0 = sh_.play_requested.load();
    const bool ended0 = sh_.ended.load();

    if (st_.busy_retry && now_ >= st_.busy_retry->deadline) {
      const bool resume = sh_.play_requested.load() || st_.busy_retry->resume;
      // Copied because the last failed retry resets busy_retry before its text goes into the
      // error.
      const std::string busy_text = st_.busy_retry->text;
      if (auto r = rebuild(resume)) {
        fx_.emit(NativeAudioEvent::device_changed("output rebuilt after device busy retry: " + busy_text));
        st_.busy_retry.reset();
        st_.last_rebuild_at = now_;
        if (resume) st_.playing_announced = false;
      } else if (st_.busy_retry->retries_left > 1) {
        --st_.busy_retry->retries_left;
        st_.busy_retry->deadline = now_ + 500ms;
        fx_.log_line("native_audio: device busy retry failed: " + r.error());
      } else {
        st_.busy_retry.reset();
        fx_.emit(NativeAudioEvent::error("输出设备忙且重试失败: " + r.error() + " (" + busy_text + ")"));
      }
      // Read again because the rebuild may have changed both flags; a failed one clears them.
      running0 = sh_.running.load();
      requested0 = sh_.play_requested.load();
    }

    // Taking the flag clears it, so the count is of consecutive ticks with an underrun and one
    // tick without resets it. At 33 ms a tick, 3 are about 0.1 s and 15 about 0.5 s.
    if (!sh_.underrun.exchange(false)) {
      st_.underrun_count = 0;
    } else {
      st_.underrun_count = sat_inc(st_.underrun_count);
      if (st_.underrun_count == 3 && !sh_.underrun_reported.exchange(true)) {
        fx_.log_line("native_audio: output underrun");
        fx_.emit(NativeAudioEvent::underrun(3));
      }
      if (st_.underrun_count >= 15 && !ended0 && (running0 || requested0) && rebuild_gate_open(st_, now_)) {
        if (auto r = rebuild(running0 || requested0)) {
          st_.last_rebuild_at = now_;
          sh_.underrun_reported = false;
          fx_.emit(NativeAudioEvent::device_changed("output rebuilt after sustained underrun"));
          st_.underrun_count = 0;
          st_.playing_announced = false;
        } else {
          fx_.emit(NativeAudioEvent::error("持续 underrun 后输出重建失败: " + r.error()));
        }
      }
    }

    const std::uint64_t p = sh_.position_us.load();
    const double sec = static_cast<double>(p) / 1'000'000.0;
    const std::uint64_t b = sh_.buffered_samples.load();

    // With more than 1024 samples waiting, a running output should move the clock. An unchanged
    // position for 30 ticks, about 1 s, counts as stalled; any movement makes frozen 0, which is
    // then stored as the new count.
    if (running0 && !ended0 && b > 1024) {
      st_.stall_count = sat_inc(st_.stall_count);
      const std::uint32_t frozen = p == st_.last_position_us ? st_.stall_count : 0;
      if (frozen >= 30 && rebuild_gate_open(st_, now_)) {
        if (auto r = rebuild(true)) {
          st_.last_rebuild_at = now_;
          // Loaded anew so that the next tick compares with the position as it stands after the
          // rebuild.
          st_.last_position_us = sh_.position_us.load();
          fx_.emit(NativeAudioEvent::device_changed("output rebuilt after stalled playback clock"));
          st_.stall_count = 0;
          st_.playing_announced = false;
        } else {
          fx_.emit(NativeAudioEvent::error("播放时钟停滞后输出重建失败: " + r.error()));
          st_.last_position_us = p;
          // The failed rebuild stopped the player, so the time update below, which goes by the
          // older running0, must be skipped.
          return;
        }
      } else if (frozen >= 30) {
        st_.last_position_us = p;  // the count keeps growing until the gate opens
      } else {
        st_.last_position_us = p;
        st_.stall_count = frozen;
      }
    } else {
      // Completes a play or a resumed rebuild that had to wait for the ring. The event is left out
      // when listeners already believe playback is on.
      if (!running0 && requested0 && sh_.primed.load()) {
        sh_.running = true;
        st_.announced = AnnouncedState::kPlaying;
        st_.stall_count = 0;
        if (!st_.playing_announced) fx_.emit(NativeAudioEvent::playing());
        st_.last_position_us = p;
        st_.playing_announced = true;
        return;
      }
      st_.stall_count = 0;
      if (!running0) {
        // Nothing was announced as playing, so there is no stop to report. A pause command clears
        // the flag itself and thus is not reported twice.
        if (!st_.playing_announced) {
          st_.last_position_us = p;
          return;
        }
        if (ended0) {
          const double d = duration_sec(sh_);
          // The last update is capped so that the shown time does not pass the end: 180.02 s of a
          // 180 s track is sent as 180. Without a known duration the raw position goes out.
          fx_.emit(NativeAudioEvent::time_update(d > 0 ? std::min(sec, d) : sec));
          fx_.emit(NativeAudioEvent::ended());
          st_.announced = AnnouncedState::kEnded;
        } else {
          fx_.emit(NativeAudioEvent::paused());
          st_.announced = AnnouncedState::kPaused;
        }
        st_.stall_count = 0;
        st_.last_position_us = p;
        st_.playing_announced = false;
        return;
      }
      st_.last_position_us = p;
    }

    if (running0 && st_.announced == AnnouncedState::kPlaying && now_ - st_.last_time_update_at >= 33ms) {
      st_.last_time_update_at = now_;
      fx_.emit(NativeAudioEvent::time_update(sec));
    }
  }

 private:
  EngineLoopState& st_;
  PlaybackShared& sh_;
  EngineClock::time_point now_;
  EngineEffects& fx_;
};

}  // namespace

std::uint32_t rate_milli_for(float rate) {
  // NaN becomes 1.0 before the clamp, which would let it through to the integer cast. So NaN gives
  // 1000, 0.1 gives 250, 1.25 gives 1250 and 5 gives 3000.
  const float r = std::isnan(rate) ? 1.0f : std::min(std::max(rate, 0.25f), 3.0f);
  return static_cast<std::uint32_t>(std::round(r * 1000.0f));
}

// Only a command can return kShutdown; output errors and ticks always let the loop go on.
StepResult engine_step(EngineLoopState& st, PlaybackShared& sh, const EngineInput& input, EngineClock::time_point now,
                       EngineEffects& fx) {
  Step step(st, sh, now, fx);
  if (const auto* c = std::get_if<EngineCommand>(&input)) return step.command(*c);
  if (const auto* e = std::get_if<OutputErrorMessage>(&input)) {
    step.output_error(*e);
  } else {
    step.tick();
  }
  return StepResult::kContinue;
}

}  // namespace velto::playback
