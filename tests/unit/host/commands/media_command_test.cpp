// "media" through the host: which player gets the command, the replies and their notices, and
// the media key when no player runs.
#include "host/commands/media_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/input_trace.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using testing::ElementsAre;

// Sent with some of the commands only. A reply carries it back when the command had one, and the
// full comparison in the first test shows that it is absent otherwise.
constexpr const char* kMediaWidgetID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Every test sends "media" from one authenticated phone and then looks in up to three places: the
// replies, mediaPlayers.received for commands handed to a player, and the injector for key
// presses. A command that goes to a player must press no key, and the reverse.
class MediaCommandTest : public GateFixture {
 protected:
  void SetUp() override {
    GateFixture::SetUp();
    phone = authenticatedPhone();
  }
  std::vector<json> exchange(const json& message) {
    // Marked before sending, so the replies from authentication and earlier commands are left out.
    const std::size_t mark = phone.connection->sentMessages().size();
    send(phone, message);
    return repliesSince(*phone.connection, mark);
  }

  // 300 is the process id that the host matches with the active window's pid.
  const MediaPlayer mpv{"org.mpris.MediaPlayer2.mpv", 300, "mpv Media Player"};
  // Has no display name, so replies about it use the general "Médialejátszó" wording.
  const MediaPlayer quiet{"org.mpris.MediaPlayer2.quiet", 400, std::nullopt};
  Phone phone;
};

TEST_F(MediaCommandTest, TheActiveWindowsPlayerElseTheFirstGetsTheCommand) {
  mediaPlayers.running = {mpv, quiet};
  const auto window = [](std::uint32_t id, std::optional<std::int32_t> pid) {
    WindowFacts facts;
    facts.id = id;
    facts.pid = pid;
    return facts;
  };
  windowServer.setWindows({window(7, 300), window(8, 400), window(9, std::nullopt)});
  // Window 8 belongs to process 400, so quiet gets the command although mpv comes first in the
  // list.
  windowServer.setActiveWindow(8);
  auto sent = exchange({{"type", "media"}, {"action", "mediaNext"}});
  // The text and its argument differ here: the nameless player is "Médialejátszó" in the message
  // but "Music" in messageArguments.
  EXPECT_EQ(sent, (std::vector<json>{{{"type", "activity"},
                                      {"message", "Médialejátszó: következő szám"},
                                      {"messageCode", "media.next"},
                                      {"messageArguments", {"Music"}}}}));
  // A window that names no process leaves the choice to the order.
  windowServer.setActiveWindow(9);
  sent = exchange(
      {{"type", "media"}, {"action", "mediaPlayPause"}, {"widgetRequestID", kMediaWidgetID}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["message"], "mpv Media Player: lejátszás/szünet");
  EXPECT_EQ(sent[0]["messageArguments"], json({"mpv Media Player"}));
  EXPECT_EQ(sent[0]["widgetRequestID"], kMediaWidgetID);
  // One entry for each command, in the order sent: quiet through its window, then mpv as the first
  // in the list.
  ASSERT_EQ(mediaPlayers.received.size(), 2u);
  EXPECT_EQ(mediaPlayers.received[0].first, quiet.busName);
  EXPECT_EQ(mediaPlayers.received[1].first, mpv.busName);
  EXPECT_TRUE(injector.events().empty());
}

// A player whose Identity does not answer is passed over, even the active window's; with none
// answering, the media key stands in.
TEST_F(MediaCommandTest, AStuckPlayerIsPassedOverForTheNext) {
  mediaPlayers.running = {mpv, quiet};
  mediaPlayers.stuck = {mpv.busName};
  WindowFacts window;
  window.id = 7;
  window.pid = 300;
  windowServer.setWindows({window});
  windowServer.setActiveWindow(7);
  auto sent = exchange({{"type", "media"}, {"action", "mediaNext"}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["message"], "Médialejátszó: következő szám");
  // The stuck player was not sent the command at all, so the track can't be skipped twice.
  ASSERT_EQ(mediaPlayers.received.size(), 1u);
  EXPECT_EQ(mediaPlayers.received[0].first, quiet.busName);
  EXPECT_TRUE(injector.events().empty());

  // With both players stuck the reply names "Mac" instead of a player, and the key is pressed and
  // released once.
  mediaPlayers.stuck.insert(quiet.busName);
  sent = exchange({{"type", "media"}, {"action", "mediaNext"}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["message"], "Mac: következő");
  EXPECT_THAT(inputTrace(injector), ElementsAre("keydown 163", "keyup 163"));
}

TEST_F(MediaCommandTest, APlayersRefusalIsTheError) {
  mediaPlayers.running = {mpv};
  mediaPlayers.refusals[mpv.busName] = "Not allowed";
  auto sent = exchange(
      {{"type", "media"}, {"action", "mediaPrevious"}, {"widgetRequestID", kMediaWidgetID}});
  // The player's own words serve as both the message and its argument, under media.failed.
  EXPECT_EQ(sent, (std::vector<json>{{{"type", "error"},
                                      {"message", "Not allowed"},
                                      {"messageCode", "media.failed"},
                                      {"messageArguments", {"Not allowed"}},
                                      {"widgetRequestID", kMediaWidgetID}}}));
  mediaPlayers.refusals[mpv.busName] = "";
  sent = exchange({{"type", "media"}, {"action", "mediaPrevious"}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["message"], "Nem sikerült vezérelni a médialejátszót.");
  // A code of its own tells the host's standard sentence apart from words that came from the
  // player.
  EXPECT_EQ(sent[0]["messageCode"], "media.failedDefault");
  // A refusal is final, unlike a player that doesn't answer: the host does not go on to the media
  // key, which might act on something else.
  EXPECT_TRUE(injector.events().empty());
}

TEST_F(MediaCommandTest, WithoutAPlayerOrWithSystemKeysTheMediaKeyIsPressed) {
  struct Case {
    std::vector<MediaPlayer> players;
    json command;
    int key;
    std::string message;
  };
  // In the second case mpv is running, but systemKeys sends the command to the key anyway. The
  // keys are 163 for next, 164 for play/pause and 165 for previous.
  const Case cases[] = {
      {{}, {{"type", "media"}, {"action", "mediaNext"}}, 163, "Mac: következő"},
      {{mpv},
       {{"type", "media"}, {"action", "mediaPrevious"}, {"systemKeys", true}},
       165,
       "Mac: előző"},
      {{}, {{"type", "media"}, {"action", "mediaPlayPause"}}, 164, "Mac: lejátszás/szünet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    mediaPlayers.running = c.players;
    // Events pile up across the cases, so without this the second trace would hold four entries
    // instead of two.
    injector.clearEvents();
    const auto sent = exchange(c.command);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["message"], c.message);
    EXPECT_EQ(sent[0]["messageArguments"], json({"Mac"}));
    EXPECT_THAT(inputTrace(injector),
                ElementsAre("keydown " + std::to_string(c.key), "keyup " + std::to_string(c.key)));
  }
  // Checked once after the loop, as received is never cleared; it covers the systemKeys case,
  // where mpv could have been chosen.
  EXPECT_TRUE(mediaPlayers.received.empty());
  EXPECT_EQ(host->eventLog().events().back().text, "Media key sent (no Music/Spotify running)");
}

TEST_F(MediaCommandTest, TheMediaKeyNeedsPermissionToInjectInput) {
  desktop.setAccessibilityTrusted(false);
  advanceSeconds(3);
  const auto sent =
      exchange({{"type", "media"}, {"action", "mediaNext"}, {"widgetRequestID", kMediaWidgetID}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["messageCode"], "input.permission");
  EXPECT_EQ(sent[0]["widgetRequestID"], kMediaWidgetID);
  // Sent only for the log count below, so its reply is not looked at.
  exchange({{"type", "media"}, {"action", "mediaNext"}});
  std::size_t refusals = 0;
  for (const auto& event : host->eventLog().events()) {
    if (event.text == "Media key refused: Accessibility permission missing") ++refusals;
  }
  // Two commands were refused but the log has one line, so a phone that keeps pressing the button
  // does not fill it.
  EXPECT_EQ(refusals, 1u);
  EXPECT_TRUE(injector.events().empty());
}

}  // namespace
}  // namespace tovrane::test
