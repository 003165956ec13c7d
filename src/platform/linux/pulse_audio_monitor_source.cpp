/*
 * Captures the sound the desktop is playing and hands it to a callback as float samples, turning
 * PulseAudio's asynchronous client into a start that blocks and a stop that ends deliveries. A
 * start first connects to the server and then opens the record stream; each step sleeps until a
 * state callback signals the loop or a timer fires. From then on the loop's thread drains
 * fragments into one reused buffer and passes them to the handler. The mutex guards which
 * recording is current, while the loop's own lock guards the connection and the stream.
 */
#include "platform/linux/pulse_audio_monitor_source.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <string>

namespace tovrane {

// One recording: its own threaded main loop, connection and record stream. The loop's thread
// calls the handler with the loop locked, so stopping under the lock ends the deliveries.
class PulseAudioMonitorSource::Recording {
 public:
  explicit Recording(SamplesHandler onSamples) : onSamples_(std::move(onSamples)) {}
  // Also cleans up after a start that failed half-way, so each handle may be null. Callbacks are
  // cleared first, so disconnecting calls nothing back into this object. The lock must be released
  // before the loop is stopped: stopping joins the loop's thread, which needs the lock to finish.
  // For the same reason this must not run on that thread, for instance from inside the handler.
  ~Recording() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  bool start(std::string& error) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
      // Nulled after freeing, so the destructor does not lock or stop a loop that never ran.
      if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
      error = "the sound client could not start";
      return false;
    }
    pa_threaded_mainloop_lock(loop_);
    // On failure the stream and context made so far stay in their fields for the destructor to
    // release.
    const bool started = connect(error) && record(error);
    pa_threaded_mainloop_unlock(loop_);
    return started;
  }

 private:
  static void signal(void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  // Locked: waits until ready() or failed() holds or the start time-out passed.
  template <typename Ready, typename Failed>
  bool waitFor(Ready ready, Failed failed) {
    // Lives in this stack frame, so the timer that points at it is freed before returning. Waiting
    // releases the loop's lock, which lets the callbacks run, and the conditions are tested again
    // after each wake-up because a signal does not say what changed.
    struct Deadline {
      pa_threaded_mainloop* loop;
      bool passed = false;
    } deadline{loop_};
    pa_time_event* timer = pa_context_rttime_new(
        context_,
        pa_rtclock_now() +
            std::chrono::microseconds(PulseAudioMonitorSource::kStartTimeout).count(),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto* reached = static_cast<Deadline*>(data);
          reached->passed = true;
          pa_threaded_mainloop_signal(reached->loop, 0);
        },
        &deadline);
    while (!ready() && !failed() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return ready();
  }

  bool connect(std::string& error) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tovrane screen sound");
    if (context_ == nullptr) {
      error = "the sound client could not start";
      return false;
    }
    pa_context_set_state_callback(
        context_, [](pa_context*, void* loop) { signal(loop); }, loop_);
    // No autospawn: a desktop without a sound server stays without one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !waitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
                 [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); })) {
      error = std::string("no sound server: ") + pa_strerror(pa_context_errno(context_));
      return false;
    }
    return true;
  }

  bool record(std::string& error) {
    const pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32LE,
                              .rate = PulseAudioMonitorSource::kSampleRate,
                              .channels = PulseAudioMonitorSource::kChannels};
    stream_ = pa_stream_new(context_, "Screen sound", &spec, nullptr);
    if (stream_ == nullptr) {
      error = std::string("the recording was refused: ") + pa_strerror(pa_context_errno(context_));
      return false;
    }
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* loop) { signal(loop); }, loop_);
    pa_stream_set_read_callback(
        stream_,
        [](pa_stream* stream, std::size_t, void* self) {
          static_cast<Recording*>(self)->read(stream);
        },
        this);
    // 10 ms of two 4-byte channels at 48,000 frames a second is 480 * 8 = 3840 bytes.
    const auto fragmentBytes = static_cast<std::uint32_t>(pa_usec_to_bytes(
        std::chrono::microseconds(PulseAudioMonitorSource::kFragment).count(), &spec));
    // The value -1 leaves a field to the server. Only maxlength and fragsize matter to a
    // recording; the other three concern playback.
    const pa_buffer_attr attributes{.maxlength = static_cast<std::uint32_t>(-1),
                                    .tlength = static_cast<std::uint32_t>(-1),
                                    .prebuf = static_cast<std::uint32_t>(-1),
                                    .minreq = static_cast<std::uint32_t>(-1),
                                    .fragsize = fragmentBytes};
    if (pa_stream_connect_record(stream_, "@DEFAULT_MONITOR@", &attributes,
                                 PA_STREAM_ADJUST_LATENCY) < 0 ||
        !waitFor([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                 [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); })) {
      error = std::string("the recording was refused: ") + pa_strerror(pa_context_errno(context_));
      return false;
    }
    return true;
  }

  // Loop thread, locked.
  void read(pa_stream* stream) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      // An empty buffer needs no drop. A hole has a length but no data and must still be dropped
      // below, or the next peek would return it again.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (data missing) is skipped: the encoder's clock counts only what it gets.
      if (data != nullptr) {
        samples_.sampleRate = PulseAudioMonitorSource::kSampleRate;
        samples_.channelCount = PulseAudioMonitorSource::kChannels;
        samples_.samples.resize(bytes / sizeof(float));
        std::memcpy(samples_.samples.data(), data, samples_.samples.size() * sizeof(float));
        // The time of reading the fragment here, not the time the sound was played.
        samples_.presentationTime = std::chrono::steady_clock::now().time_since_epoch();
        if (!samples_.samples.empty()) onSamples_(samples_);
      }
      pa_stream_drop(stream);
    }
  }

  SamplesHandler onSamples_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Reused for every fragment.
  AudioSamples samples_;
};

PulseAudioMonitorSource::PulseAudioMonitorSource() = default;

PulseAudioMonitorSource::~PulseAudioMonitorSource() { stop(); }

// Ends a running recording before the new one begins, so a failed start leaves none. The handler
// may already be called before this returns, since the loop's thread runs as soon as its lock is
// free.
bool PulseAudioMonitorSource::start(SamplesHandler onSamples, std::string& error) {
  std::lock_guard lock(lock_);
  recording_.reset();
  auto recording = std::make_unique<Recording>(std::move(onSamples));
  if (!recording->start(error)) return false;
  recording_ = std::move(recording);
  return true;
}

void PulseAudioMonitorSource::stop() {
  // Declared outside the block, so the recording is destroyed after the mutex is released and the
  // wait for the loop's thread does not hold it.
  std::unique_ptr<Recording> ended;
  {
    std::lock_guard lock(lock_);
    ended = std::move(recording_);
  }
}

}  // namespace tovrane
