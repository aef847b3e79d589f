// Signals and the wake pipe (see signals.h). Everything a handler touches is a sig_atomic_t
// flag, the wake pipe or an async-signal-safe call.
#include "platform/linux/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/linux/raw_terminal.h"
#include "platform/linux/screen.h"
#include "platform/linux/serial.h"
#include "platform/platform.h"

namespace plat::linux_platform {

namespace {

volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_winch = 0;
int g_wake[2] = {-1, -1};
bool g_hangup_noted = false;
bool g_quiet = false;

void OnSignal(int sig) {
  int saved_errno = errno;
  if (sig == SIGINT) {
    g_break = 1;
  } else if (sig == SIGWINCH) {
    g_winch = 1;
  } else {
    g_hangup = 1;
    // Only sets a flag: a send blocked on a caller who stopped reading gives up at once.
    serial::DropCarrier();
  }
  char b = 0;
  ssize_t r = write(g_wake[1], &b, 1);
  static_cast<void>(r);
  errno = saved_errno;
}

// A crash must not leave a terminal raw.
void OnFatalSignal(int sig) {
  ScreenResetInSignal();
  TerminalsPutBackInSignal();
  raise(sig);  // the handler was reset to the default on entry
}

}  // namespace

void InstallSignals() {
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("qscan: pipe");
    _exit(1);
  }
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal ends a wait
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGWINCH}) sigaction(sig, &sa, nullptr);

  // Crash signals, where nothing else (a sanitizer) handles them already.
  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      sigaction(sig, &fatal, nullptr);
  }
}

int WakeFd() {
  return g_wake[0];
}

void DrainWake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

bool BreakSignalled() {
  return g_break != 0;
}

void ClearBreakSignal() {
  g_break = 0;
}

bool TakeResizeSignal() {
  if (!g_winch) return false;
  g_winch = 0;
  return true;
}

bool HangupSignalled() {
  return g_hangup != 0;
}

bool NoteHangup() {
  if (g_quiet) return g_hangup_noted;
  if (g_hangup && !g_hangup_noted) {
    if (!DoorIsOpen()) Halt(1);
    g_hangup_noted = true;
    serial::DropCarrier();
  }
  return g_hangup_noted;
}

void QuietSignals() {
  g_quiet = true;
}

}  // namespace plat::linux_platform
