/*
 * Reads and sets the volume and mute of the default PulseAudio sink, presenting the asynchronous
 * client library as plain blocking calls. Opening the default output creates one shared client on
 * first use, asks it for the sink and wraps the answer in a device. The device answers reads from
 * that snapshot; a write goes through the client to the server and then refreshes the snapshot.
 * Each client call takes the loop's lock, makes sure of a connection, sends one request and sleeps
 * until its callback signals, the connection fails or the time runs out.
 */
#include "platform/linux/pulse_audio_outputs.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrane {

class PulseAudioOutputs::Client {
 public:
  struct Sink {
    std::string name;
    std::string description;
    pa_cvolume volume{};
    bool muted = false;
  };

  // If the loop cannot be created or started, loop_ stays null and every request fails in
  // connect() instead of here.
  Client() : loop_(pa_threaded_mainloop_new()) {
    if (loop_ != nullptr && pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }
  // Stopping comes first and without the lock, because it joins the loop's thread. After that no
  // callback can run, so the context is dropped unlocked, but still before the loop it was built
  // on is freed.
  ~Client() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_stop(loop_);
    dropContext();
    pa_threaded_mainloop_free(loop_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::optional<Sink> sink(const std::string& name) {
    Locked locked(loop_);
    if (!connect()) return std::nullopt;
    std::optional<Sink> found;
    Request<std::optional<Sink>> request{&found, loop_};
    // The callback runs once with the sink and last == 0, then again with last above zero to end
    // the list; an unknown name gives only a negative last. So the request finishes on a nonzero
    // last, and found stays empty on an error. The strings are copied because the library owns
    // info only during the callback.
    finish(pa_context_get_sink_info_by_name(
               context_, name.c_str(),
               [](pa_context*, const pa_sink_info* info, int last, void* data) {
                 auto* answer = static_cast<Request<std::optional<Sink>>*>(data);
                 if (last == 0 && info != nullptr) {
                   *answer->result =
                       Sink{info->name, info->description ? info->description : info->name,
                            info->volume, info->mute != 0};
                 }
                 if (last != 0) answer->finish();
               },
               &request),
           request);
    return found;
  }

  bool setVolume(const std::string& name, const pa_cvolume& volume) {
    Locked locked(loop_);
    if (!connect()) return false;
    // Stays false unless the server confirms, so a time-out or a lost connection counts as a
    // failed write.
    bool done = false;
    Request<bool> request{&done, loop_};
    finish(pa_context_set_sink_volume_by_name(context_, name.c_str(), &volume, succeeded, &request),
           request);
    return done;
  }

  bool setMute(const std::string& name, bool muted) {
    Locked locked(loop_);
    if (!connect()) return false;
    bool done = false;
    Request<bool> request{&done, loop_};
    finish(pa_context_set_sink_mute_by_name(context_, name.c_str(), muted ? 1 : 0, succeeded,
                                            &request),
           request);
    return done;
  }

 private:
  class Locked {
   public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) {
      if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
    }
    ~Locked() {
      if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // A request's result and whether the server answered; lives on the caller's stack until the
  // request finished or was cancelled.
  template <typename T>
  struct Request {
    T* result;
    pa_threaded_mainloop* loop;
    bool finished = false;
    void finish() {
      finished = true;
      pa_threaded_mainloop_signal(loop, 0);
    }
  };

  // Locked: waits for the request's answer; a request without one in time is cancelled, so its
  // callback can no longer reach the caller's stack.
  template <typename T>
  bool finish(pa_operation* operation, Request<T>& request) {
    // No operation means the request was not sent, so no callback will come and waiting would only
    // use up the time-out.
    if (operation == nullptr) return false;
    waitUntil([&] { return request.finished; });
    if (!request.finished) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return request.finished;
  }

  static void succeeded(pa_context*, int success, void* data) {
    auto* request = static_cast<Request<bool>*>(data);
    *request->result = success != 0;
    request->finish();
  }

  bool ready() const {
    return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  // Locked: waits until done() holds, the connection failed or kRequestTimeout passed.
  bool waitUntil(const std::function<bool()>& done) {
    // The timer points at this stack frame and must be freed before returning. A connection that
    // fails ends the wait early through the state callback, which signals the same loop.
    struct Deadline {
      pa_threaded_mainloop* loop;
      bool passed = false;
    } deadline{loop_};
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + std::chrono::microseconds(kRequestTimeout).count(),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto* reached = static_cast<Deadline*>(data);
          reached->passed = true;
          pa_threaded_mainloop_signal(reached->loop, 0);
        },
        &deadline);
    const auto failed = [&] {
      const auto state = pa_context_get_state(context_);
      return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
    };
    while (!done() && !failed() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done();
  }

  // Locked: a ready connection, made anew when there is none or the server went away.
  bool connect() {
    if (loop_ == nullptr) return false;
    if (ready()) return true;
    // A context that failed cannot be connected again, so the old one is released and a new one
    // made.
    dropContext();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tovrane");
    if (context_ == nullptr) return false;
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      dropContext();
      return false;
    }
    // The state callback set above wakes this wait at each step of the handshake.
    if (!waitUntil([this] { return ready(); })) {
      dropContext();
      return false;
    }
    return true;
  }

  void dropContext() {
    if (context_ == nullptr) return;
    // Cleared first, so that disconnecting does not signal the loop.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
};

namespace {

class PulseSink final : public AudioOutputDevice {
 public:
  using Sink = PulseAudioOutputs::Client::Sink;

  // The sink is moved only into read_, the last member declared and therefore the last
  // initialised; the identifier and name are copied from it before that. Element 0 is the sink as
  // a whole and 1 upwards are its channels, so a stereo sink has the elements 0, 1 and 2.
  PulseSink(std::shared_ptr<PulseAudioOutputs::Client> client, Sink sink)
      : client_(std::move(client)),
        identifier_(sink.name),
        name_(sink.description),
        read_(std::move(sink)) {
    const auto channels =
        std::min<std::uint32_t>(read_->volume.channels, PulseAudioOutputs::kMaxChannels);
    elements_.push_back(0);
    for (std::uint32_t channel = 1; channel <= channels; ++channel) elements_.push_back(channel);
  }

  const std::string& identifier() const override { return identifier_; }
  const std::string& name() const override { return name_; }
  const std::vector<std::uint32_t>& elements() const override { return elements_; }

  bool has(std::uint32_t element, AudioControl control) override {
    // Each element equals its index in elements_, so comparing with the size is enough to know
    // that it exists.
    if (element >= elements_.size()) return false;
    // The sink as a whole has the mute; each channel has a volume.
    return (element == 0) == (control == AudioControl::mute);
  }
  bool isSettable(std::uint32_t element, AudioControl control) override {
    return has(element, control);
  }
  std::optional<float> volume(std::uint32_t element) override {
    // The channel count is checked again because a write replaces read_, and the sink may by then
    // have fewer channels than when it was opened.
    if (!has(element, AudioControl::volume) || !read_ || element > read_->volume.channels) {
      return std::nullopt;
    }
    // Channels count from 1 but the values from 0. PA_VOLUME_NORM is 65536, so a value of 32768
    // reads as 0.5, and an amplified 98304 (1.5) is reported as 1.0.
    const double level = static_cast<double>(read_->volume.values[element - 1]) / PA_VOLUME_NORM;
    return static_cast<float>(std::min(level, 1.0));
  }
  std::optional<std::uint32_t> mute(std::uint32_t element) override {
    if (!has(element, AudioControl::mute) || !read_) return std::nullopt;
    return read_->muted ? 1 : 0;
  }
  bool setVolume(std::uint32_t element, float level) override {
    if (!has(element, AudioControl::volume) || !read_ || element > read_->volume.channels) {
      return false;
    }
    // The server takes the volumes of all channels at once, so the others are sent with the values
    // last read. A level of 0.25 becomes 16384, and 1.7 is clamped to 65536.
    pa_cvolume volume = read_->volume;
    const double clamped = std::clamp(static_cast<double>(level), 0.0, 1.0);
    volume.values[element - 1] = static_cast<pa_volume_t>(std::lround(clamped * PA_VOLUME_NORM));
    return readBackAfter(client_->setVolume(identifier_, volume));
  }
  bool setMute(std::uint32_t element, std::uint32_t muted) override {
    if (!has(element, AudioControl::mute)) return false;
    return readBackAfter(client_->setMute(identifier_, muted != 0));
  }

 private:
  // The server's own values after a write, whatever it made of it (or nothing to read once it
  // is gone).
  bool readBackAfter(bool written) {
    // The write has already finished here, as it was evaluated as the argument. The result tells
    // whether the server accepted it, not whether the values read back match those asked for.
    read_ = client_->sink(identifier_);
    return written;
  }

  // Shared, so an open device keeps the connection alive even after the object that opened it is
  // gone.
  std::shared_ptr<PulseAudioOutputs::Client> client_;
  // The sink's own name, not the default alias, so writes keep going to this sink when the default
  // changes.
  std::string identifier_;
  std::string name_;
  std::vector<std::uint32_t> elements_;
  // Every read is answered from here: one request to the server per open and per write, not
  // one per element read.
  std::optional<Sink> read_;
};

}  // namespace

PulseAudioOutputs::PulseAudioOutputs() = default;
PulseAudioOutputs::~PulseAudioOutputs() = default;

std::unique_ptr<AudioOutputDevice> PulseAudioOutputs::openDefault() {
  // The client library's thread starts with the first use: a host that no phone asks about
  // volume never talks to the sound server.
  if (!client_) client_ = std::make_shared<Client>();
  // The server resolves its default sink itself: one request instead of two.
  auto sink = client_->sink("@DEFAULT_SINK@");
  // Covers a missing server, a time-out and a server without a default sink alike.
  if (!sink) return nullptr;
  return std::make_unique<PulseSink>(client_, std::move(*sink));
}

}  // namespace tovrane
