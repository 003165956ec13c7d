/*
 * Tests how received bytes are cut into lines at 0x0A and how the framer holds and releases the
 * memory behind them. Bytes enter through append or appendBlock, and nextLine is called until it
 * returns nothing. A returned line points into the framer's own block, so it must be used or
 * copied before settle gives that memory back; detachLine instead hands the block over together
 * with the line. Bytes after the last line end have to survive all of these steps.
 */
#include "host/net/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/serial_queue.h"
#include "base/spare_blocks.h"

namespace tovrane {
namespace {

// Drains the framer after every receive, as a reader of a socket would, so a line split over
// several receives is also looked for while incomplete. Lines are copied out because the returned
// ones point into the framer.
std::vector<std::string> feed(LineFramer& framer, const std::vector<std::string>& receives) {
  std::vector<std::string> lines;
  for (const auto& data : receives) {
    framer.append(data);
    while (auto line = framer.nextLine()) lines.emplace_back(*line);
  }
  return lines;
}

struct FramingCase {
  const char* name;
  std::vector<std::string> receives;
  std::vector<std::string> lines;
  // Bytes still held after the last line end: "one\ntw" followed by "o" leaves "two", which is 3.
  std::size_t leftOver;
};

class LineFramerTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(LineFramerTest, CutsLinesAtNewline) {
  LineFramer framer;
  EXPECT_EQ(feed(framer, GetParam().receives), GetParam().lines);
  EXPECT_EQ(framer.size(), GetParam().leftOver);
}

// Only the newline is removed, so a carriage return stays part of the line. Two newlines in a row
// give two empty lines, and a receive of no bytes changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFramerTest,
    ::testing::Values(
        FramingCase{"TwoInOneReceive", {"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}, 0},
        FramingCase{
            "SplitOverThree", {"{\"ty", "pe\":\"p", "ing\"}\n"}, {"{\"type\":\"ping\"}"}, 0},
        FramingCase{"EmptyLine", {"\n\n"}, {"", ""}, 0},
        FramingCase{"CarriageReturnStays", {"x\r\n"}, {"x\r"}, 0},
        FramingCase{"PartialTailKept", {"one\ntw", "o"}, {"one"}, 3},
        FramingCase{"NewlineAloneLater", {"abc", "", "\n"}, {"abc"}, 0}),
    [](const auto& info) { return info.param.name; });

TEST(LineFramer, SizeCountsOnlyBytesNotYetCut) {
  LineFramer framer;
  framer.append(std::string(100, 'x') + "\n" + std::string(7, 'y'));
  // The line end counts until its line is cut: 100 + 1 + 7 = 108, then cutting removes 101 and
  // leaves 7.
  EXPECT_EQ(framer.size(), 108u);
  ASSERT_TRUE(framer.nextLine());
  EXPECT_EQ(framer.size(), 7u);
  EXPECT_FALSE(framer.nextLine());
}

// The line still arriving is what follows the last 0x0A received, whether or not the lines
// before it were cut, taken over in a block, or detached.
TEST(LineFramer, PartialLineIsWhatFollowsTheLastLineEnd) {
  LineFramer framer;
  framer.append("abc");
  EXPECT_EQ(framer.partialLineSize(), 3u);
  framer.append("\nde\nfgh");
  EXPECT_EQ(framer.partialLineSize(), 3u);
  ASSERT_EQ(framer.nextLine(), "abc");
  framer.append("ij");
  EXPECT_EQ(framer.partialLineSize(), 5u);
  // "de\n" is complete but not cut, so it still counts: 3 bytes plus the 5 of "fghij".
  EXPECT_EQ(framer.size(), 8u);
  while (framer.nextLine()) {
  }
  // With all complete lines cut, settle may tidy the memory but must keep the unfinished "fghij".
  framer.settle();
  EXPECT_EQ(framer.partialLineSize(), 5u);

  LineFramer taken;
  std::string block = "x\n" + std::string(2 << 20, 'b') + "\nyz";
  // Without this spare room after its end the block would be copied instead of taken over.
  block.reserve(block.size() + LineFramer::kReadableAfterLine);
  taken.appendBlock(std::move(block));
  EXPECT_EQ(taken.partialLineSize(), 2u);
  ASSERT_EQ(taken.nextLine(), "x");
  ASSERT_TRUE(taken.nextLine());
  // Detaches the line nextLine returned last, the big one; "yz" stays with the framer.
  taken.detachLine();
  EXPECT_EQ(taken.partialLineSize(), 2u);
  taken.append("\n");
  // The newline completes "yz", so nothing is partial any more although that line has not been cut
  // yet.
  EXPECT_EQ(taken.partialLineSize(), 0u);
}

// A block is taken over, not copied, only when the framer holds nothing unhandled and the block
// leaves the room after its end that the lines promise; the lines are the same either way.
TEST(LineFramer, AppendedBlockIsTakenOverOnlyWhenNothingIsPendingAndItHasRoom) {
  const struct {
    const char* name;
    std::string pending;
    std::size_t room;
    std::vector<std::string> lines;
    bool takenOver;
  } cases[] = {
      {"nothing pending, room after it", "", LineFramer::kReadableAfterLine, {"big", "x"}, true},
      {"nothing pending, no room", "", 0, {"big", "x"}, false},
      {"a partial line pending", "a ", LineFramer::kReadableAfterLine, {"a big", "x"}, false},
  };
  for (const auto& sample : cases) {
    SCOPED_TRACE(sample.name);
    LineFramer framer;
    framer.append(sample.pending);
    std::string block;
    block.reserve(2000);
    block = "big\nx\n" + std::string(1000, 'y');
    if (sample.room == 0) {
      block.shrink_to_fit();
    } else {
      block.reserve(block.size() + sample.room);
    }
    // Noted before the move, after which the string can no longer be asked. A first line starting
    // at this very address proves that the block was taken over.
    const char* blockBytes = block.data();
    framer.appendBlock(std::move(block));
    std::vector<std::string> lines;
    const char* firstLine = nullptr;
    while (auto line = framer.nextLine()) {
      // Only the first line can start where the block does; "x" lies further in.
      if (firstLine == nullptr) firstLine = line->data();
      lines.emplace_back(*line);
    }
    EXPECT_EQ(lines, sample.lines);
    EXPECT_EQ(firstLine == blockBytes, sample.takenOver);
    // The 1000 trailing bytes have no line end and stay pending, whether the block was copied or
    // not.
    EXPECT_EQ(framer.size(), 1000u);
  }
}

// The 64 pieces add up to 1 MiB without a line end. Searching in vain after each piece must
// neither lose bytes nor hide the newline that comes last.
TEST(LineFramer, LongLineInSmallPiecesArrivesWhole) {
  LineFramer framer;
  const std::string piece(16'384, 'q');
  for (int i = 0; i < 64; ++i) {
    framer.append(piece);
    EXPECT_FALSE(framer.nextLine());
  }
  framer.append("\n");
  const auto line = framer.nextLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 64u * piece.size());
}

TEST(LineFramer, ABigLineHandledGivesItsMemoryBackAndKeepsTheTail) {
  LineFramer framer;
  framer.append(std::string(3 << 20, 'q') + "\n{\"ty");
  ASSERT_TRUE(framer.nextLine());
  // The line returned above is not touched again, since settle may free the block it lay in. The
  // four bytes after it must be carried over to the smaller one.
  framer.settle();
  EXPECT_LE(framer.capacity(), LineFramer::kKeptCapacity);
  framer.append("pe\":1}\n");
  EXPECT_EQ(framer.nextLine(), "{\"type\":1}");
}

TEST(LineFramer, AnExpectedLineKeepsItsRoomUntilItIsCut) {
  const std::string piece(32'768, 'q');
  LineFramer framer;
  framer.append(piece);
  // Called with the first piece of the line already held; from here on the framer must have room
  // for at least 3 MiB.
  framer.expectLine(3 << 20);
  const std::size_t room = framer.capacity();
  EXPECT_GE(room, std::size_t{3} << 20);
  // Together with the first piece this makes 65 * 32'768 = 2'129'920 bytes, below the 3'145'728
  // expected, so growing is never needed. The settle in each round must not shrink the block while
  // the line is incomplete.
  for (int i = 0; i < 64; ++i) {
    framer.append(piece);
    EXPECT_FALSE(framer.nextLine());
    framer.settle();
  }
  // Neither copied to a bigger block nor given back half way.
  EXPECT_EQ(framer.capacity(), room);
  framer.append("\n");
  const auto line = framer.nextLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 65u * piece.size());
  // Cutting the line ends the expectation, so settle now releases the room it kept before.
  framer.settle();
  EXPECT_LE(framer.capacity(), LineFramer::kKeptCapacity);
}

TEST(LineFramer, ADetachedLineKeepsItsBlockAndTheFramerWhatFollows) {
  const std::string big(2 << 20, 'b');
  LineFramer framer;
  framer.append("{\"type\":1}\n" + big + "\n{\"ty");
  EXPECT_EQ(framer.nextLine(), "{\"type\":1}");
  const auto line = framer.nextLine();
  ASSERT_TRUE(line);
  const char* where = line->data();
  const auto detached = framer.detachLine();
  // Moved, not copied, with the bytes a parser may read after it.
  EXPECT_EQ(detached.line().data(), where);
  EXPECT_EQ(detached.line(), big);
  // The line need not start at the beginning of its block, as a shorter line came before it here.
  // The room behind it is therefore the capacity less both offset and size.
  EXPECT_GE(detached.block.capacity() - detached.offset - detached.size,
            LineFramer::kReadableAfterLine);
  EXPECT_EQ(framer.size(), 4u);
  // The big block left with the line, so the framer holds its four remaining bytes in a small one.
  EXPECT_LE(framer.capacity(), LineFramer::kKeptCapacity);
  framer.append("pe\":2}\n");
  EXPECT_EQ(framer.nextLine(), "{\"type\":2}");
  EXPECT_FALSE(framer.nextLine());
}

// An expected big line's new block has its pages written ahead of the framer on another thread
// meanwhile: the line still comes out as it was sent.
TEST(LineFramer, AnExpectedLineInANewBlockArrivesAsSentWhileItsPagesAreWarmed) {
  // Declared before the spares and the framer, so it is destroyed after both of them.
  SerialQueue background("test.spares");
  const auto spares = SpareBlocks::create(background, SystemClock::shared());
  LineFramer framer(spares);
  std::string sent;
  // The letter changes with each piece, so a piece lost, moved or overwritten by the warming shows
  // up in the comparison. The loop ends after 416 pieces, 13'631'488 bytes, slightly more than the
  // number given to expectLine.
  for (char value = 'a'; sent.size() < (13 << 20);
       value = value == 'z' ? 'a' : static_cast<char>(value + 1)) {
    const std::string piece(32'768, value);
    sent += piece;
    framer.append(piece);
    if (sent.size() == piece.size()) framer.expectLine(13'600'000);
    EXPECT_FALSE(framer.nextLine());
    framer.settle();
  }
  framer.append("\n{\"ty");
  const auto line = framer.nextLine();
  ASSERT_TRUE(line);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 13 MB.
  EXPECT_TRUE(*line == sent);
  const auto detached = framer.detachLine();
  EXPECT_TRUE(detached.line() == sent);
  framer.append("pe\":2}\n");
  EXPECT_EQ(framer.nextLine(), "{\"type\":2}");
}

}  // namespace
}  // namespace tovrane
