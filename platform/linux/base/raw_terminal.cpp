// Raw terminal settings (see raw_terminal.h). A plain array: the signal handlers read it.
#include "platform/linux/base/raw_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace plat::linux_platform {

namespace {

struct Taken {
  int fd = -1;  // our own descriptor on the terminal
  dev_t dev = 0;
  RawUse use = RawUse::kKeys;
  bool held = false;  // not yet put back
  termios found{};
};

constexpr int kSlots = 4;  // the sysop's keyboard and screen, a line's input and output
Taken g_taken[kSlots];

// The kind's raw settings over the settings found (plain arithmetic: also for the handlers).
termios RawFrom(const Taken& t) {
  termios tio = t.found;
  tio.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (t.use != RawUse::kKeys) tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (t.use == RawUse::kLine) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    tio.c_cflag |= CS8 | CREAD;
  }
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return tio;
}

}  // namespace

int TerminalSave(int fd, RawUse use) {
  struct stat st {};
  termios found{};
  if (tcgetattr(fd, &found) != 0 || fstat(fd, &st) != 0) return -1;
  for (const Taken& t : g_taken) {
    if (t.held && t.dev == st.st_rdev) found = t.found;  // taken already: as found then
  }
  for (int i = 0; i < kSlots; ++i) {
    Taken& t = g_taken[i];
    if (t.held) continue;
    t.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (t.fd < 0) return -1;
    t.dev = st.st_rdev;
    t.use = use;
    t.found = found;
    t.held = true;
    return i;
  }
  return -1;
}

bool TerminalSetRaw(int slot) {
  if (slot < 0 || slot >= kSlots || !g_taken[slot].held) return false;
  const Taken& t = g_taken[slot];
  termios tio = RawFrom(t);
  return tcsetattr(t.fd, TCSANOW, &tio) == 0;
}

int TerminalTakeRaw(int fd, RawUse use) {
  int slot = TerminalSave(fd, use);
  TerminalSetRaw(slot);
  return slot;
}

void TerminalPutBack(int slot, bool flush_input) {
  if (slot < 0 || slot >= kSlots || !g_taken[slot].held) return;
  Taken& t = g_taken[slot];
  // TCSANOW and a separate flush: TCSAFLUSH would first wait for the output to drain.
  tcsetattr(t.fd, TCSANOW, &t.found);
  if (flush_input) tcflush(t.fd, TCIFLUSH);
  t.held = false;
  close(t.fd);
  t.fd = -1;
}

void TerminalsPutBackInSignal() {
  for (const Taken& t : g_taken) {
    if (t.held) tcsetattr(t.fd, TCSANOW, &t.found);
  }
}

void TerminalsSetRawInSignal() {
  for (const Taken& t : g_taken) {
    if (!t.held) continue;
    termios tio = RawFrom(t);
    tcsetattr(t.fd, TCSANOW, &tio);
  }
}

}  // namespace plat::linux_platform
