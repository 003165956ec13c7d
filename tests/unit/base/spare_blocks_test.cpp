#include "base/spare_blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/manual_queue.h"

namespace tovrane {
namespace {

using std::chrono::milliseconds;

class SpareBlocksTest : public ::testing::Test {
 protected:
  std::string written(std::size_t bytes) {
    std::string block = spares->take(bytes);
    block.assign(bytes, 'b');
    return block;
  }

  VirtualTime time;
  ManualQueue releaseQueue{time};
  std::shared_ptr<SpareBlocks> spares = SpareBlocks::create(releaseQueue, time.clock());
};

TEST_F(SpareBlocksTest, ABlockGivenBackServesTheNextTakeThatFits) {
  std::string first = written(3 << 20);
  const char* memory = first.data();
  spares->give(std::move(first));
  // Too big for what the spare holds: a new block.
  EXPECT_NE(spares->take(4 << 20).data(), memory);
  const std::string again = spares->take(2 << 20);
  EXPECT_EQ(again.data(), memory);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(spares->spareCount(), 0u);
}

TEST_F(SpareBlocksTest, TheSmallestFittingBlockIsTaken) {
  std::string big = written(8 << 20);
  std::string small = written(2 << 20);
  const char* smallMemory = small.data();
  spares->give(std::move(big));
  spares->give(std::move(small));
  EXPECT_EQ(spares->take(1 << 20).data(), smallMemory);
}

TEST_F(SpareBlocksTest, SmallBlocksAreNotKept) {
  spares->give(written(SpareBlocks::kMinBytes / 2));
  EXPECT_EQ(spares->spareCount(), 0u);
}

TEST_F(SpareBlocksTest, BeyondTheLimitTheSmallestSpareGoes) {
  for (std::size_t i = 0; i <= SpareBlocks::kMaxSpares; ++i) {
    spares->give(written((2 + i) << 20));
  }
  EXPECT_EQ(spares->spareCount(), SpareBlocks::kMaxSpares);
  // The 2 MiB block went: a 2 MiB take gets the 3 MiB one.
  EXPECT_GE(spares->take(2 << 20).capacity(), std::size_t{3} << 20);
}

TEST_F(SpareBlocksTest, BlocksGoBackOnlyOnceIdleForTheWholeWhile) {
  spares->give(written(2 << 20));
  time.advance(SpareBlocks::kIdle - milliseconds(100));
  // Still in use: a block taken and given back restarts the idle while.
  spares->give(spares->take(1 << 20));
  time.advance(SpareBlocks::kIdle - milliseconds(100));
  EXPECT_EQ(spares->spareCount(), 1u);
  time.advance(milliseconds(100));
  EXPECT_EQ(spares->spareCount(), 0u);
  // And again after the next big line.
  spares->give(written(2 << 20));
  time.advance(SpareBlocks::kIdle);
  EXPECT_EQ(spares->spareCount(), 0u);
}

}  // namespace
}  // namespace tovrane
