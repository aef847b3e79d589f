// The line's stall and drain rule: when a caller who takes nothing has lost the line, and
// what a wait for room does next.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/line/drain_rule.h"

namespace plat::serial {
namespace {

TEST(Stalled, OutputUntakenForTheLimit) {
  EXPECT_FALSE(Stalled(kStallLimitMs, 0, 0));  // nothing queued: nothing to take
  EXPECT_FALSE(Stalled(kStallLimitMs - 1, 10, 0));
  EXPECT_TRUE(Stalled(kStallLimitMs, 10, 0));
  EXPECT_FALSE(Stalled(kStallLimitMs, 10, 1));  // it took some a moment later
}

struct DrainCase {
  const char* name;
  int64_t now;
  size_t queued, level;
  int64_t progress_ms, give_up_at;
  DrainStep step;
  int wait_ms;
};

TEST(DrainNext, DoneAtTheLevelGivesUpAtTheCallersTimeAndWaitsNoLongerThanASecond) {
  const int64_t t = 500000;
  const DrainCase cases[] = {
      {"down to the level", t, 100, 100, t, 0, DrainStep::kDone, 0},
      {"empty", t, 0, 0, t, 0, DrainStep::kDone, 0},
      {"the caller's time is up", t, 200, 100, t, t, DrainStep::kGiveUp, 0},
      {"time up, though at the level", t, 50, 100, t, t, DrainStep::kDone, 0},
      {"taken a moment ago", t, 200, 100, t, 0, DrainStep::kWait, kDrainLookMs},
      {"the stall limit in 300 ms", t, 200, 100, t - kStallLimitMs + 300, 0, DrainStep::kWait, 300},
      {"the stall limit passed", t, 200, 100, t - kStallLimitMs - 5, 0, DrainStep::kWait, 0},
      {"the caller's time up in 40 ms", t, 200, 100, t, t + 40, DrainStep::kWait, 40},
  };
  for (const DrainCase& c : cases) {
    const DrainChoice got = DrainNext(c.now, c.queued, c.level, c.progress_ms, c.give_up_at);
    EXPECT_EQ(got.step, c.step) << c.name;
    if (c.step == DrainStep::kWait) {
      EXPECT_EQ(got.wait_ms, c.wait_ms) << c.name;
    }
  }
}

}  // namespace
}  // namespace plat::serial
