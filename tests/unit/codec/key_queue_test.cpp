// The bounded type-ahead: keys kept in order up to the bound, what does not fit dropped (an
// extended key whole), the ring reused as keys are taken.
#include "codec/key_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::linux_platform::KeyQueue;

std::string TakeAll(KeyQueue* q) {
  std::string out;
  while (!q->Empty()) out.push_back(static_cast<char>(q->Take()));
  return out;
}

TEST(KeyQueue, KeepsWhatFitsAndDropsTheRestWhole) {
  struct Case {
    const char* name;
    size_t bound;
    std::string put;
    bool whole;
    std::string kept;
  };
  const std::string up("\0H", 2);
  const Case kCases[] = {
      {"fits", 8, "ab" + up + "c", true, "ab" + up + "c"},
      {"exactly", 4, "ab" + up, true, "ab" + up},
      {"cut_between_keys", 3, "abcd", false, "abc"},
      // One byte of room left: the extended key and every key after it are dropped.
      {"extended_key_whole", 3, "ab" + up + "c", false, "ab"},
      {"half_an_extended_key_is_none", 8, "ab" + std::string(1, '\0'), true, "ab"},
  };
  for (const Case& c : kCases) {
    KeyQueue q(c.bound);
    EXPECT_EQ(q.Put(c.put), c.whole) << c.name;
    EXPECT_EQ(TakeAll(&q), c.kept) << c.name;
    EXPECT_EQ(q.Take(), 0) << c.name << ": an empty queue gives 0";
  }
}

TEST(KeyQueue, TheRingWrapsAndKeepsTheOrder) {
  KeyQueue q(4);
  std::string taken;
  for (int round = 0; round < 5; ++round) {
    EXPECT_TRUE(q.Put("xyz"));
    EXPECT_FALSE(q.Put("12")) << "one byte of room: '1' fits, the bound is then reached";
    EXPECT_EQ(q.Size(), 4u);
    taken += TakeAll(&q);
  }
  EXPECT_EQ(taken, "xyz1xyz1xyz1xyz1xyz1");
  EXPECT_TRUE(q.PutByte(0));
  q.Clear();
  EXPECT_TRUE(q.Empty());
}

}  // namespace
