// The process: set-up in Start (the table installed, the signals, the sysop's terminal taken
// for the screen and the keys) and the exit sequence, whether the door halts or main returns.
#include "platform/linux/process/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/base/loop.h"
#include "platform/linux/base/raw_terminal.h"
#include "platform/linux/base/signals.h"
#include "platform/linux/line/serial.h"
#include "platform/linux/process/dos_answers.h"
#include "platform/linux/sysop/sysop.h"
#include "platform/linux/terminal/terminal.h"
#include "platform/linux/watch/watch_server.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace plat::linux_platform {

static_assert(kScreenPlainHold == kSysopHold, "the screen holds plain text as the sysop's side");

namespace {

bool g_started = false, g_exiting = false;
int g_screen_slot = -1, g_keys_slot = -1;  // the sysop's terminal, as taken
bool g_screen_started = false, g_keys_started = false;

// The last screen drawn, then the sysop's terminal settings as found.
void FinishTerminal() {
  ScreenFinish();
  // The screen first: taken after the keys on the same terminal, it found that raw.
  TerminalPutBack(g_screen_slot, true);
  TerminalPutBack(g_keys_slot, true);
  g_keys_slot = g_screen_slot = -1;
}

// On the end-of-run chain: the console's last output is shown before the chain's end. A
// process that ends before its port is known writes as though every setting were the line.
void ExitRoutine() {
  if (!SysopLineDecided()) SysopLineUnknown();
  ScreenFlush();
}

// A process that ends without Halt (main returning, exit()) puts the terminal back too.
void AtExit() {
  if (g_exiting) return;
  g_exiting = true;
  QuietSignals();
  if (!SysopLineDecided()) SysopLineUnknown();
  FinishTerminal();
  WatchStop();
  serial::Restore();
  SysopWriteAtExit(PendingReport());
}

// Descriptors 0 to 2 closed by whoever started us are opened on /dev/null before anything
// else is opened: otherwise the first descriptor opened (the wake pipe, the caller's socket)
// would take one, and the runtime error report or plain text would reach it.
void GuardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);  // the lowest free descriptor: this one
    if (null >= 0 && null != fd) close(null);
  }
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// The screen and the keys, each on its terminal once that cannot be the caller's line.
void TakeSysopTerminal() {
  if (!g_started || g_exiting) return;
  const bool screen = !g_screen_started && !SysopMayBeLine(1);
  const bool keys = !g_keys_started && !SysopMayBeLine(0);
  if (screen) {
    g_screen_started = true;
    const bool interactive = isatty(1) != 0;
    if (interactive) g_screen_slot = TerminalTakeRaw(1, RawUse::kScreen);
    ScreenStart(interactive);
  }
  if (keys) {
    g_keys_started = true;
    const int key_fd = isatty(0) != 0 ? 0 : -1;
    const bool shares_screen = ScreenInteractive() && SameTerminal(0, 1);
    if (key_fd >= 0 && !shares_screen) g_keys_slot = TerminalTakeRaw(0, RawUse::kKeys);
    KeysStart(key_fd);
  }
}

}  // namespace

void ExitProcessOp(int code) {
  g_exiting = true;
  QuietSignals();
  if (!SysopLineDecided()) SysopLineUnknown();
  std::fflush(nullptr);
  serial::SendQueuedWithin(2000);
  FinishTerminal();
  WatchStop();  // the last frame and the end of the call to the watchers
  serial::Restore();
  SysopWriteAtExit(PendingReport());
  std::fflush(nullptr);
  _exit(code);
}

void SetCallStatusOp(WatchStatus (*status)()) {
  WatchSetStatusSource(status);
}

void StartProcess(int argc, char** argv, const Ops& table) {
  GuardStandardDescriptors();
  serial::NoteInheritedDescriptors();  // before the door opens anything of its own
  SetArguments(argc, argv);
  Install(&table);
  serial::SetOnLineDecided(LineDecided);
  serial::SetOnReaching(ScreenFlush);
  serial::SetOnMayBeLine(SysopMayBeLineToo);
  ScreenPlace place;
  place.plain_fd = SysopPlainFd;
  place.on_terminal = SysopScreenOnTerminal;
  ScreenSetPlace(place);
  SignalActions actions;
  actions.hangup_in_handler = serial::DropCarrier;
  actions.reset_in_handler = ScreenResetInSignal;
  actions.before_noted = [] {
    if (!DoorIsOpen()) Halt(1);
  };
  SetSignalActions(actions);
  InstallSignals();
  // Every wait ends at once for a hang-up signal or a Ctrl-Break, whatever it waits for.
  LoopSetInterrupt([] { return HangupSignalled() || BreakPendingOp(); });
  ScreenAddSource();
  // The node's watchers see the screen and type on the keyboard.
  ScreenWatch watch;
  watch.watched = WatchActive;
  watch.frame = WatchPublish;
  ScreenSetWatch(watch);
  WatchOnKeys(KeysTypedElsewhere);
  KeysSetDroppedNote(SysopDiagnosticOp);

  SysopOutStart();
  g_started = true;
  AddExitProc(ExitRoutine);
  std::atexit(AtExit);
  TakeSysopTerminal();
}

void LinePortOp(int port) {
  // A local call uses no line; a remote one is decided when serial Init opens its port.
  if (port < 0) LineDecided(-1, -1);
}

void LineDecided(int in_fd, int out_fd) {
  if (SysopLineDecided()) return;
  SysopLineKnown(in_fd, out_fd);
  TakeSysopTerminal();
}

}  // namespace plat::linux_platform
