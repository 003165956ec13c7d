// The everyday controls' costs on this machine: the volume through the sound server (a set, a
// read, and the 2 s push to 16 phones), the app list from the installed desktop entries, a media
// command until the player's PlaybackStatus changed, and the wake relay's duration. The sound
// and player benchmarks use the server on $PULSE_SERVER and an MPRIS player on the session bus;
// without them they report an error and measure nothing.
#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "base/serial_queue.h"
#include "control/system_audio_output.h"
#include "control/wake_on_lan_relay.h"
#include "host/app_catalog.h"
#include "host/commands/volume_commands.h"
#include "host/notices/remote_notice.h"
#include "platform/linux/gio_app_workspace.h"
#include "platform/linux/mpris_media_players.h"
#include "platform/linux/pulse_audio_outputs.h"
#include "platform/linux/system_bus.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

bool hasSoundServer(benchmark::State& state, PulseAudioOutputs& outputs) {
  if (outputs.openDefault()) return true;
  state.SkipWithError("no sound server with a default sink ($PULSE_SERVER)");
  return false;
}

void BM_VolumeSet(benchmark::State& state) {
  PulseAudioOutputs outputs;
  if (!hasSoundServer(state, outputs)) return;
  SystemAudioOutput audio(outputs, nullptr);
  int level = 30;
  for (auto _ : state) {
    level = level == 30 ? 60 : 30;
    benchmark::DoNotOptimize(audio.setVolume(level, 0));
  }
}
BENCHMARK(BM_VolumeSet)->Unit(benchmark::kMillisecond);

void BM_VolumeRead(benchmark::State& state) {
  PulseAudioOutputs outputs;
  if (!hasSoundServer(state, outputs)) return;
  SystemAudioOutput audio(outputs, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(audio.currentState());
}
BENCHMARK(BM_VolumeRead)->Unit(benchmark::kMillisecond);

// One push: the state read once, then the line made for each of 16 phones as the send path does.
void BM_VolumePushTo16Phones(benchmark::State& state) {
  PulseAudioOutputs outputs;
  if (!hasSoundServer(state, outputs)) return;
  SystemAudioOutput audio(outputs, nullptr);
  for (auto _ : state) {
    const nlohmann::json message = VolumeCommands::stateMessage(audio);
    for (int phone = 0; phone < 16; ++phone) {
      std::string line = RemoteNotice::withNotice(message).dump();
      line.push_back('\n');
      benchmark::DoNotOptimize(line);
    }
  }
}
BENCHMARK(BM_VolumePushTo16Phones)->Unit(benchmark::kMillisecond);

// "appList" on this machine's own desktop entries.
void BM_AppList(benchmark::State& state) {
  GioAppWorkspace workspace;
  std::size_t apps = 0;
  for (auto _ : state) {
    const auto message = AppCatalog::appListMessage(workspace.installedApps());
    apps = message["apps"].size();
    benchmark::DoNotOptimize(message);
  }
  state.counters["apps"] = static_cast<double>(apps);
}
BENCHMARK(BM_AppList)->Unit(benchmark::kMillisecond);

std::string playbackStatus(const MediaPlayer& player) {
  SystemBus bus(SystemBus::Bus::session);
  const SdBusMessagePtr reply = bus.call(
      {player.busName.c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get"},
      [](sd_bus_message* request) {
        return sd_bus_message_append(request, "ss", "org.mpris.MediaPlayer2.Player",
                                     "PlaybackStatus");
      });
  const char* status = nullptr;
  if (!reply || sd_bus_message_read(reply.get(), "v", "s", &status) < 0) return "";
  return status;
}

// A play/pause until the player reports the other status.
void BM_MediaPlayPauseUntilStatusChanged(benchmark::State& state) {
  SerialQueue results("bench.results");
  MprisMediaPlayers players(results);
  const auto playPause = [&] {
    std::promise<MediaControlResult> answered;
    players.control(
        PlayerCommand::playPause, [](std::vector<MediaPlayer> running) { return running; },
        [&](MediaControlResult result) { answered.set_value(std::move(result)); });
    return answered.get_future().get();
  };
  const auto first = playPause();
  if (!first.player) {
    state.SkipWithError("no MPRIS player on the session bus");
    return;
  }
  for (auto _ : state) {
    const std::string before = playbackStatus(*first.player);
    playPause();
    while (playbackStatus(*first.player) == before) {
    }
  }
}
BENCHMARK(BM_MediaPlayPauseUntilStatusChanged)->Unit(benchmark::kMillisecond);

// The relay's three rounds and its knock, to loopback only: about 0.5 s of pauses, and a knock
// that a closed port refuses at once.
void BM_WakeRelayDuration(benchmark::State& state) {
  const std::vector<WakeOnLAN::Target> targets{{"127.0.0.1", 9}, {"127.0.0.1", 7}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(WakeOnLAN::sendMagicPackets(
        {"aa:bb:cc:dd:ee:0f"}, targets, WakeOnLAN::kRounds, WakeOnLAN::kRoundPause));
    WakeOnLAN::knock("127.0.0.1", 1, WakeOnLAN::kKnockTimeout);
  }
}
BENCHMARK(BM_WakeRelayDuration)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tovrane
