// The event loop's order and its sleeps, over real pipes: hooks by rank, a ready source means
// no sleep, due times end the sleep and are told, a source taken away is not called, and the
// interrupt ends a wait for one descriptor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/base/loop.h"

namespace {

namespace lp = plat::linux_platform;

// What the hooks did, in order: "before:NAME", "ready:NAME:GOT".
std::vector<std::string> g_log;

struct Probe {
  std::string name;
  bool ready_now = false;            // the before-sleep hook finds something to act on
  lp::LoopSource* remove = nullptr;  // taken away by this one's ready hook
  lp::LoopSource source;
};

bool ProbeBefore(lp::LoopSource* self, unsigned) {
  const Probe* p = static_cast<Probe*>(self->data);
  g_log.push_back("before:" + p->name);
  return p->ready_now;
}

void ProbeReady(lp::LoopSource* self, unsigned got) {
  Probe* p = static_cast<Probe*>(self->data);
  g_log.push_back("ready:" + p->name + ":" + std::to_string(got));
  if (p->remove != nullptr) lp::LoopRemove(p->remove);
}

class LoopTest : public ::testing::Test {
 protected:
  Probe* Add(const std::string& name, int rank, int fd = -1, unsigned want = 0) {
    probes_.push_back(std::make_unique<Probe>());
    Probe* p = probes_.back().get();
    p->name = name;
    p->source.fd = fd;
    p->source.want = want;
    p->source.rank = rank;
    p->source.before_sleep = ProbeBefore;
    p->source.ready = ProbeReady;
    p->source.data = p;
    lp::LoopAdd(&p->source);
    return p;
  }
  void SetUp() override {
    g_log.clear();
    ASSERT_EQ(pipe(pipe_), 0);
  }
  void TearDown() override {
    for (auto& p : probes_) lp::LoopRemove(&p->source);
    lp::LoopSetInterrupt(nullptr);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  std::vector<std::unique_ptr<Probe>> probes_;
  int pipe_[2] = {-1, -1};
};

TEST_F(LoopTest, HooksRunByRankWhateverTheOrderAdded) {
  Add("screen", lp::kRankScreen);
  Add("keys", lp::kRankKeys);
  Add("line-out", lp::kRankLineOut);
  Add("screen-too", lp::kRankScreen);
  lp::Wait(0, lp::kWaitNone);
  EXPECT_EQ(g_log, (std::vector<std::string>{"before:line-out", "before:screen",
                                             "before:screen-too", "before:keys"}));
}

TEST_F(LoopTest, ASourceWithSomethingToActOnMeansNoSleep) {
  // The pipe is never written: a sleep would last until the bound (the test's timeout).
  Add("line-out", lp::kRankLineOut);
  Add("keys", lp::kRankKeys, pipe_[0], lp::kLoopIn)->ready_now = true;
  Add("line-in", lp::kRankLineIn);
  lp::Wait(-1, lp::kWaitKeys);
  EXPECT_EQ(g_log, (std::vector<std::string>{"before:line-out", "before:keys"}));
}

TEST_F(LoopTest, AReadyDescriptorIsHandedToItsSource) {
  Add("idle", lp::kRankWatch, pipe_[1], 0);
  Add("reader", lp::kRankLineIn, pipe_[0], lp::kLoopIn);
  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  lp::Wait(-1, lp::kWaitNone);
  EXPECT_EQ(g_log.back(), "ready:reader:" + std::to_string(lp::kLoopIn));
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "ready:idle:0"), 0);
}

TEST_F(LoopTest, TheFirstDueTimeEndsTheSleepAndIsTold) {
  Probe* soon = Add("soon", lp::kRankScreen, pipe_[0], lp::kLoopIn);
  Probe* later = Add("later", lp::kRankKeys);
  soon->source.due = lp::MonotonicMs() + 20;
  later->source.due = lp::MonotonicMs() + 60000;
  lp::Wait(60000, lp::kWaitNone);  // ends at the first due time, long before the bound
  EXPECT_EQ(g_log.back(), "ready:soon:" + std::to_string(lp::kLoopDue));
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "ready:later:" + std::to_string(lp::kLoopDue)),
            0);
}

TEST_F(LoopTest, ASourceTakenAwayByAnotherIsNotCalled) {
  Probe* first = Add("first", lp::kRankLineOut, pipe_[0], lp::kLoopIn);
  Probe* second = Add("second", lp::kRankLineIn, pipe_[0], lp::kLoopIn);
  first->remove = &second->source;
  second->source.due = lp::MonotonicMs();  // due as well: not told so once taken away
  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  lp::Wait(-1, lp::kWaitNone);
  EXPECT_EQ(g_log, (std::vector<std::string>{"before:first", "before:second",
                                             "ready:first:" + std::to_string(lp::kLoopIn)}));
  g_log.clear();
  lp::Wait(0, lp::kWaitNone);
  EXPECT_EQ(g_log, (std::vector<std::string>{"before:first",
                                             "ready:first:" + std::to_string(lp::kLoopIn)}));
}

bool g_interrupt = false;

TEST_F(LoopTest, AWaitForOneDescriptorEndsOnItOrTheInterrupt) {
  lp::LoopSetInterrupt([] { return g_interrupt; });
  // Served meanwhile: the interrupt is set by another source, as a Ctrl-C read by the keys.
  Probe* keys = Add("keys", lp::kRankKeys);
  keys->source.due = lp::MonotonicMs() + 10;
  keys->source.ready = [](lp::LoopSource*, unsigned) { g_interrupt = true; };
  EXPECT_EQ(lp::LoopWaitUntil(pipe_[0], lp::kLoopIn, lp::MonotonicMs() + 60000), -1);
  g_interrupt = false;
  keys->source.due = -1;
  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  EXPECT_EQ(lp::LoopWaitUntil(pipe_[0], lp::kLoopIn, lp::MonotonicMs() + 60000), 1);
  char c;
  ASSERT_EQ(read(pipe_[0], &c, 1), 1);
  EXPECT_EQ(lp::LoopWaitUntil(pipe_[0], lp::kLoopIn, lp::MonotonicMs() + 20), 0);
}

}  // namespace
