// The desktop's sound for video watchers. Run by hand through bench/screen_sound.sh, which starts
// an X desktop and a PulseAudio with the null sink "spk" when the caller has none, takes the lock
// of port 47475 and prints the load average.
//
// aacEncode: our AAC encoder fed 10 ms slices as the recording delivers them, for music-like
// sound and for white noise (the encoder's hardest input). Figures: p50/p95 ms for a slice that
// completed a packet, ms a packet over the whole run, kbit/s.
//
// captureToWire: the real program with one phone that watches as video with sound on. A file of
// 150 ms tone bursts after 350 ms of silence plays into the default output. A recorder of our
// own on the output's monitor, with the program's 10 ms fragments, notes when each burst's first
// loud sample was rendered (the arrival of its fragment less the samples after it). The phone
// decodes every audio frame it gets with FFmpeg and notes when the first frame that carries a
// burst arrived. Figures: onset → phone p50/p95 ms and the bursts heard.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <time.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <numbers>
#include <numeric>
#include <random>
#include <thread>

#include "percentile.h"
#include "platform/linux/file_secret_store.h"
#include "stream/aac_screen_audio_encoder.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "support/video_watcher.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48'000;
constexpr int kChannels = 2;
// A slice of the recording: 10 ms.
constexpr std::size_t kSliceFrames = 480;
// Louder than this is the tone; the bursts play at half scale.
constexpr float kLoud = 0.1f;

std::chrono::nanoseconds monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double milliseconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Ten seconds of interleaved stereo: two tones under quiet noise, or white noise at half scale.
std::vector<float> testSound(bool noise) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> uniform(-1, 1);
  std::vector<float> samples(static_cast<std::size_t>(10 * kRate * kChannels));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i / kChannels) / kRate;
    samples[i] = noise ? 0.5f * uniform(random)
                       : static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                                            0.2 * std::sin(2 * std::numbers::pi * 1'250 * t) +
                                            0.02 * uniform(random));
  }
  return samples;
}

void aacEncode(benchmark::State& state) {
  const auto sound = testSound(state.range(0) != 0);
  std::vector<AudioSampleBuffer> slices;
  for (std::size_t at = 0; at + kSliceFrames * kChannels <= sound.size();
       at += kSliceFrames * kChannels) {
    slices.push_back({.samples = std::vector<float>(
                          sound.begin() + static_cast<long>(at),
                          sound.begin() + static_cast<long>(at) + kSliceFrames * kChannels)});
  }
  std::vector<double> perPacket;
  std::size_t packets = 0;
  std::size_t bytes = 0;
  std::chrono::nanoseconds total{0};
  for (auto _ : state) {
    AacScreenAudioEncoder encoder;
    encoder.setOnPacket([&](const ScreenAudioEncoder::Packet& packet) {
      ++packets;
      bytes += packet.data.size();
    });
    for (const auto& slice : slices) {
      const std::size_t before = packets;
      const auto start = Clock::now();
      encoder.encode(slice);
      const auto took = Clock::now() - start;
      total += took;
      if (packets != before) perPacket.push_back(milliseconds(took));
    }
  }
  state.counters["packet_p50_ms"] = bench::percentile(perPacket, 0.5);
  state.counters["packet_p95_ms"] = bench::percentile(perPacket, 0.95);
  state.counters["ms_per_packet"] = milliseconds(total) / static_cast<double>(packets);
  state.counters["kbit_per_s"] =
      static_cast<double>(bytes) * 8 / 1000 / (static_cast<double>(packets) * 1'024 / kRate);
}
BENCHMARK(aacEncode)->Arg(0)->Arg(1)->ArgName("noise")->Iterations(5)->Unit(
    benchmark::kMillisecond);

// Notes when each tone burst begins at the default output's monitor, read as the program reads
// it: float32 stereo at 48 kHz in 10 ms fragments.
class OnsetRecorder {
 public:
  OnsetRecorder() {
    const pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32LE, .rate = kRate, .channels = kChannels};
    const auto fragment = static_cast<std::uint32_t>(kSliceFrames * kChannels * sizeof(float));
    const pa_buffer_attr attributes{.maxlength = static_cast<std::uint32_t>(-1),
                                    .tlength = static_cast<std::uint32_t>(-1),
                                    .prebuf = static_cast<std::uint32_t>(-1),
                                    .minreq = static_cast<std::uint32_t>(-1),
                                    .fragsize = fragment};
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Tovrane sound bench", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                            "onsets", &spec, nullptr, &attributes, &error);
    if (stream_ != nullptr) thread_ = std::thread([this] { record(); });
  }
  ~OnsetRecorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_ != nullptr) pa_simple_free(stream_);
  }
  OnsetRecorder(const OnsetRecorder&) = delete;
  OnsetRecorder& operator=(const OnsetRecorder&) = delete;

  bool recording() const { return stream_ != nullptr; }
  std::vector<std::chrono::nanoseconds> onsets() {
    std::lock_guard lock(mutex_);
    return onsets_;
  }

 private:
  void record() {
    std::vector<float> slice(kSliceFrames * kChannels);
    // Frames since the last loud one; a burst begins after 100 ms of quiet.
    std::size_t quiet = 0;
    while (!stop_) {
      int error = 0;
      if (pa_simple_read(stream_, slice.data(), slice.size() * sizeof(float), &error) < 0) return;
      const auto arrived = monotonicNow();
      for (std::size_t i = 0; i < kSliceFrames; ++i) {
        if (std::abs(slice[i * kChannels]) <= kLoud) {
          ++quiet;
          continue;
        }
        if (quiet >= kRate / 10) {
          std::lock_guard lock(mutex_);
          onsets_.push_back(
              arrived - std::chrono::nanoseconds(1'000'000'000LL *
                                                 static_cast<long long>(kSliceFrames - i) / kRate));
        }
        quiet = 0;
      }
    }
  }

  pa_simple* stream_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> onsets_;
};

// Decodes the phone's access units in order, as the phone would play them.
class PhoneDecoder {
 public:
  PhoneDecoder() {
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    context_ = avcodec_alloc_context3(aac);
    // AudioSpecificConfig: AAC-LC, 48 kHz, two channels.
    static constexpr std::uint8_t kConfig[] = {0x11, 0x90};
    context_->extradata =
        static_cast<std::uint8_t*>(av_mallocz(sizeof kConfig + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(std::begin(kConfig), std::end(kConfig), context_->extradata);
    context_->extradata_size = sizeof kConfig;
    opened_ = avcodec_open2(context_, aac, nullptr) == 0;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~PhoneDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  PhoneDecoder(const PhoneDecoder&) = delete;
  PhoneDecoder& operator=(const PhoneDecoder&) = delete;

  // The loudest sample the access unit gives; nothing when it does not decode.
  std::optional<float> peak(const std::vector<std::uint8_t>& accessUnit) {
    if (!opened_ || av_new_packet(packet_, static_cast<int>(accessUnit.size())) < 0) return {};
    std::copy(accessUnit.begin(), accessUnit.end(), packet_->data);
    const int sent = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (sent < 0) return {};
    float loudest = 0;
    while (avcodec_receive_frame(context_, frame_) == 0) {
      // The aac decoder gives planar float.
      for (int channel = 0; channel < frame_->ch_layout.nb_channels; ++channel) {
        const auto* samples = reinterpret_cast<const float*>(frame_->extended_data[channel]);
        for (int i = 0; i < frame_->nb_samples; ++i)
          loudest = std::max(loudest, std::abs(samples[i]));
      }
    }
    return loudest;
  }

 private:
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool opened_ = false;
};

// 350 ms of silence, then 150 ms of 440 Hz at half scale, `bursts` times, as pacat plays it.
void writeBursts(const std::filesystem::path& path, int bursts) {
  std::ofstream out(path, std::ios::binary);
  for (int burst = 0; burst < bursts; ++burst) {
    for (int i = 0; i < kRate / 2; ++i) {
      const float value =
          i < kRate * 350 / 1000
              ? 0.0f
              : static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / kRate));
      for (int channel = 0; channel < kChannels; ++channel) {
        out.write(reinterpret_cast<const char*>(&value), sizeof value);
      }
    }
  }
}

void readFor(test::VideoWatcher& watcher, std::chrono::nanoseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) watcher.poll(5ms);
}

// The real program with a paired device in `home`; nothing when it did not start.
std::unique_ptr<test::RunningApp> startProgram(const std::filesystem::path& home,
                                               test::SeededDevice& device) {
  FileSecretStore secrets(test::appSecretsFolder(home));
  device = test::seedPairedDevice(secrets);
  // Nothing leaves the machine: no P2P route, no STUN servers.
  test::writeAppSettings(home, {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}});
  auto app = std::make_unique<test::RunningApp>(
      home, std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  if (!app->waitUntilListening()) return nullptr;
  return app;
}

void captureToWire(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    return state.SkipWithError("needs DISPLAY and PULSE_SERVER: bench/screen_sound.sh");
  }
  constexpr int kBursts = 40;
  for (auto _ : state) {
    test::TempDir home;
    test::SeededDevice device;
    auto app = startProgram(home.path(), device);
    if (!app) return state.SkipWithError("the program did not start");
    auto phone = test::VideoWatcher::start(device, {"h264"});
    if (!phone || !phone->send({{"type", "screenAudio"}, {"enabled", true}})) {
      return state.SkipWithError("the phone could not listen");
    }
    OnsetRecorder recorder;
    if (!recorder.recording()) return state.SkipWithError("no recording of the monitor");
    // An idle null sink renders ahead in blocks of up to 2 s: wait until the sound flows.
    const auto end = Clock::now() + 30s;
    while (phone->audioFrames().size() < 5 && Clock::now() < end) phone->poll(5ms);
    if (phone->audioFrames().size() < 5) return state.SkipWithError("no sound arrives");
    readFor(*phone, 1s);
    const auto bursts = home / "bursts.raw";
    writeBursts(bursts, kBursts);
    {
      test::SpawnedProcess player({"/usr/bin/pacat", "--playback", "--device=spk",
                                   "--format=float32le", "--rate=48000", "--channels=2",
                                   bursts.string()});
      readFor(*phone, std::chrono::milliseconds(kBursts * 500) + 1500ms);
      player.wait();
    }
    const auto onsets = recorder.onsets();

    // When the first frame of each burst reached the phone.
    PhoneDecoder decoder;
    std::vector<std::chrono::nanoseconds> heard;
    int quietPackets = 0;
    for (const auto& frame : phone->audioFrames()) {
      const auto peak = decoder.peak(frame.accessUnit);
      if (!peak) return state.SkipWithError("an access unit did not decode");
      if (*peak <= kLoud) {
        ++quietPackets;
        continue;
      }
      if (quietPackets >= 5) heard.push_back(frame.arrival);
      quietPackets = 0;
    }
    std::vector<double> latencies;
    for (const auto onset : onsets) {
      const auto first = std::lower_bound(heard.begin(), heard.end(), onset);
      if (first != heard.end() && *first - onset < 300ms)
        latencies.push_back(milliseconds(*first - onset));
    }
    state.counters["bursts_played"] = kBursts;
    state.counters["onsets_at_monitor"] = static_cast<double>(onsets.size());
    state.counters["onsets_heard"] = static_cast<double>(latencies.size());
    state.counters["onset_to_phone_p50_ms"] = bench::percentile(latencies, 0.5);
    state.counters["onset_to_phone_p95_ms"] = bench::percentile(latencies, 0.95);
    state.SetIterationTime(kBursts * 0.5);
    app->stop();
  }
}
BENCHMARK(captureToWire)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A steady 440 Hz tone at half scale, `seconds` long, as pacat plays it.
void writeTone(const std::filesystem::path& path, int seconds) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < seconds * kRate; ++i) {
    const auto value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / kRate));
    for (int channel = 0; channel < kChannels; ++channel) {
      out.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }
}

// Sends "screenAudio" and reads until its reply; false when it did not come.
bool switchSound(test::VideoWatcher& phone, bool enabled) {
  if (!phone.send({{"type", "screenAudio"}, {"enabled", enabled}})) return false;
  const auto end = Clock::now() + 10s;
  for (std::size_t seen = 0; Clock::now() < end; phone.poll(5ms)) {
    const auto& messages = phone.messages();
    for (; seen < messages.size(); ++seen) {
      if (messages[seen].value("type", "") == "screenAudioState" &&
          messages[seen].value("enabled", !enabled) == enabled) {
        return true;
      }
    }
  }
  return false;
}

// soundStart: the real program with one phone that watches as video, while a tone plays into
// the default output. The phone switches sound on, waits for the first audio frame, switches
// it off, reads for half a second, and again, ten times. Figures: request → first audio frame
// p50/max ms. The argument is the latency the player asks of the output in ms (0: pacat's
// default, a buffer of about 2 s; a desktop's media players ask for tens of ms), since an idle
// or loosely driven output renders ahead in large blocks, and its monitor delivers with them.
void soundStart(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    return state.SkipWithError("needs DISPLAY and PULSE_SERVER: bench/screen_sound.sh");
  }
  constexpr int kRounds = 10;
  const auto playerLatency = state.range(0);
  for (auto _ : state) {
    test::TempDir home;
    test::SeededDevice device;
    auto app = startProgram(home.path(), device);
    if (!app) return state.SkipWithError("the program did not start");
    const auto tone = home / "tone.raw";
    writeTone(tone, 120);
    std::vector<std::string> player{"/usr/bin/pacat",     "--playback",   "--device=spk",
                                    "--format=float32le", "--rate=48000", "--channels=2"};
    if (playerLatency > 0) player.push_back("--latency-msec=" + std::to_string(playerLatency));
    player.push_back(tone.string());
    test::SpawnedProcess playing(player);
    auto phone = test::VideoWatcher::start(device, {"h264"});
    if (!phone) return state.SkipWithError("the phone could not watch");
    readFor(*phone, 1s);
    std::vector<double> starts;
    for (int round = 0; round < kRounds; ++round) {
      const std::size_t before = phone->audioFrames().size();
      const auto asked = monotonicNow();
      if (!switchSound(*phone, true)) return state.SkipWithError("no reply to sound on");
      const auto end = Clock::now() + 10s;
      while (phone->audioFrames().size() == before && Clock::now() < end) phone->poll(1ms);
      if (phone->audioFrames().size() == before) return state.SkipWithError("no sound arrives");
      starts.push_back(milliseconds(phone->audioFrames()[before].arrival - asked));
      if (!switchSound(*phone, false)) return state.SkipWithError("no reply to sound off");
      readFor(*phone, 500ms);
    }
    state.counters["rounds"] = kRounds;
    state.counters["request_to_first_frame_p50_ms"] = bench::percentile(starts, 0.5);
    state.counters["request_to_first_frame_max_ms"] =
        *std::max_element(starts.begin(), starts.end());
    state.SetIterationTime(std::accumulate(starts.begin(), starts.end(), 0.0) / 1000);
    app->stop();
  }
}
BENCHMARK(soundStart)
    ->Arg(0)
    ->Arg(25)
    ->ArgName("player_latency_ms")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrane
