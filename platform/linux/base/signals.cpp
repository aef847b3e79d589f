// Signals and the wake pipe (see signals.h). Everything a handler touches is a sig_atomic_t
// flag, the wake pipe, the terminals' table (raw_terminal.h), the screen's own descriptor or an
// async-signal-safe call.
#include "platform/linux/base/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/linux/base/loop.h"
#include "platform/linux/base/raw_terminal.h"

namespace plat::linux_platform {

namespace {

constexpr int kRequestsToStop[] = {SIGHUP,  SIGTERM,   SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                                   SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kFaultCount = sizeof kFaults / sizeof kFaults[0];

volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_resume = 0;
int g_wake[2] = {-1, -1};
bool g_hangup_noted = false;
bool g_quiet = false;
struct sigaction g_fault_before[kFaultCount];  // what handled each fault before us
struct sigaction g_on_stop {};
SignalActions g_actions;

void Wake() {
  char b = 0;
  ssize_t r = write(g_wake[1], &b, 1);
  static_cast<void>(r);
}

void OnSignal(int sig) {
  int saved_errno = errno;
  if (sig == SIGINT) {
    g_break = 1;
  } else if (sig == SIGWINCH) {
    g_winch = 1;
  } else {
    g_hangup = 1;
    // (a send blocked on a caller who stopped reading gives up at once)
    if (g_actions.hangup_in_handler != nullptr) g_actions.hangup_in_handler();
  }
  Wake();
  errno = saved_errno;
}

// A fault must not leave a terminal raw. Then the handler that was there before takes over: a
// fault raised by the kernel happens again when the handler returns, one sent (kill, abort) is
// raised again.
void OnFault(int sig, siginfo_t* info, void*) {
  for (int i = 0; i < kFaultCount; ++i) {
    if (kFaults[i] == sig) sigaction(sig, &g_fault_before[i], nullptr);  // first: once only
  }
  if (g_actions.reset_in_handler != nullptr) g_actions.reset_in_handler();
  TerminalsPutBackInSignal();
  if (info == nullptr || info->si_code <= 0) raise(sig);  // SA_NODEFER: delivered at once
}

// Ctrl-Z's signal: the terminals as found while the process is stopped, then the stop itself
// (the default action, so that the shell sees a stopped job). In a process group that no shell
// controls the system does not stop it: the call goes straight on.
void OnStop(int) {
  int saved_errno = errno;
  if (g_actions.reset_in_handler != nullptr) g_actions.reset_in_handler();
  TerminalsPutBackInSignal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  raise(SIGTSTP);  // blocked in this handler: pending until the unblock, which stops here
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  sigaction(SIGTSTP, &g_on_stop, nullptr);  // continued (or never stopped)
  TerminalsSetRawInSignal();
  g_resume = 1;
  Wake();
  errno = saved_errno;
}

// Also after a stop that was not ours (SIGSTOP): the shell may have written over the screen.
void OnContinue(int) {
  int saved_errno = errno;
  TerminalsSetRawInSignal();
  g_resume = 1;
  Wake();
  errno = saved_errno;
}

// The fault handlers need a stack of their own: a stack that ran out is a fault too.
void AlternateStack() {
  stack_t now{};
  if (sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE) == 0) return;  // has one
  static char stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = sizeof stack;
  sigaltstack(&ss, nullptr);
}

// The wake pipe as a source: a signal's byte ends the wait, and a wait for keys or the line
// returns at once after a hang-up signal. The one place a hang-up is noted: every wait passes
// here before it sleeps, and again when a signal woke it.
bool WakeBeforeSleep(LoopSource* self, unsigned asked) {
  self->fd = g_wake[0];
  const bool noted = NoteHangup();
  return asked != kWaitNone && noted;
}
void WakeReady(LoopSource*, unsigned got) {
  if (got & kLoopIn) DrainWake();
  NoteHangup();
}
LoopSource g_wake_source;

}  // namespace

void SetSignalActions(const SignalActions& actions) {
  g_actions = actions;
}

void InstallSignals() {
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("qscan: pipe");
    _exit(1);
  }
  g_wake_source.want = kLoopIn;
  g_wake_source.before_sleep = WakeBeforeSleep;
  g_wake_source.ready = WakeReady;
  g_wake_source.rank = kRankWake;
  LoopAdd(&g_wake_source);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);  // the write past the file size limit fails (EFBIG) and says so
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal ends a wait
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGWINCH, &sa, nullptr);
  for (int sig : kRequestsToStop) sigaction(sig, &sa, nullptr);

  g_on_stop.sa_handler = OnStop;
  sigemptyset(&g_on_stop.sa_mask);
  sigaction(SIGTSTP, &g_on_stop, nullptr);
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  sigaction(SIGCONT, &cont, nullptr);

  AlternateStack();
  struct sigaction fault {};
  fault.sa_sigaction = OnFault;
  sigemptyset(&fault.sa_mask);
  fault.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  for (int i = 0; i < kFaultCount; ++i) {
    // (A fault ignored from the start stays ignored.)
    if (sigaction(kFaults[i], nullptr, &g_fault_before[i]) == 0 &&
        g_fault_before[i].sa_handler != SIG_IGN)
      sigaction(kFaults[i], &fault, nullptr);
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

bool TakeResumeSignal() {
  if (!g_resume) return false;
  g_resume = 0;
  return true;
}

bool HangupSignalled() {
  return g_hangup != 0;
}

bool HangupPending() {
  return g_quiet ? g_hangup_noted : g_hangup != 0;
}

bool HangupNoted() {
  return g_hangup_noted;
}

bool NoteHangup() {
  if (g_quiet) return g_hangup_noted;
  if (g_hangup && !g_hangup_noted) {
    if (g_actions.before_noted != nullptr) g_actions.before_noted();
    g_hangup_noted = true;
    if (g_actions.hangup_in_handler != nullptr) g_actions.hangup_in_handler();
  }
  return g_hangup_noted;
}

void QuietSignals() {
  g_quiet = true;
}

}  // namespace plat::linux_platform
