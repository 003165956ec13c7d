/*
 * Exercises the merging of relative pointer moves, kept apart for each phone, on a queue driven by
 * virtual time. Queued moves only add to a sum; the callback sees nothing until runUntilIdle runs
 * the posted flush, which lets a test read pendingCount in between. Each flush is recorded as a
 * phone with its summed x, summed y and largest sequence.
 */
#include "control/relative_move_coalescer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/manual_queue.h"

namespace tovrane {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const Uuid kPhoneA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kPhoneB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");

using Flushed = std::pair<Uuid, PendingMove>;

class CoalescerTest : public testing::Test {
 protected:
  // The order of these members matters: the coalescer uses the queue and its callback writes to
  // flushes_, so it is declared last and destroyed first.
  VirtualTime time_;
  ManualQueue main_{time_};
  std::vector<Flushed> flushes_;
  std::unique_ptr<RelativeMoveCoalescer> moves_ = std::make_unique<RelativeMoveCoalescer>(
      main_, [this](const Uuid& phone, PendingMove move) { flushes_.emplace_back(phone, move); });
};

TEST_F(CoalescerTest, MovesBeforeTheFlushAreAppliedOnceWithTheLargestSequence) {
  EXPECT_TRUE(moves_->queueRelativeMove(kPhoneA, 7, 3, 0));
  // The second move carries the smaller sequence on purpose: the sums are 3 + 2 = 5 and 0 + 1 = 1,
  // while the sequence stays 7.
  EXPECT_TRUE(moves_->queueRelativeMove(kPhoneA, 5, 2, 1));
  EXPECT_EQ(time_.pendingCount(), 1u) << "one flush queued for both moves";
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, ElementsAre(Flushed{kPhoneA, {5, 1, 7}}));
}

TEST_F(CoalescerTest, AHundredMovesMakeOneFlush) {
  // -0.5 is exact in binary, so a hundred of them make exactly -50 and plain equality works.
  for (int i = 1; i <= 100; ++i) moves_->queueRelativeMove(kPhoneA, i, 1, -0.5);
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, ElementsAre(Flushed{kPhoneA, {100, -50, 100}}));
}

// Two phones moving at once: each phone's motion and sequence stay its own.
TEST_F(CoalescerTest, EachPhoneHasItsOwnSumSequenceAndFlush) {
  moves_->queueRelativeMove(kPhoneA, 40, 1, 1);
  moves_->queueRelativeMove(kPhoneB, 3, 10, 0);
  moves_->queueRelativeMove(kPhoneA, 41, 1, 1);
  moves_->queueRelativeMove(kPhoneB, 4, 10, 0);
  EXPECT_EQ(time_.pendingCount(), 2u);
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, ElementsAre(Flushed{kPhoneA, {2, 2, 41}}, Flushed{kPhoneB, {20, 0, 4}}));
}

TEST_F(CoalescerTest, MovesAfterAFlushScheduleTheNext) {
  moves_->queueRelativeMove(kPhoneA, 1, 1, 0);
  time_.runUntilIdle();
  moves_->queueRelativeMove(kPhoneA, 2, 2, 0);
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, ElementsAre(Flushed{kPhoneA, {1, 0, 1}}, Flushed{kPhoneA, {2, 0, 2}}))
      << "the second flush starts from zero";
}

TEST_F(CoalescerTest, AStillMoveStillCarriesItsSequence) {
  // A move of zero length must not be dropped, or sequence 9 would never be reported.
  moves_->queueRelativeMove(kPhoneA, 9, 0, 0);
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, ElementsAre(Flushed{kPhoneA, {0, 0, 9}}));
}

TEST_F(CoalescerTest, NonFiniteDeltasAreIgnored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A refused move schedules no flush and stays out of the sum; one NaN added in would turn every
  // later sum into NaN.
  EXPECT_FALSE(moves_->queueRelativeMove(kPhoneA, 1, nan, 0));
  EXPECT_FALSE(moves_->queueRelativeMove(kPhoneA, 2, 0, -inf));
  EXPECT_EQ(time_.pendingCount(), 0u);
  moves_->queueRelativeMove(kPhoneA, 3, 1, 1);
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, ElementsAre(Flushed{kPhoneA, {1, 1, 3}}));
}

TEST_F(CoalescerTest, AForgottenPhoneFlushesNothing) {
  moves_->queueRelativeMove(kPhoneA, 1, 5, 5);
  moves_->forget(kPhoneA);
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, IsEmpty());
}

TEST_F(CoalescerTest, AMoveAfterForgettingIsFlushedOnce) {
  moves_->queueRelativeMove(kPhoneA, 1, 5, 5);
  moves_->forget(kPhoneA);
  // The sum restarts after forget, giving {1, 0, 2} rather than {6, 5, 2}, and a flush left over
  // from the first move must not add a second entry.
  moves_->queueRelativeMove(kPhoneA, 2, 1, 0);
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, ElementsAre(Flushed{kPhoneA, {1, 0, 2}}));
}

TEST_F(CoalescerTest, AFlushQueuedBeforeDestructionDoesNothing) {
  moves_->queueRelativeMove(kPhoneA, 1, 5, 5);
  // The queued task outlives the coalescer, so it has to notice that before it touches any state
  // or the callback.
  moves_.reset();
  time_.runUntilIdle();
  EXPECT_THAT(flushes_, IsEmpty());
}

}  // namespace
}  // namespace tovrane
