// The key pump (see terminal.h).
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "codec/key_queue.h"
#include "codec/keyboard.h"
#include "platform/linux/base/deadline_io.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/base/signals.h"
#include "platform/linux/terminal/terminal.h"

namespace plat::linux_platform {

namespace {

// The most keys held for the door (in bytes of the PC's form), as much as the type-ahead of the
// caller's line: keys pasted faster than the door takes them cost neither memory nor time.
constexpr size_t kTypeAheadBound = 4096;

struct Keys {
  int fd = -1;  // -1: no keyboard, or the terminal went away
  KeyDecoder decoder;
  KeyQueue typed{kTypeAheadBound};  // the type-ahead, in the PC's form
  int64_t escape_due = 0;
  bool key_break = false;  // Ctrl-C typed
  bool said_dropped = false;
  void (*note)(const std::string& text) = nullptr;
};
Keys g;

// Keys join the type-ahead; what does not fit is dropped, and the sysop is told once.
void Hold(std::string_view keys) {
  if (g.typed.Put(keys) || g.said_dropped) return;
  g.said_dropped = true;
  if (g.note != nullptr)
    g.note("qscan: more than " + std::to_string(kTypeAheadBound) +
           " keys came from the keyboard or a watcher before the door could take them: the "
           "rest were dropped");
}

// Reads what the keyboard has, without waiting, and decodes it.
void PumpKeys() {
  while (g.fd >= 0) {
    const unsigned got = IoWaitFd(g.fd, kLoopIn, kIoLookOnly);
    if (got == 0) break;
    char buf[256];
    ssize_t n = (got & kLoopIn) ? read(g.fd, buf, sizeof buf) : 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      g.fd = -1;
      break;
    }
    std::string keys;
    if (KeyDecode(&g.decoder, std::string_view(buf, static_cast<size_t>(n)), &keys))
      g.key_break = true;
    Hold(keys);
    g.escape_due = MonotonicMs() + kEscapeWaitMs;
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  if (KeyDecodeEndsOnPause(g.decoder) && MonotonicMs() >= g.escape_due) {
    std::string keys;
    KeyDecodeFlush(&g.decoder, &keys);
    Hold(keys);
  }
}

bool KeysReady() {
  PumpKeys();
  return !g.typed.Empty() || BreakPendingOp();
}

// The keyboard is read in every wait, so that a Ctrl-C typed is noted at once; keys a wait was
// not asked for stay in the type-ahead for the door's later reads. A held escape sequence is
// due as the Esc key when the rest does not come (a sequence past ESC [ waits for its end).
bool KeysBeforeSleep(LoopSource* self, unsigned asked) {
  self->fd = g.fd;
  self->due = -1;
  if ((asked & kWaitKeys) == 0) return false;
  if (KeysReady()) return true;
  if (KeyDecodeEndsOnPause(g.decoder)) self->due = std::max(g.escape_due, MonotonicMs());
  return false;
}
void KeysOnReady(LoopSource*, unsigned got) {
  if (got != kLoopDue) PumpKeys();
}
LoopSource g_source;

}  // namespace

void KeysStart(int fd) {
  g.fd = fd;
  g_source.want = kLoopIn;
  g_source.before_sleep = KeysBeforeSleep;
  g_source.ready = KeysOnReady;
  g_source.rank = kRankKeys;
  LoopAdd(&g_source);
}

void KeysSetDroppedNote(void (*note)(const std::string& text)) {
  g.note = note;
}

void KeysTypedElsewhere(std::string_view keys, bool brk) {
  Hold(keys);
  if (brk) g.key_break = true;
}

bool BreakPendingOp() {
  return BreakSignalled() || g.key_break;
}

// A noted Ctrl-Break counts as a key press, so that the next key read acts on it.
bool KeyPressedOp() {
  LoopTurn();  // keys that keep coming never let the door wait: the other sources meanwhile
  return KeysReady();
}

uint8_t ReadKeyOp() {
  for (;;) {
    const bool hung_up = HangupNoted();
    PumpKeys();
    if (!g.typed.Empty()) return g.typed.Take();
    if (BreakPendingOp()) return 3;
    if (hung_up) {
      // The call is over: an extended key that means nothing hands control back to the door,
      // whose next look at the line finds the carrier gone.
      g.typed.PutByte(0);
      return 0;
    }
    Wait(-1, kWaitKeys);
  }
}

void ClearKeyboardOp() {
  g.typed.Clear();
  g.decoder = KeyDecoder{};
  g.key_break = false;
  ClearBreakSignal();
  if (g.fd >= 0) tcflush(g.fd, TCIFLUSH);
}

}  // namespace plat::linux_platform
