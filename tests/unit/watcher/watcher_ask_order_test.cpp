// In what order the watcher asks node sockets, and when it stops asking a place.
#include <gtest/gtest.h>

#include <vector>

#include "watcher/ask_order.h"

namespace watcher {
namespace {

PlaceTally Tally(size_t waiting, int asking, int answered = 0, int silent = 0, bool ours = false) {
  PlaceTally t;
  t.waiting = waiting;
  t.asking = asking;
  t.answered = answered;
  t.silent = silent;
  t.ours = ours;
  return t;
}

TEST(NextPlace, TheFewestUnderWayFirstAndTheFirstOfEqualOnes) {
  struct Case {
    std::vector<PlaceTally> places;
    int next;
  };
  const Case cases[] = {
      {{}, -1},
      {{Tally(0, 3), Tally(0, 0)}, -1},                 // nothing waits
      {{Tally(5, 0, 0, 0, true), Tally(5, 0)}, 0},      // our own first
      {{Tally(1000, 15), Tally(1, 0)}, 1},              // a crowded place holds up no other
      {{Tally(1000, 2), Tally(3, 2), Tally(4, 2)}, 0},  // the first of equal ones
      {{Tally(0, 0), Tally(2, 5), Tally(9, 4)}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(NextPlace(c.places), c.next);
}

TEST(PassOver, AnotherUsersPlaceWhereNoneOfTheFirstAskedAnswered) {
  EXPECT_TRUE(PassOver(Tally(100, 12, 0, kSilentEnough)));
  EXPECT_FALSE(PassOver(Tally(100, 12, 0, kSilentEnough - 1)));  // not enough asked yet
  EXPECT_FALSE(PassOver(Tally(100, 12, 1, kSilentEnough + 5)));  // a door answered there
  EXPECT_FALSE(PassOver(Tally(100, 0, 0, 50, true)));            // our own: every one asked
  EXPECT_FALSE(PassOver(Tally(0, 0, 0, 50)));                    // nothing left to pass over
}

}  // namespace
}  // namespace watcher
