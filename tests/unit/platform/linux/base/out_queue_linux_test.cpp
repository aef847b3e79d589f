// The bounded output queue: the bound and its "dropped" mark, a reader that takes part of the
// output, a stalled reader losing only what it has not begun, and a reader gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/linux/base/out_queue.h"

namespace {

using plat::linux_platform::OutQueue;

// The reader: takes at most g_room bytes in all, then has no room; g_gone: it is gone.
std::string g_taken;
size_t g_room = 0;
bool g_gone = false;

long Reader(int, const char* bytes, size_t len) {
  if (g_gone) return OutQueue::kFailed;
  const size_t n = std::min(len, g_room);
  if (n == 0) return OutQueue::kBlocked;
  g_taken.append(bytes, n);
  g_room -= n;
  return static_cast<long>(n);
}

class OutQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_taken.clear();
    g_room = 0;
    g_gone = false;
  }
};

TEST_F(OutQueueTest, OutputPastTheBoundIsRefusedAndMarked) {
  OutQueue q(8);
  EXPECT_TRUE(q.Add("abcde"));
  EXPECT_FALSE(q.dropped());
  EXPECT_FALSE(q.Add("fghi"));  // 9 > 8: nothing of it queued
  EXPECT_EQ(q.size(), 5u);
  EXPECT_TRUE(q.TakeDropped());
  EXPECT_FALSE(q.TakeDropped());  // once
  EXPECT_TRUE(q.Add("fgh"));      // exactly the bound
  g_room = 100;
  EXPECT_EQ(q.Send(0, Reader), OutQueue::kDrained);
  EXPECT_EQ(g_taken, "abcdefgh");
  EXPECT_TRUE(q.empty());
}

TEST_F(OutQueueTest, AReaderWithLittleRoomGetsTheRestInOrderLater) {
  OutQueue q(64);
  q.Add("one,");
  q.Add("two,");
  g_room = 6;
  EXPECT_EQ(q.Send(0, Reader), OutQueue::kBlocked);
  q.Add("three");
  EXPECT_EQ(q.size(), 7u);
  g_room = 100;
  EXPECT_EQ(q.Send(0, Reader), OutQueue::kDrained);
  EXPECT_EQ(g_taken, "one,two,three");
}

TEST_F(OutQueueTest, AStalledReaderLosesOnlyWhatItHasNotBegun) {
  OutQueue q(64);
  q.Add("frame-1;");
  g_room = 3;
  q.Send(0, Reader);  // "fra" taken: the reader is inside frame 1
  q.Add("frame-2;");
  q.Add("frame-3;");
  q.DropUnbegun();
  EXPECT_TRUE(q.dropped());
  g_room = 100;
  EXPECT_EQ(q.Send(0, Reader), OutQueue::kDrained);
  EXPECT_EQ(g_taken, "frame-1;");  // whole: never left inside a frame
  // Nothing begun: everything goes.
  q.Add("frame-4;");
  q.DropUnbegun();
  EXPECT_TRUE(q.empty());
}

TEST_F(OutQueueTest, AReaderGoneEmptiesTheQueue) {
  OutQueue q(64);
  q.Add("lost");
  g_gone = true;
  EXPECT_EQ(q.Send(0, Reader), OutQueue::kFailed);
  EXPECT_TRUE(q.empty());
}

}  // namespace
