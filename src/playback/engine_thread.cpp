/*
 * Runs the engine thread: it opens the output, answers the waiting starter, launches the decode
 * thread and then loops over engine_step. ThreadEffects carries out what a step asks for, working
 * on the same output object that the thread function owns. Errors from the output arrive through
 * one channel and commands through another, while a rebuilt output reaches the decoder through a
 * hand-off channel. On the way out the decoder is told to stop and joined before the output is
 * released.
 */
#include "playback/engine_thread.h"

#include "core/executors.h"
#include "playback/decode.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

namespace velto::playback {

namespace {

void send_event(const EventSink& sink, const NativeAudioEvent& e) {
  if (!sink) return;
  try {
    sink(e);
  } catch (...) {
    // A page that cannot take the event does not stop the player.
  }
}

// Apart from shared_, it holds references to objects of engine_thread_main, so it must not outlive
// that call.
class ThreadEffects final : public EngineEffects {
 public:
  ThreadEffects(const EventSink& sink, platform::AudioHost& host, std::shared_ptr<PlaybackShared> shared,
                const core::Sender<OutputErrorMessage>& errors, const core::Sender<DecoderHandOff>& hand_off,
                std::optional<AudioOutput>& output)
      : sink_(sink), host_(host), shared_(std::move(shared)), errors_(errors), hand_off_(hand_off), output_(output) {}

  void emit(const NativeAudioEvent& e) override { send_event(sink_, e); }
  void log_line(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
  std::expected<void, std::string> rebuild(bool resume) override {
    // The old output is closed before the new one opens, so the two never hold the device
    // together. After a failure output_ stays empty, which drop_queued_audio has to allow for.
    output_.reset();
    auto out = rebuild_output_and_hand_off(host_, shared_, errors_, hand_off_, resume);
    if (!out) return std::unexpected(out.error());
    output_ = std::move(*out);
    return {};
  }
  void drop_queued_audio() override {
    if (output_) output_->ring->drop_published(shared_->output_channels.load());
  }

 private:
  const EventSink& sink_;
  platform::AudioHost& host_;
  std::shared_ptr<PlaybackShared> shared_;
  const core::Sender<OutputErrorMessage>& errors_;
  const core::Sender<DecoderHandOff>& hand_off_;
  std::optional<AudioOutput>& output_;
};

}  // namespace

void engine_thread_main(EngineThreadInputs in) {
  core::set_current_thread_name("native-audio-engine");
  auto [errors_tx, errors_rx] = core::make_channel<OutputErrorMessage>();
  auto shared = std::make_shared<PlaybackShared>();
  // NaN and negative durations become 0.
  const double d = std::isnan(in.duration_sec) ? 0.0 : std::max(in.duration_sec, 0.0);
  shared->duration_us = saturating_u64(d * 1'000'000.0);

  auto opened = open_audio_output(*in.host, shared, errors_tx, in.driver_log);
  if (!opened) {
    send_event(in.sink, NativeAudioEvent::error(opened.error()));
    in.reply.set_value(std::unexpected(opened.error()));
    return;
  }
  // Answered as soon as the output is open, so the starter does not wait for the decoder. Later
  // failures can reach listeners only as events.
  in.reply.set_value(shared);
  send_event(in.sink, NativeAudioEvent::ready(static_cast<double>(shared->duration_us.load()) / 1'000'000.0));

  auto [hand_off_tx, hand_off_rx] = core::make_channel<DecoderHandOff>();
  std::thread decoder;
  try {
    decoder = std::thread(
        [](DecodeInputs inputs) {
          // An exception leaving a thread function would end the whole process.
          try {
            decode_thread_main(std::move(inputs));
          } catch (const std::exception& e) {
            std::fprintf(stderr, "native_audio: decode thread failed: %s\n", e.what());
          } catch (...) {
            std::fprintf(stderr, "native_audio: decode thread failed\n");
          }
        },
        DecodeInputs{in.path, shared, std::move(opened->producer), std::move(hand_off_rx), shared->output_rate.load(),
                     shared->output_channels.load(), in.sink, in.stretch_create});
  } catch (const std::system_error& e) {
    send_event(in.sink, NativeAudioEvent::error(std::string("解码线程创建失败: ") + e.what()));
    return;
  }

  // Optional, so that a rebuild can leave it empty. The producer has already been moved to the
  // decoder.
  std::optional<AudioOutput> output = std::move(*opened);
  ThreadEffects fx(in.sink, *in.host, shared, errors_tx, hand_off_tx, output);
  EngineLoopState st;
  st.last_time_update_at = EngineClock::now();
  // Waiting output errors are drained before each wait, so they are handled ahead of the next
  // command.
  for (;;) {
    while (auto m = errors_rx.try_recv()) engine_step(st, *shared, *m, EngineClock::now(), fx);
    std::optional<EngineCommand> cmd;
    // The timeout doubles as the tick clock: a pass that receives a command runs no tick, and 33
    // ms without one does.
    const auto status = in.commands.recv_for(std::chrono::milliseconds(33), cmd);
    if (status == core::RecvStatus::kClosed) break;
    if (status == core::RecvStatus::kValue) {
      if (engine_step(st, *shared, *cmd, EngineClock::now(), fx) == StepResult::kShutdown) break;
    } else {
      engine_step(st, *shared, EngineTick{}, EngineClock::now(), fx);
    }
  }

  // Needed when the loop ends because the senders are gone: no shutdown command has set the flag
  // then, and the join would wait for a decoder that was never told to stop.
  shared->decoder_stop = true;
  if (decoder.joinable()) decoder.join();
  output.reset();  // stops the render callback
}

}  // namespace velto::playback
