#include "control/text_typist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/manual_queue.h"
#include "platform/fake/fake_input_injector.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string kTypingPhoneA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string kTypingPhoneB = "BBBBBBBB-0000-4000-8000-000000000002";

class TextTypistTest : public testing::Test {
 protected:
  // The pieces handed to the injector, as UTF-16.
  std::vector<std::u16string> typed() const {
    std::vector<std::u16string> pieces;
    for (const RecordedInput& event : injector_.eventsOf(RecordedInput::Kind::text)) {
      pieces.push_back(event.text);
    }
    return pieces;
  }
  std::u16string allTyped() const {
    std::u16string all;
    for (const std::u16string& piece : typed()) all += piece;
    return all;
  }

  VirtualTime time_;
  ManualQueue main_{time_};
  FakeInputInjector injector_;
  TextTypist typist_{injector_, main_, time_.clock()};
};

TEST_F(TextTypistTest, TypesInPiecesOfTwentyUnitsThatKeepCharactersWhole) {
  struct Case {
    std::string text;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {std::string(45, 'a'), {std::u16string(20, u'a'), std::u16string(20, u'a'), u"aaaaa"}},
      // The emoji's first unit would be the 20th: it travels whole in the second piece.
      {std::string(19, 'a') + "\xF0\x9F\x98\x80" + "b",
       {std::u16string(19, u'a'), std::u16string{0xD83D, 0xDE00, u'b'}}},
      // CR LF is one line break, also when CR ends one piece and LF would start the next.
      {std::string(19, 'a') + "\r\nb", {std::u16string(19, u'a') + u"\r", u"b"}},
      {"a\r\n\r\nb\nc\rd", {u"a\r\rb\nc\rd"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    injector_.clearEvents();
    typist_.type(kTypingPhoneA, c.text);
    EXPECT_THAT(typed(), IsEmpty()) << "typing waits for the main queue's next turn";
    time_.runUntilIdle();
    EXPECT_EQ(typed(), c.pieces) << c.text;
    EXPECT_TRUE(typist_.idle());
  }
}

// The injector may set up keys for what comes next together with the piece it types.
TEST_F(TextTypistTest, EachPieceComesWithTheRestOfItsTextUpToTheLookahead) {
  injector_.limitTyping(15, 1ms);
  std::string text;
  for (int i = 0; i < 1100; ++i) text += static_cast<char>('a' + i % 26);
  typist_.type(kTypingPhoneA, text);
  typist_.type(kTypingPhoneB, "other");
  time_.advance(1s);
  const auto events = injector_.eventsOf(RecordedInput::Kind::text);
  ASSERT_GE(events.size(), 3u);
  const std::u16string all(text.begin(), text.end());
  // The first piece is typed in two calls (15 units, then 5); both see the same text after it.
  EXPECT_EQ(events[0].text, all.substr(0, 15));
  EXPECT_EQ(events[0].following, all.substr(20, 1024));
  EXPECT_EQ(events[1].text, all.substr(15, 5));
  EXPECT_EQ(events[1].following, all.substr(20, 1024));
  EXPECT_EQ(events[2].following, all.substr(40, 1024));
  // The last piece of a text has nothing after it: another phone's text is not its own.
  EXPECT_EQ(events.back().text, u"other");
  EXPECT_EQ(events.back().following, u"");
  EXPECT_EQ(events[events.size() - 2].following, u"");
}

TEST_F(TextTypistTest, LongTextIsTypedInSlicesWithOtherTasksInBetween) {
  // Each piece takes 2 ms: a slice ends after three pieces, once 5 ms are spent.
  std::vector<std::string> order;
  injector_.setWhileTyping([&](std::u16string_view) {
    order.push_back("piece");
    time_.clock().advance(2ms);
  });
  typist_.type(kTypingPhoneA, std::string(20 * 7, 'x'));
  main_.post([&] { order.push_back("other phone's move"); });
  time_.runUntilIdle();
  EXPECT_THAT(order, ElementsAre("piece", "piece", "piece", "other phone's move", "piece", "piece",
                                 "piece", "piece"));
  EXPECT_EQ(allTyped(), std::u16string(20 * 7, u'x'));
}

TEST_F(TextTypistTest, WaitsAsLongAsTheDesktopAsksBeforeTypingOn) {
  injector_.limitTyping(8, 20ms);
  typist_.type(kTypingPhoneA, std::string(20, 'x'));
  time_.runUntilIdle();
  EXPECT_EQ(allTyped(), std::u16string(8, u'x'));
  time_.advance(19ms);
  EXPECT_EQ(allTyped(), std::u16string(8, u'x'));
  time_.advance(1ms);
  EXPECT_EQ(allTyped(), std::u16string(16, u'x'));
  time_.advance(20ms);
  EXPECT_EQ(allTyped(), std::u16string(20, u'x'));
  EXPECT_TRUE(typist_.idle());
}

TEST_F(TextTypistTest, TextsAreTypedWholeInTheOrderTheyCame) {
  injector_.limitTyping(8, 10ms);
  typist_.type(kTypingPhoneA, "first text, longer than one piece");
  time_.runUntilIdle();
  typist_.type(kTypingPhoneB, "[other phone]");
  typist_.type(kTypingPhoneA, "[second]");
  time_.advance(1s);
  EXPECT_EQ(allTyped(), u"first text, longer than one piece[other phone][second]");
}

TEST_F(TextTypistTest, ARevokedDeviceStopsTypingItsRest) {
  injector_.limitTyping(8, 10ms);
  typist_.type(kTypingPhoneA, std::string(40, 'a'));
  typist_.type(kTypingPhoneB, "bb");
  typist_.type(kTypingPhoneA, "never typed");
  time_.runUntilIdle();
  EXPECT_EQ(allTyped(), std::u16string(8, u'a'));
  typist_.forgetDevice(kTypingPhoneA);
  time_.advance(1s);
  EXPECT_EQ(allTyped(), std::u16string(8, u'a') + u"bb");
  EXPECT_TRUE(typist_.idle());
}

TEST_F(TextTypistTest, RemoteAccessGoingOffStopsEveryText) {
  injector_.limitTyping(8, 10ms);
  typist_.type(kTypingPhoneA, std::string(40, 'a'));
  typist_.type(kTypingPhoneB, "bb");
  time_.runUntilIdle();
  typist_.stop();
  time_.advance(1s);
  EXPECT_EQ(allTyped(), std::u16string(8, u'a'));
  EXPECT_TRUE(typist_.idle());
  typist_.type(kTypingPhoneB, "later");
  time_.advance(1s);
  EXPECT_EQ(allTyped(), std::u16string(8, u'a') + u"later");
}

TEST_F(TextTypistTest, NothingIsTypedOnceTheTypistIsGone) {
  auto typist = std::make_unique<TextTypist>(injector_, main_, time_.clock());
  typist->type(kTypingPhoneA, "text");
  typist.reset();
  time_.runUntilIdle();
  EXPECT_THAT(typed(), IsEmpty());
}

}  // namespace
}  // namespace tovrane
