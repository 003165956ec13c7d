// A second phone's "cursor" round trips through the real program while services hang: with
// nothing stuck, with a stopped media player (SIGSTOP) ahead of a healthy one while a first phone
// presses play/pause, and with the sound server stopped while the first phone steps the volume
// and the 2 s push runs. Reports the round trips' percentiles and how long the first phone waited
// for its answers. Run through bench/stuck_services.sh, which provides the X desktop and holds the
// lock of port 47475.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "percentile.h"
#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/mpris_player.h"
#include "support/pointer_mover.h"
#include "support/private_sound_server.h"
#include "support/private_system_bus.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

namespace tovrane::bench {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kWidget = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D";
constexpr auto kPhase = 8s;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The real program on a session bus and a sound server of its own, with a stopped player ahead
// of a healthy one on the bus, and two phones.
struct StuckServicesHost {
  StuckServicesHost() {
    test::writeSilentWav(media.path() / "a.wav", 120);
    stuck = test::startMprisPlayer(session, {media.path() / "a.wav"});
    healthy = test::startMprisPlayer(session, {media.path() / "a.wav"}, false);
    FileSecretStore secrets(test::appSecretsFolder(home.path()));
    const auto commander =
        test::seedPairedDevice(secrets, "7C1E0A93-5D2B-4F68-A1C4-000000000001", "Parancsoló");
    const auto mover =
        test::seedPairedDevice(secrets, "7C1E0A93-5D2B-4F68-A1C4-000000000002", "Mozgató");
    test::writeAppSettings(home.path(), {{"p2pEnabled", false}, {"stunServers", json::array()}});
    app = std::make_unique<test::RunningApp>(
        home.path(),
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", session.address()},
                                           {"PULSE_SERVER", sound.address()}});
    if (!session.started() || !sound.started() || stuck.pid <= 0 || healthy.pid <= 0 ||
        !app->waitUntilListening()) {
      return;
    }
    phone = test::greetedPhone(test::kAppPort, commander);
    auto moving = test::greetedPhone(test::kAppPort, mover);
    if (phone && moving) pointer = std::make_unique<test::PointerMover>(std::move(moving));
  }
  ~StuckServicesHost() {
    if (pointer) pointer->stop();
    if (app) app->stop();
  }

  bool ready() const { return pointer != nullptr; }

  // Sends the command and waits for its answer (the message echoing the widget id); the wait,
  // or nothing without an answer.
  std::optional<Clock::duration> ask(json command) {
    command["widgetRequestID"] = kWidget;
    const auto sent = Clock::now();
    if (!phone->sendCommand(command)) return std::nullopt;
    for (;;) {
      const auto reply = phone->readMessage(10s);
      if (!reply) return std::nullopt;
      if (reply->json && reply->json->value("widgetRequestID", "") == kWidget) {
        return Clock::now() - sent;
      }
    }
  }

  test::TempDir home;
  test::TempDir media;
  test::PrivateSystemBus session{"DBUS_SESSION_BUS_ADDRESS"};
  test::PrivateSoundServer sound;
  test::MprisPlayer stuck;
  test::MprisPlayer healthy;
  std::unique_ptr<test::RunningApp> app;
  std::unique_ptr<test::TestPhone> phone;
  std::unique_ptr<test::PointerMover> pointer;
};

enum class Hung { nothing, player, soundServer };

// One phase of kPhase: the first phone sends `command` every `period` (none when null) while the
// service is stopped; the second phone's round trips and the first one's waits become the
// counters.
void runPhase(benchmark::State& state, Hung hung, const json& command,
              std::chrono::milliseconds period) {
  StuckServicesHost host;
  if (!host.ready()) {
    state.SkipWithError("the program, its services or the phones did not start");
    return;
  }
  std::vector<double> roundTrips;
  std::vector<double> answers;
  std::size_t unanswered = 0;
  for (auto _ : state) {
    const pid_t target = hung == Hung::player        ? host.stuck.pid
                         : hung == Hung::soundServer ? host.sound.pid()
                                                     : -1;
    host.pointer->takeRoundTrips();
    {
      const test::StoppedProcess hung(target);
      const auto end = Clock::now() + kPhase;
      while (Clock::now() < end) {
        if (!command.is_null()) {
          const auto waited = host.ask(command);
          if (waited) {
            answers.push_back(milliseconds(*waited));
          } else {
            ++unanswered;
          }
        }
        std::this_thread::sleep_for(period);
      }
    }
    for (const auto roundTrip : host.pointer->takeRoundTrips()) {
      roundTrips.push_back(milliseconds(roundTrip));
    }
  }
  state.counters["cursor_p50_ms"] = percentile(roundTrips, 0.50);
  state.counters["cursor_p99_ms"] = percentile(roundTrips, 0.99);
  state.counters["cursor_max_ms"] = percentile(roundTrips, 1.0);
  state.counters["cursor_round_trips"] = static_cast<double>(roundTrips.size());
  if (!command.is_null()) {
    state.counters["answer_p50_ms"] = percentile(answers, 0.50);
    state.counters["answer_max_ms"] = percentile(answers, 1.0);
    state.counters["unanswered"] = static_cast<double>(unanswered);
  }
}

void NothingStuck(benchmark::State& state) { runPhase(state, Hung::nothing, nullptr, 100ms); }
BENCHMARK(NothingStuck)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void StoppedPlayerWhileMediaPlayPause(benchmark::State& state) {
  runPhase(state, Hung::player, {{"type", "media"}, {"action", "mediaPlayPause"}}, 250ms);
}
BENCHMARK(StoppedPlayerWhileMediaPlayPause)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void StoppedSoundServerWhileVolumeSteps(benchmark::State& state) {
  runPhase(state, Hung::soundServer, {{"type", "volumeStep"}, {"delta", 1}}, 250ms);
}
BENCHMARK(StoppedSoundServerWhileVolumeSteps)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace tovrane::bench
