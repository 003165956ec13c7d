// "clipboardGet", "clipboardSet" and "clipboardImageGet" through the host, on the fake clipboard:
// the character limit, the replies and the picture's encoding.
#include "host/commands/clipboard_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

// A family emoji: five code points, one character.
constexpr std::string_view kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";

// `count` characters alternating between the family emoji and "a".
std::string alternating(int count) {
  std::string text;
  // Even positions get the 18-byte emoji and odd ones a single byte, so a limit counted in bytes
  // or code points would cut at a different place than one counted in characters.
  for (int i = 0; i < count; ++i) text += i % 2 == 0 ? kFamily : "a";
  return text;
}

// Every byte is 200, alpha included, with four bytes to a pixel. The cast comes before the
// multiplication so that the product is computed as size_t.
ClipboardImage flat(int width, int height, bool hasAlpha) {
  return {width, height,
          std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 200), hasAlpha};
}

class ClipboardCommandsTest : public GateFixture {
 protected:
  // The one reply the command gave.
  json replyTo(const json& message) {
    // Signs in on first use, so a test can call this repeatedly over one connection.
    if (!phone.connection) phone = authenticatedPhone();
    const std::size_t mark = phone.connection->sentMessages().size();
    send(phone, message);
    const auto replies = repliesSince(*phone.connection, mark);
    // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The empty case is handled below.
    EXPECT_EQ(replies.size(), 1u) << message;
    return replies.empty() ? json() : replies.front();
  }

  Phone phone;
};

struct TextCase {
  const char* name;
  std::string onClipboard;
  std::string expected;
};

// The long case keeps 20,000 characters, which are 10,000 emoji and 10,000 letters, or 190,000
// bytes.
TEST_F(ClipboardCommandsTest, ReadTextIsCutToTwentyThousandCharacters) {
  const std::vector<TextCase> cases = {
      {"short", "héllo", "héllo"},
      {"empty", "", ""},
      {"longer", alternating(25'000), alternating(20'000)},
  };
  for (const auto& c : cases) {
    clipboard.setText(c.onClipboard);
    EXPECT_EQ(replyTo({{"type", "clipboardGet"}}),
              (json{{"type", "clipboard"}, {"text", c.expected}}))
        << c.name;
  }
  // A clipboard holding a picture has no text.
  clipboard.setImage(flat(2, 2, false));
  EXPECT_EQ(replyTo({{"type", "clipboardGet"}})["text"], "");
}

TEST_F(ClipboardCommandsTest, SetReplacesTheClipboardAndSaysSo) {
  const json copied = {{"type", "activity"},
                       {"message", "Szöveg a Mac vágólapjára másolva"},
                       {"messageCode", "clipboard.copied"},
                       {"messageArguments", json::array()}};
  for (const std::string& text : {std::string("szöveg"), std::string(kFamily), std::string()}) {
    // A picture is put there first, so the text has to replace other content. The empty string is
    // a valid text and gets the same confirmation.
    clipboard.setImage(flat(2, 2, false));
    EXPECT_EQ(replyTo({{"type", "clipboardSet"}, {"text", text}}), copied);
    EXPECT_EQ(clipboard.text(), text);
  }
}

struct PictureCase {
  const char* name;
  ClipboardImage image;
  std::string format;
  int width;
  int height;
};

TEST_F(ClipboardCommandsTest, APictureIsSentEncodedAtItsLadderSize) {
  // Alpha selects PNG, otherwise JPEG. The longer side is held to 2048 and the other follows,
  // rounded down: 2000 * 2048 / 3000 gives 1365, and 2 * 2048 / 3000 gives 1. A picture 1000 wide
  // keeps its size.
  const std::vector<PictureCase> cases = {
      {"alpha", flat(3000, 2, true), "png", 2048, 1},
      {"opaque", flat(1000, 10, false), "jpeg", 1000, 10},
      {"opaque and large", flat(3000, 2000, false), "jpeg", 2048, 1365},
  };
  for (const auto& c : cases) {
    clipboard.setImage(c.image);
    // The phone's request identifier is not echoed.
    const json reply = replyTo({{"type", "clipboardImageGet"}, {"requestID", "r-1"}});
    EXPECT_EQ(reply["type"], "clipboardPicture") << c.name;
    EXPECT_EQ(reply["format"], c.format) << c.name;
    EXPECT_EQ(reply["width"], c.width) << c.name;
    EXPECT_EQ(reply["height"], c.height) << c.name;
    EXPECT_FALSE(reply.contains("requestID")) << c.name;
    EXPECT_FALSE(reply.contains("empty")) << c.name;
    const auto data = base64DecodeStrict(reply["data"].get<std::string>());
    ASSERT_TRUE(data) << c.name;
    // The signature checks read bytes 0 and 1, so the data must be long enough first.
    ASSERT_GT(data->size(), 3u) << c.name;
    // PNG or JPEG signature, as the format says.
    EXPECT_EQ((*data)[1] == 'P', c.format == "png") << c.name;
    // JPEG data starts with 0xFF and PNG has 'P' as its second byte; each check also fails if the
    // other format carries the mark.
    EXPECT_EQ((*data)[0] == 0xFF, c.format == "jpeg") << c.name;
  }
}

TEST_F(ClipboardCommandsTest, NoUsablePictureGivesTheEmptyForm) {
  const json empty = {{"type", "clipboardPicture"}, {"empty", true}};
  clipboard.setText("only text");
  EXPECT_EQ(replyTo({{"type", "clipboardImageGet"}}), empty);
  // Pixels that do not fill the size the owner claimed.
  clipboard.setImage({4, 4, std::vector<std::uint8_t>(10, 0), false});
  // A 4 by 4 picture needs 64 bytes and has 10, so it is answered as if there were none.
  EXPECT_EQ(replyTo({{"type", "clipboardImageGet"}}), empty);
}

TEST_F(ClipboardCommandsTest, EveryPictureRequestGetsItsOwnReply) {
  clipboard.setImage(flat(8, 8, true));
  phone = authenticatedPhone();
  const std::size_t mark = phone.connection->sentMessages().size();
  // Sent directly, because replyTo expects exactly one reply for each message. Two identical
  // requests in a row must not be merged into one answer.
  send(phone, {{"type", "clipboardImageGet"}});
  send(phone, {{"type", "clipboardImageGet"}});
  const auto replies = repliesSince(*phone.connection, mark);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], replies[1]);
  EXPECT_EQ(replies[0]["width"], 8);
}

}  // namespace
}  // namespace tovrane::test
