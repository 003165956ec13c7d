/*
 * Runs a PulseAudio daemon as a child process on a socket in a temporary folder, then polls it
 * with pactl until it answers and makes the null sink the default. The daemon's socket path and
 * the address given to pactl come from the same folder.
 */
#include "support/private_sound_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "support/run_program.h"

namespace tovrane::test {

using namespace std::chrono_literals;

PrivateSoundServer::PrivateSoundServer()
    : address_("unix:" + (folder_.path() / "native").string()) {
  // Points HOME and the runtime folder at the temporary folder, away from the user's own
  // PulseAudio files.
  const std::map<std::string, std::string> home{{"HOME", folder_.path().string()},
                                                {"XDG_RUNTIME_DIR", folder_.path().string()},
                                                {"PULSE_SERVER", address_}};
  // With -n no default script is loaded, so the modules are the two named by -L; the idle time of
  // -1 keeps the daemon running without clients.
  server_ = std::make_unique<SpawnedProcess>(
      std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                               "--use-pid-file=no", "--log-level=error", "-L",
                               "module-native-protocol-unix socket=" +
                                   (folder_.path() / "native").string() + " auth-anonymous=1",
                               "-L", "module-null-sink sink_name=spk rate=48000 channels=2"},
      home);
  const std::vector<std::string> pactl{"env", "PULSE_SERVER=" + address_, "pactl"};
  const auto run = [&](std::vector<std::string> arguments) {
    std::vector<std::string> command = pactl;
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, 5s).exitCode == 0;
  };
  // When pactl fails at once, 100 tries with 100 ms pauses give about 10 seconds.
  for (int tries = 0; tries < 100 && !started_; ++tries) {
    started_ = run({"info"});
    if (!started_) std::this_thread::sleep_for(100ms);
  }
  started_ = started_ && run({"set-default-sink", "spk"});
  if (!started_) ADD_FAILURE() << "PulseAudio did not start at " << address_;
}

}  // namespace tovrane::test
