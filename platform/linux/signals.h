// Signals and the wake pipe. The handlers only set flags and write a byte to the wake pipe, so
// that a wait in poll() returns; the flags are acted on outside the handler (NoteHangup, and
// the screen for a new terminal size).
#pragma once

namespace plat::linux_platform {

// Installs the handlers: SIGINT is the PC's Ctrl-Break, SIGHUP and SIGTERM drop the carrier,
// SIGWINCH is a new terminal size, SIGPIPE is ignored, and a crash signal puts the terminals
// back before the process dies. Opens the wake pipe first; exits when it cannot.
void InstallSignals();

// The read end of the wake pipe (-1 before InstallSignals), and emptying it after a wake.
int WakeFd();
void DrainWake();

bool BreakSignalled();  // SIGINT since the last ClearBreakSignal
void ClearBreakSignal();
bool TakeResizeSignal();  // SIGWINCH since the last call
bool HangupSignalled();   // SIGHUP or SIGTERM came (whether or not noted yet)

// Acts on a hang-up signal: before the door is open it ends the process (exit code 1); after
// that the line counts as gone and the door ends the call itself. True once a hang-up was
// noted. Does nothing (and answers as before) once the process has begun to exit.
bool NoteHangup();
void QuietSignals();  // the exit sequence has begun: NoteHangup acts no more

}  // namespace plat::linux_platform
