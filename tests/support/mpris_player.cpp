/*
 * Drives a real player process for tests: writeSilentWav() makes its input, startMprisPlayer()
 * launches it, and playerctlSettled() polls it by the bus name stored at the start. StoppedProcess
 * works on the pid alone.
 */
#include "support/mpris_player.h"

#include <signal.h>

#include <cstdint>
#include <fstream>
#include <thread>

#include "support/private_system_bus.h"
#include "support/run_program.h"

namespace tovrane::test {

using namespace std::chrono_literals;

void writeSilentWav(const std::filesystem::path& path, int seconds) {
  const std::uint32_t rate = 8000;
  // Two bytes per mono sample: 10 seconds give 8000 * 2 * 10 = 160000 bytes.
  const std::uint32_t bytes = rate * 2 * static_cast<std::uint32_t>(seconds);
  std::ofstream file(path, std::ios::binary);
  // Writes the bytes in host order. WAV fields are little-endian, so this relies on a
  // little-endian host.
  const auto put32 = [&](std::uint32_t value) { file.write(reinterpret_cast<char*>(&value), 4); };
  const auto put16 = [&](std::uint16_t value) { file.write(reinterpret_cast<char*>(&value), 2); };
  file << "RIFF";
  // The header is 44 bytes, and this size leaves out the first 8 (the tag and the size itself),
  // hence 36.
  put32(36 + bytes);
  file << "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  file << "data";
  put32(bytes);
  file << std::string(bytes, '\0');
}

MprisPlayer startMprisPlayer(PrivateSystemBus& bus, const std::vector<std::filesystem::path>& files,
                             bool firstOnBus) {
  std::vector<std::string> command{
      "/usr/bin/mpv",   "--no-config", "--script=/usr/lib/mpv-mpris/mpris.so",
      "--really-quiet", "--no-video",  "--ao=null"};
  for (const auto& file : files) command.push_back(file.string());
  MprisPlayer player;
  // An instance name contains the pid, so it can only be built in this callback, which also stores
  // it in the returned player.
  player.pid = bus.startService(command, [&](pid_t pid) {
    player.busName = firstOnBus ? "org.mpris.MediaPlayer2.mpv"
                                : "org.mpris.MediaPlayer2.mpv.instance" + std::to_string(pid);
    return player.busName;
  });
  return player;
}

std::string playerctlSettled(const MprisPlayer& player, const std::vector<std::string>& arguments,
                             const std::string& expected) {
  constexpr std::string_view kPrefix = "org.mpris.MediaPlayer2.";
  std::vector<std::string> command{"playerctl",
                                   "--player=" + player.busName.substr(kPrefix.size())};
  // "org.mpris.MediaPlayer2.mpv.instance42" has become "mpv.instance42" here. A bus name shorter
  // than the prefix makes substr() throw.
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string answer;
  for (int tries = 0; tries < 50; ++tries) {
    answer = runProgram(command, 5s).output;
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (answer == expected) break;
    std::this_thread::sleep_for(100ms);
  }
  return answer;
}

StoppedProcess::StoppedProcess(pid_t pid) : pid_(pid) {
  // A failed start leaves pid -1, and kill() with -1 would signal every process it may reach.
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

StoppedProcess::~StoppedProcess() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace tovrane::test
