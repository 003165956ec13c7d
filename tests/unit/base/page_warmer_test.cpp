#include "base/page_warmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/manual_queue.h"
#include "base/serial_queue.h"

namespace tovrane {
namespace {

// Not a whole number of the warmer's pieces.
constexpr std::size_t kBlock = (8 << 20) + 1000;
constexpr char kUnwritten = '#';
constexpr char kWritten = 'w';

// Where in the block something other than the writer's bytes or the block's first content is.
std::size_t firstForeign(const std::string& block, std::size_t writerEnd) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] != (i < writerEnd ? kWritten : kUnwritten)) return i;
  }
  return block.size();
}

// One past the last byte the warmer wrote (it writes zeros).
std::size_t warmedEnd(const std::string& block) {
  const auto last = block.find_last_of('\0');
  return last == std::string::npos ? 0 : last + 1;
}

class PageWarmerTest : public ::testing::Test {
 protected:
  void write(PageWarmer& warmer, std::size_t end) {
    warmer.claim(end);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(written),
              block.begin() + static_cast<std::ptrdiff_t>(end), kWritten);
    written = end;
  }

  VirtualTime time;
  ManualQueue queue{time};
  std::string block = std::string(kBlock, kUnwritten);
  std::size_t written = 0;
};

TEST_F(PageWarmerTest, WarmsAheadOfTheWriterAndNeverItsBytes) {
  PageWarmer warmer(queue, block.data(), block.size());
  for (const std::size_t end : {std::size_t{100'000}, std::size_t{3'000'000}, kBlock - 10}) {
    write(warmer, end);
    time.runUntilIdle();
    SCOPED_TRACE(end);
    // Everything the writer claimed is as it wrote it.
    EXPECT_GE(firstForeign(block, written), written);
    // Ahead of it the pages were written, up to about the lead and no further.
    const std::size_t ahead = std::min(kBlock, written + PageWarmer::kLeadBytes / 2);
    EXPECT_GE(std::max(warmedEnd(block), written), ahead - PageWarmer::kPieceBytes);
    EXPECT_LE(warmedEnd(block),
              std::min(kBlock, written + PageWarmer::kLeadBytes + 2 * PageWarmer::kPieceBytes));
  }
}

TEST_F(PageWarmerTest, AStoppedWarmerTouchesNothing) {
  {
    PageWarmer warmer(queue, block.data(), block.size());
    write(warmer, 50'000);
  }
  time.runUntilIdle();
  EXPECT_EQ(firstForeign(block, written), block.size());

  PageWarmer warmer(queue, block.data(), block.size());
  warmer.stop();
  time.runUntilIdle();
  EXPECT_EQ(firstForeign(block, written), block.size());
}

// The writer and a warmer on its own thread at once: the block ends up as the writer wrote it.
TEST(PageWarmer, AWriterRacingTheWarmerKeepsEveryByte) {
  SerialQueue background("test.warmer");
  std::string block(13'600'064, kUnwritten);
  PageWarmer warmer(background, block.data(), block.size());
  constexpr std::size_t kReceive = 32'768;
  std::size_t end = 0;
  for (char value = 'a'; end + kReceive <= block.size();
       value = value == 'z' ? 'a' : static_cast<char>(value + 1)) {
    warmer.claim(end + kReceive);
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(end), kReceive, value);
    end += kReceive;
  }
  warmer.stop();
  char expected = 'a';
  for (std::size_t at = 0; at < end; at += kReceive) {
    ASSERT_EQ(block.find_first_not_of(expected, at), at + kReceive < end ? at + kReceive : end)
        << "at " << at;
    expected = expected == 'z' ? 'a' : static_cast<char>(expected + 1);
  }
}

}  // namespace
}  // namespace tovrane
