// The signal table: what every signal does once the handlers are installed, found by sending
// it to a child process and looking at the effect (the flag it sets and the wake of the wait,
// a stop, the death by a fault), against the table below. A signal that is handled anew, or
// handled otherwise, fails here until this table says so too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/base/signals.h"

namespace {

using namespace plat::linux_platform;

enum class Class {
  kDefault,      // left as the system has it
  kIgnored,      // the write that would raise it fails instead
  kBreak,        // the PC's Ctrl-Break
  kStopRequest,  // the carrier is dropped: the call ends through its lost-carrier path
  kFault,        // the terminals put back, then the signal's own course (the process dies)
  kStop,         // the terminals put back, the process stops; continued, taken raw again
  kContinue,     // the terminals taken raw again, the screen redrawn
  kResize,       // a new terminal size
  kUnclear,      // more than one effect, none, or no wake of the wait
};

const char* Name(Class c) {
  static const char* const kNames[] = {"default", "ignored",  "Ctrl-Break", "stop request", "fault",
                                       "stop",    "continue", "resize",     "unclear"};
  return kNames[static_cast<int>(c)];
}

struct Expected {
  int sig;
  const char* name;
  Class what;
};

// Every standard signal of Linux; the real-time ones are all left as they are.
const Expected kTable[] = {
    {SIGHUP, "SIGHUP", Class::kStopRequest},   {SIGINT, "SIGINT", Class::kBreak},
    {SIGQUIT, "SIGQUIT", Class::kStopRequest}, {SIGILL, "SIGILL", Class::kFault},
    {SIGTRAP, "SIGTRAP", Class::kFault},       {SIGABRT, "SIGABRT", Class::kFault},
    {SIGBUS, "SIGBUS", Class::kFault},         {SIGFPE, "SIGFPE", Class::kFault},
    {SIGKILL, "SIGKILL", Class::kDefault},     {SIGUSR1, "SIGUSR1", Class::kStopRequest},
    {SIGSEGV, "SIGSEGV", Class::kFault},       {SIGUSR2, "SIGUSR2", Class::kStopRequest},
    {SIGPIPE, "SIGPIPE", Class::kIgnored},     {SIGALRM, "SIGALRM", Class::kStopRequest},
    {SIGTERM, "SIGTERM", Class::kStopRequest}, {SIGSTKFLT, "SIGSTKFLT", Class::kStopRequest},
    {SIGCHLD, "SIGCHLD", Class::kDefault},     {SIGCONT, "SIGCONT", Class::kContinue},
    {SIGSTOP, "SIGSTOP", Class::kDefault},     {SIGTSTP, "SIGTSTP", Class::kStop},
    {SIGTTIN, "SIGTTIN", Class::kDefault},     {SIGTTOU, "SIGTTOU", Class::kDefault},
    {SIGURG, "SIGURG", Class::kDefault},       {SIGXCPU, "SIGXCPU", Class::kStopRequest},
    {SIGXFSZ, "SIGXFSZ", Class::kIgnored},     {SIGVTALRM, "SIGVTALRM", Class::kStopRequest},
    {SIGPROF, "SIGPROF", Class::kStopRequest}, {SIGWINCH, "SIGWINCH", Class::kResize},
    {SIGIO, "SIGIO", Class::kDefault},         {SIGPWR, "SIGPWR", Class::kStopRequest},
    {SIGSYS, "SIGSYS", Class::kFault},
};

// The child exits with kExitBase plus its class; a continue after a stop is told apart by the
// parent, which saw the stop.
constexpr int kExitBase = 10;
int Exit(Class c) {
  return kExitBase + static_cast<int>(c);
}

// In the child: installs the handlers, then looks at sig's disposition and, where the
// handlers are ours, raises it and reports the one effect it had.
int ClassifyInChild(int sig) {
  struct sigaction before {};
  sigaction(sig, nullptr, &before);
  InstallSignals();
  struct sigaction now {};
  if (sigaction(sig, nullptr, &now) != 0) return Exit(Class::kUnclear);
  if ((now.sa_flags & SA_SIGINFO) != 0) {
    // Ours, in front of a handler that was there before (a sanitizer's): not raised.
    if (before.sa_handler != SIG_DFL) return Exit(Class::kFault);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    raise(sig);
    return Exit(Class::kUnclear);  // the fault did not end the process
  }
  if (now.sa_handler == SIG_DFL) return Exit(Class::kDefault);
  if (now.sa_handler == SIG_IGN) return Exit(Class::kIgnored);
  DrainWake();
  raise(sig);
  char byte = 0;
  const bool woke = read(WakeFd(), &byte, 1) == 1;
  const int effects = (BreakSignalled() ? 1 : 0) | (HangupSignalled() ? 2 : 0) |
                      (TakeResizeSignal() ? 4 : 0) | (TakeResumeSignal() ? 8 : 0);
  if (!woke) return Exit(Class::kUnclear);
  const Class by_effect[] = {Class::kUnclear, Class::kBreak,   Class::kStopRequest,
                             Class::kUnclear, Class::kResize,  Class::kUnclear,
                             Class::kUnclear, Class::kUnclear, Class::kContinue};
  return Exit(effects < 9 ? by_effect[effects] : Class::kUnclear);
}

// What sig does in a child of its own process group (so that a stop stops it), which is
// continued when it stops.
Class Observe(int sig) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    _exit(ClassifyInChild(sig));
  }
  if (pid < 0) return Class::kUnclear;
  int status = 0;
  bool stopped = false;
  while (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
    stopped = true;
    kill(pid, SIGCONT);
  }
  if (WIFSIGNALED(status)) return WTERMSIG(status) == sig ? Class::kFault : Class::kUnclear;
  if (!WIFEXITED(status)) return Class::kUnclear;
  const int code = WEXITSTATUS(status) - kExitBase;
  if (code < 0 || code > static_cast<int>(Class::kUnclear)) return Class::kUnclear;
  const auto c = static_cast<Class>(code);
  return c == Class::kContinue && stopped ? Class::kStop : c;
}

TEST(SignalTableTest, EveryStandardSignalDoesWhatTheTableSays) {
  for (int sig = 1; sig < SIGRTMIN; ++sig) {
    const Expected* row = nullptr;
    for (const Expected& e : kTable) {
      if (e.sig == sig) row = &e;
    }
    if (row == nullptr) {
      // Numbers that glibc keeps for itself below SIGRTMIN are no signal of ours.
      if (sig > SIGSYS) continue;
      ADD_FAILURE() << "signal " << sig << " (" << strsignal(sig) << ") is not in the table";
      continue;
    }
    EXPECT_STREQ(Name(Observe(sig)), Name(row->what)) << row->name;
  }
}

TEST(SignalTableTest, RealTimeSignalsAreLeftAlone) {
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    EXPECT_STREQ(Name(Observe(sig)), Name(Class::kDefault)) << "SIGRTMIN+" << sig - SIGRTMIN;
}

}  // namespace
