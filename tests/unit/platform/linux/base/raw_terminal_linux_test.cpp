// Setting a terminal raw and putting it back, on a real pty: the sysop's terminal named as the
// line too (taken twice, put back in either order), a descriptor closed before the put-back,
// and the signal handlers' put-back and retake of a stop and a continue.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/base/raw_terminal.h"

namespace {

using plat::linux_platform::RawUse;
using plat::linux_platform::TerminalPutBack;
using plat::linux_platform::TerminalSave;
using plat::linux_platform::TerminalSetRaw;
using plat::linux_platform::TerminalsPutBackInSignal;
using plat::linux_platform::TerminalsSetRawInSignal;
using plat::linux_platform::TerminalTakeRaw;

struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    if (slave >= 0) close(slave);
  }
  termios Now() const {
    termios t{};
    EXPECT_EQ(tcgetattr(master, &t), 0);  // the master reports the slave's settings
    return t;
  }
};

bool Same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool Raw(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

TEST(RawTerminal, TakenTwiceIsPutBackAsFoundInEitherOrder) {
  for (bool screen_first : {true, false}) {
    Pty pty;
    const termios found = pty.Now();
    const int screen = TerminalTakeRaw(pty.slave, RawUse::kScreen);
    const int line = TerminalTakeRaw(pty.slave, RawUse::kLine);
    ASSERT_GE(screen, 0);
    ASSERT_GE(line, 0);
    EXPECT_TRUE(Raw(pty.Now()));
    TerminalPutBack(screen_first ? screen : line, false);
    TerminalPutBack(screen_first ? line : screen, false);
    EXPECT_TRUE(Same(pty.Now(), found)) << "screen first: " << screen_first;
  }
}

TEST(RawTerminal, PutBackAfterTheDescriptorWasClosed) {
  Pty pty;
  const termios found = pty.Now();
  const int slot = TerminalTakeRaw(pty.slave, RawUse::kScreen);
  ASSERT_GE(slot, 0);
  close(pty.slave);  // the line on the sysop's own descriptor, closed at the end of the call
  pty.slave = -1;
  TerminalPutBack(slot, true);
  EXPECT_TRUE(Same(pty.Now(), found));
}

TEST(RawTerminal, StopAndContinueFromTheHandlers) {
  Pty pty;
  const termios found = pty.Now();
  const int slot = TerminalSave(pty.slave, RawUse::kKeys);
  ASSERT_TRUE(TerminalSetRaw(slot));
  const termios raw = pty.Now();
  TerminalsPutBackInSignal();
  EXPECT_TRUE(Same(pty.Now(), found));
  TerminalsSetRawInSignal();
  EXPECT_TRUE(Same(pty.Now(), raw));
  TerminalPutBack(slot, false);
  EXPECT_TRUE(Same(pty.Now(), found));
  // Once put back, the handlers leave it alone.
  TerminalsSetRawInSignal();
  EXPECT_TRUE(Same(pty.Now(), found));
}

TEST(RawTerminal, NoTerminalNoSlot) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(TerminalSave(p[0], RawUse::kKeys), -1);
  close(p[0]);
  close(p[1]);
}

}  // namespace
