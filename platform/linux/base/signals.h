// Signals and the wake pipe. The handlers only set flags and write a byte to the wake pipe, so
// that a wait of the event loop (loop.h) returns; the flags are acted on outside the handler
// (NoteHangup, and the screen for a new terminal size or a continue after a stop). The handlers of
// a crash and of a stop touch the terminals themselves, with async-signal-safe calls only.
//
// What each signal does:
//   SIGINT                          the PC's Ctrl-Break
//   SIGHUP, SIGTERM, and the other  the carrier is dropped: the call ends through its
//   requests to stop: SIGQUIT,      lost-carrier path (before the door is open the process
//   SIGUSR1, SIGUSR2, SIGALRM,      ends with exit code 1)
//   SIGXCPU, SIGVTALRM, SIGPROF,
//   SIGPWR, SIGSTKFLT
//   SIGSEGV, SIGBUS, SIGFPE,        a fault: the terminals are put back, then the signal takes
//   SIGILL, SIGABRT, SIGSYS,        its default course (a core dump) or goes on to the handler
//   SIGTRAP                         that was there before (a sanitizer's)
//   SIGTSTP                         the terminals are put back, then the process stops
//   SIGCONT                         the terminals are taken raw again, the screen redrawn
//   SIGWINCH                        a new terminal size
//   SIGPIPE, SIGXFSZ                ignored: the write fails instead (a caller gone, a file
//                                   past the size limit), and that is acted on where it is
#pragma once

namespace plat::linux_platform {

// What the flags mean, installed by the process (process.cpp) before InstallSignals; each may
// be null.
struct SignalActions {
  // In the handler of a request to stop, and again when the hang-up is noted
  // (async-signal-safe): the carrier dropped.
  void (*hangup_in_handler)() = nullptr;
  // In the handler of a fault or a stop, before the terminals are put back
  // (async-signal-safe): the screen's colours and cursor back.
  void (*reset_in_handler)() = nullptr;
  // When a hang-up is first noted, outside the handler (may end the process).
  void (*before_noted)() = nullptr;
};
void SetSignalActions(const SignalActions& actions);

// Installs the handlers. Opens the wake pipe first; exits when it cannot.
void InstallSignals();

// The read end of the wake pipe (-1 before InstallSignals), and emptying it after a wake.
int WakeFd();
void DrainWake();

bool BreakSignalled();  // SIGINT since the last ClearBreakSignal
void ClearBreakSignal();
bool TakeResizeSignal();  // SIGWINCH since the last call
bool TakeResumeSignal();  // SIGCONT since the last call: the terminal shows something else
bool HangupSignalled();   // a signal to end the call came (whether or not noted yet)

// Acts on a hang-up signal (SignalActions::before_noted, then the carrier dropped: before the
// door is open the process ends with exit code 1; after that the line counts as gone and the
// door ends the call itself). True once a hang-up was noted. Does nothing (and answers as before)
// once the process has begun to exit. The wake pipe's source calls it in every wait; nothing
// else does.
bool NoteHangup();
// What NoteHangup would answer, without acting on it: the queries (the table's hangup_pending,
// a delay's end) read this, so that no query ends the process. HangupNoted: a wait has noted it
// (a key read gives up only then, so that it waits, and the hang-up is acted on, first).
bool HangupPending();
bool HangupNoted();
void QuietSignals();  // the exit sequence has begun: NoteHangup acts no more

}  // namespace plat::linux_platform
