// MPRIS against mpv with its MPRIS plug-in on a private session bus, checked with playerctl.
#include "platform/linux/mpris_media_players.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include "support/private_system_bus.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

// Ten seconds of silence as a WAV file, enough to still play while the test looks.
void writeSilence(const std::filesystem::path& path) {
  const std::uint32_t rate = 8000;
  const std::uint32_t bytes = rate * 2 * 10;
  std::ofstream file(path, std::ios::binary);
  const auto put32 = [&](std::uint32_t value) { file.write(reinterpret_cast<char*>(&value), 4); };
  const auto put16 = [&](std::uint16_t value) { file.write(reinterpret_cast<char*>(&value), 2); };
  file << "RIFF";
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

class MprisMediaPlayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.started());
    writeSilence(dir_ / "a.wav");
    writeSilence(dir_ / "b.wav");
  }
  pid_t startPlayer() {
    return session_.startService({"/usr/bin/mpv", "--no-config", "--script=/usr/lib/mpv-mpris/mpris.so",
                                  "--really-quiet", "--no-video", "--ao=null",
                                  (dir_ / "a.wav").string(), (dir_ / "b.wav").string()},
                                 "org.mpris.MediaPlayer2.mpv");
  }
  std::string playerctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"playerctl", "--player=mpv"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto output = runProgram(command, 5s).output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }
  // playerctl's answer once it equals `expected`, or its last one after a few seconds.
  std::string settled(const std::vector<std::string>& arguments, const std::string& expected) {
    std::string answer;
    for (int tries = 0; tries < 50; ++tries) {
      answer = playerctl(arguments);
      if (answer == expected) break;
      std::this_thread::sleep_for(100ms);
    }
    return answer;
  }

  TempDir dir_;
  PrivateSystemBus session_{"DBUS_SESSION_BUS_ADDRESS"};
  MprisMediaPlayers players_;
};

TEST_F(MprisMediaPlayersTest, FindsThePlayerWithItsProcessAndName) {
  EXPECT_TRUE(players_.players().empty());
  const pid_t mpv = startPlayer();
  ASSERT_GT(mpv, 0);
  const auto found = players_.players();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].busName, "org.mpris.MediaPlayer2.mpv");
  EXPECT_EQ(found[0].pid, mpv);
  ASSERT_TRUE(found[0].identity);
  EXPECT_NE(found[0].identity->find("mpv"), std::string::npos) << *found[0].identity;
}

TEST_F(MprisMediaPlayersTest, PlayPauseAndNextReachThePlayer) {
  ASSERT_GT(startPlayer(), 0);
  ASSERT_EQ(settled({"status"}, "Playing"), "Playing");
  const auto player = players_.players().at(0);

  EXPECT_TRUE(players_.send(player, PlayerCommand::playPause).done);
  EXPECT_EQ(settled({"status"}, "Paused"), "Paused");
  EXPECT_TRUE(players_.send(player, PlayerCommand::playPause).done);
  EXPECT_EQ(settled({"status"}, "Playing"), "Playing");

  const std::string second = "file://" + (dir_ / "b.wav").string();
  EXPECT_TRUE(players_.send(player, PlayerCommand::next).done);
  EXPECT_EQ(settled({"metadata", "xesam:url"}, second), second);
}

TEST_F(MprisMediaPlayersTest, APlayerThatIsGoneGivesTheBusError) {
  const MediaPlayer gone{"org.mpris.MediaPlayer2.gone", std::nullopt, std::nullopt};
  const auto result = players_.send(gone, PlayerCommand::next);
  EXPECT_FALSE(result.done);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace tovrane::test
