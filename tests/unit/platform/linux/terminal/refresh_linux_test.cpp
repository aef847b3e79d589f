// The sysop screen's refresh policy: when a wait draws the cells, and when a change while the
// console streams does.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/linux/terminal/refresh.h"

namespace plat::linux_platform {
namespace {

struct FrameCase {
  const char* name;
  int64_t now;
  bool dirty;
  int64_t last_wait_draw;
  bool draw;
  int due_ms;
};

TEST(FrameAtWait, DrawsAtMostOncePerFrameAndSaysWhenTheNextIsDue) {
  const FrameCase cases[] = {
      {"nothing changed", 1000, false, 0, false, -1},
      {"nothing changed just after a draw", 1000, false, 999, false, -1},
      {"changed long after the last draw", 1000, true, 0, true, -1},
      {"changed a frame after it", 1000, true, 1000 - kFrameMs, true, -1},
      {"changed just after it", 1000, true, 998, false, kFrameMs - 2},
      {"changed in the same ms", 1000, true, 1000, false, kFrameMs},
  };
  for (const FrameCase& c : cases) {
    const FrameChoice got = FrameAtWait(c.now, c.dirty, c.last_wait_draw);
    EXPECT_EQ(got.draw, c.draw) << c.name;
    EXPECT_EQ(got.due_ms, c.due_ms) << c.name;
  }
}

TEST(DrawWhileStreaming, OnlyOnceChangesHaveKeptComingForAWhile) {
  EXPECT_FALSE(DrawWhileStreaming(1000, 1000));
  EXPECT_FALSE(DrawWhileStreaming(1000 + kStreamDrawMs - 1, 1000));
  EXPECT_TRUE(DrawWhileStreaming(1000 + kStreamDrawMs, 1000));
}

}  // namespace
}  // namespace plat::linux_platform
