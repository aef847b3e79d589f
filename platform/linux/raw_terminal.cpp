// Raw terminal settings (see raw_terminal.h). A plain array: the crash handler reads it.
#include "platform/linux/raw_terminal.h"

#include <termios.h>
#include <unistd.h>

namespace plat::linux_platform {

namespace {

struct Taken {
  int fd = -1;
  RawUse use = RawUse::kKeys;
  bool held = false;  // not yet put back
  termios found{};
};

constexpr int kSlots = 4;  // the sysop's keyboard and screen, a line's input and output
Taken g_taken[kSlots];

}  // namespace

int TerminalSave(int fd, RawUse use) {
  for (int i = 0; i < kSlots; ++i) {
    // The first slot not held is reused, so slot numbers stay below kSlots; with all four held the
    // loop falls through to -1.
    Taken& t = g_taken[i];
    if (t.held) continue;
    if (tcgetattr(fd, &t.found) != 0) return -1;
    t.fd = fd;
    t.use = use;
    // Set after fd and found, because TerminalsPutBackInSignal uses both as soon as held is true.
    t.held = true;
    return i;
  }
  return -1;
}

bool TerminalSetRaw(int slot) {
  if (slot < 0 || slot >= kSlots || !g_taken[slot].held) return false;
  const Taken& t = g_taken[slot];
  // Works on a copy: found must stay as saved for the way back.
  termios tio = t.found;
  tio.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (t.use != RawUse::kKeys) tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (t.use == RawUse::kLine) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    tio.c_cflag |= CS8 | CREAD;
  }
  // A read returns once one byte is there, with no timer.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(t.fd, TCSANOW, &tio) == 0;
}

int TerminalTakeRaw(int fd, RawUse use) {
  int slot = TerminalSave(fd, use);
  // A failed save gives slot -1, which the range check in TerminalSetRaw turns away.
  TerminalSetRaw(slot);
  return slot;
}

void TerminalPutBack(int slot, bool flush_input) {
  if (slot < 0 || slot >= kSlots || !g_taken[slot].held) return;
  Taken& t = g_taken[slot];
  // TCSAFLUSH also waits until written output has gone out; TCSANOW does not wait.
  tcsetattr(t.fd, flush_input ? TCSAFLUSH : TCSANOW, &t.found);
  t.held = false;
}

void TerminalsPutBackInSignal() {
  for (Taken& t : g_taken) {
    // held stays true, so a later TerminalPutBack still acts on the slot.
    if (t.held) tcsetattr(t.fd, TCSANOW, &t.found);
  }
}

}  // namespace plat::linux_platform
