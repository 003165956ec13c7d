#include "base/deadline_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/manual_queue.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

class DeadlineSetTest : public testing::Test {
 protected:
  // A task that records its name and the virtual uptime (from the 1,000 s start) it ran at.
  Task recorder(std::string name) {
    return [this, name] { runs_.push_back(name + "@" + std::to_string(elapsedSeconds())); };
  }
  long elapsedSeconds() { return static_cast<long>((time_.clock().uptime() - start_) / 1s); }

  VirtualTime time_;
  ManualQueue queue_{time_};
  const nanoseconds start_ = time_.clock().uptime();
  DeadlineSet deadlines_{queue_, time_.clock()};
  std::vector<std::string> runs_;
};

TEST_F(DeadlineSetTest, RunsEachAtItsTimeWhateverTheOrderTheyCameIn) {
  deadlines_.add(120s, recorder("late"));
  deadlines_.add(15s, recorder("early"));  // earlier than the armed timer
  deadlines_.add(60s, recorder("middle"));
  deadlines_.add(60s, recorder("middle-second"));
  auto dropped = deadlines_.add(30s, recorder("cancelled"));
  deadlines_.cancel(dropped);
  deadlines_.cancel(dropped);  // twice is harmless
  time_.advance(200s);
  EXPECT_EQ(runs_,
            (std::vector<std::string>{"early@15", "middle@60", "middle-second@60", "late@120"}));
  EXPECT_EQ(deadlines_.size(), 0u);
}

TEST_F(DeadlineSetTest, ManySessionsThatComeAndGoLeaveOneTimer) {
  for (int i = 0; i < 100; ++i) {
    auto handle = deadlines_.add(nanoseconds(120s) + nanoseconds(i), recorder("never"));
    deadlines_.cancel(handle);
  }
  EXPECT_EQ(deadlines_.size(), 0u);
  EXPECT_LE(time_.pendingCount(), 1u);
  time_.advance(200s);
  EXPECT_TRUE(runs_.empty());
}

TEST_F(DeadlineSetTest, KeepsWorkingAfterItEmptiedAndFromItsOwnTasks) {
  deadlines_.add(10s, recorder("first"));
  time_.advance(20s);
  // The timer that was armed has run; a later deadline must arm a new one.
  deadlines_.add(10s, [this] {
    runs_.push_back("chain@" + std::to_string(elapsedSeconds()));
    deadlines_.add(5s, recorder("from-task"));
    deadlines_.add(0s, recorder("due-now"));
  });
  time_.advance(100s);
  EXPECT_EQ(runs_,
            (std::vector<std::string>{"first@10", "chain@30", "due-now@30", "from-task@35"}));
}

TEST(DeadlineSetLifetimeTest, GoingAwayDropsWhatIsPendingWithoutRunningIt) {
  VirtualTime time;
  ManualQueue queue(time);
  auto alive = std::make_shared<int>(0);
  bool ran = false;
  {
    DeadlineSet deadlines(queue, time.clock());
    deadlines.add(10s, [&ran, alive] { ran = true; });
  }
  EXPECT_EQ(alive.use_count(), 1);  // the task and what it held are gone with the set
  time.advance(20s);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tovrane
