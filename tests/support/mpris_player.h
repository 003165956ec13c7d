#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tovrane::test {

class PrivateSystemBus;

// Silence as a 8 kHz mono WAV file, long enough to still play while a test looks.
void writeSilentWav(const std::filesystem::path& path, int seconds = 10);

// An mpv with its MPRIS plug-in, playing files without sound or video.
struct MprisPlayer {
  pid_t pid = -1;
  std::string busName;
};

// Starts one on `bus` and waits for its name: the first mpv on a bus takes
// "org.mpris.MediaPlayer2.mpv", the next ones "org.mpris.MediaPlayer2.mpv.instance<pid>". A pid
// of -1 (with a test failure) when it does not appear.
MprisPlayer startMprisPlayer(PrivateSystemBus& bus, const std::vector<std::filesystem::path>& files,
                             bool firstOnBus = true);

// What playerctl reads from the player (e.g. {"status"} gives "Playing"), once it equals
// `expected`, or its last answer after a few seconds.
std::string playerctlSettled(const MprisPlayer& player, const std::vector<std::string>& arguments,
                             const std::string& expected);

// Stops a process (SIGSTOP) for the object's life, as a hung service: it keeps its sockets but
// answers nothing. SIGCONT at the end, so it can then be ended normally.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t pid);
  ~StoppedProcess();
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;

 private:
  pid_t pid_;
};

}  // namespace tovrane::test
