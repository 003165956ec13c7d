// MPRIS against mpv with its MPRIS plug-in on a private session bus, checked with playerctl:
// the players found, commands reaching them, and a stopped player (SIGSTOP) skipped for the next.
#include "platform/linux/mpris_media_players.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>

#include "base/serial_queue.h"
#include "support/mpris_player.h"
#include "support/private_system_bus.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

class MprisMediaPlayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.started());
    writeSilentWav(dir_ / "a.wav");
    writeSilentWav(dir_ / "b.wav");
  }
  MprisPlayer startPlayer(bool firstOnBus = true) {
    return startMprisPlayer(session_, {dir_ / "a.wav", dir_ / "b.wav"}, firstOnBus);
  }

  // Runs one command; the players as the order saw them, and the result, which must arrive on
  // the main queue. A hang check, not a measure: a stuck player must not hold the answer.
  struct Outcome {
    std::vector<MediaPlayer> offered;
    std::optional<MediaControlResult> result;
  };
  Outcome control(PlayerCommand command, std::vector<std::string> preferred = {}) {
    Outcome outcome;
    std::promise<MediaControlResult> answered;
    players_.control(
        command,
        [&](std::vector<MediaPlayer> players) {
          outcome.offered = players;
          // The preferred names first, as the active window's player would be.
          std::stable_partition(players.begin(), players.end(), [&](const MediaPlayer& player) {
            return std::find(preferred.begin(), preferred.end(), player.busName) != preferred.end();
          });
          return players;
        },
        [&](MediaControlResult result) {
          EXPECT_TRUE(mainQueue_.isCurrent());
          answered.set_value(std::move(result));
        });
    auto future = answered.get_future();
    if (future.wait_for(10s) == std::future_status::ready) outcome.result = future.get();
    return outcome;
  }

  TempDir dir_;
  PrivateSystemBus session_{"DBUS_SESSION_BUS_ADDRESS"};
  SerialQueue mainQueue_{"test.main"};
  MprisMediaPlayers players_{mainQueue_};
};

TEST_F(MprisMediaPlayersTest, NoPlayerRunningTakesNoCommand) {
  const auto outcome = control(PlayerCommand::playPause);
  ASSERT_TRUE(outcome.result);
  EXPECT_FALSE(outcome.result->player);
  EXPECT_TRUE(outcome.offered.empty());
}

TEST_F(MprisMediaPlayersTest, CommandsReachThePlayerNamedWithItsProcessAndIdentity) {
  const auto mpv = startPlayer();
  ASSERT_GT(mpv.pid, 0);
  ASSERT_EQ(playerctlSettled(mpv, {"status"}, "Playing"), "Playing");

  auto outcome = control(PlayerCommand::playPause);
  ASSERT_TRUE(outcome.result && outcome.result->player);
  EXPECT_TRUE(outcome.result->answer.done);
  const MediaPlayer& player = *outcome.result->player;
  EXPECT_EQ(player.busName, mpv.busName);
  EXPECT_EQ(player.pid, mpv.pid);
  ASSERT_TRUE(player.identity);
  EXPECT_NE(player.identity->find("mpv"), std::string::npos) << *player.identity;
  ASSERT_EQ(outcome.offered.size(), 1u);
  EXPECT_EQ(outcome.offered[0].pid, mpv.pid);
  EXPECT_EQ(playerctlSettled(mpv, {"status"}, "Paused"), "Paused");

  EXPECT_TRUE(control(PlayerCommand::playPause).result->answer.done);
  EXPECT_EQ(playerctlSettled(mpv, {"status"}, "Playing"), "Playing");
  const std::string second = "file://" + (dir_ / "b.wav").string();
  EXPECT_TRUE(control(PlayerCommand::next).result->answer.done);
  EXPECT_EQ(playerctlSettled(mpv, {"metadata", "xesam:url"}, second), second);
}

// The stopped player sorts first ("…mpv" before "…mpv.instance<pid>"), and is first in the order
// of choice too; the command still reaches the healthy one, and a second stopped player leaves
// none to take it.
TEST_F(MprisMediaPlayersTest, AStoppedPlayerIsSkippedForTheNext) {
  const auto stuck = startPlayer();
  const auto healthy = startPlayer(false);
  ASSERT_GT(stuck.pid, 0);
  ASSERT_GT(healthy.pid, 0);
  ASSERT_EQ(playerctlSettled(healthy, {"status"}, "Playing"), "Playing");
  {
    const StoppedProcess stopped(stuck.pid);
    for (const auto& preferred : {std::vector<std::string>{}, {stuck.busName}}) {
      const auto outcome = control(PlayerCommand::playPause, preferred);
      ASSERT_TRUE(outcome.result && outcome.result->player);
      EXPECT_EQ(outcome.result->player->busName, healthy.busName);
      EXPECT_TRUE(outcome.result->answer.done);
      ASSERT_EQ(outcome.offered.size(), 2u);
      EXPECT_EQ(outcome.offered[0].busName, stuck.busName);
    }
    EXPECT_EQ(playerctlSettled(healthy, {"status"}, "Playing"), "Playing") << "paused twice";

    const StoppedProcess alsoStopped(healthy.pid);
    const auto outcome = control(PlayerCommand::next);
    ASSERT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.result->player);
  }
  // Both answer again.
  const auto outcome = control(PlayerCommand::playPause);
  ASSERT_TRUE(outcome.result && outcome.result->player);
  EXPECT_EQ(outcome.result->player->busName, stuck.busName);
}

}  // namespace
}  // namespace tovrane::test
