// The sysop's local screen (see terminal.h). The refresh policy in one place: a change marks the
// cells dirty; a wait draws them at a frame rate (ScreenBeforeWait), and a screen that keeps
// changing while output streams is drawn every kStreamDrawMs (ScreenChangedOp), so that a
// caller's echo leaves for the line before the sysop's screen is drawn.
//
// The terminal never holds the door: it is written without blocking (term_out.h). While a frame
// waits, no other is made (the changes are drawn in the next frame, once the terminal took the
// last); output that would pass the bound is dropped and the screen is drawn afresh afterwards.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "codec/cp437.h"
#include "codec/term_draw.h"
#include "platform/console.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/base/signals.h"
#include "platform/linux/terminal/refresh.h"
#include "platform/linux/terminal/term_out.h"
#include "platform/linux/terminal/terminal.h"

namespace plat::linux_platform {

namespace {

constexpr uint16_t kCursorHidden = 0x2000;
constexpr int kFinishWaitMs = 250;  // at the end, how long the terminal may take the rest

ScreenWatch g_watch;
ScreenPlace g_place;

struct Screen {
  bool interactive = false;
  bool finished = false;  // the terminal was put back
  TermScreen term;
  bool dirty = false;              // the cells changed since the last draw
  bool behind = false;             // the terminal does not show the last change yet
  bool resized = false;            // a new terminal size to be drawn afresh
  int64_t dirty_since = 0;         // when the cells first changed after the last draw
  int64_t last_wait_draw = -1000;  // the last draw made by a wait
  uint16_t cursor_shape = 0x0607;
  std::string plain;  // plain console text not yet written
};
Screen g;

// Writes what the terminal takes now; true when nothing is left. A terminal that failed shows
// what is unknown: the next frame draws every cell.
bool Push() {
  const bool empty = TermOutPush();
  if (TermOutTakeFailure()) g.term.valid = false;
  return empty;
}

// Output the terminal cannot hold is dropped, and the next frame draws every cell.
void Send(std::string_view data) {
  if (!TermOutSend(data)) g.term.valid = false;
}

void FlushPlain() {
  if (g.plain.empty()) return;
  // Held until the port of the call is known; dropped where only the caller's line is.
  const int to = g_place.plain_fd != nullptr ? g_place.plain_fd() : 1;
  if (to == kScreenPlainHold) return;
  if (to < 0) {
    g.plain.clear();
    return;
  }
  TermOutTarget(to, kFinishWaitMs);
  // A terminal gets CR LF: one set raw for the caller's line does no output processing, and
  // whether it is by the time the text is written (it may wait here) is not known now.
  if (isatty(to)) {
    std::string crlf;
    crlf.reserve(g.plain.size() + 16);
    for (char c : g.plain) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    Send(crlf);
  } else {
    Send(g.plain);
  }
  g.plain.clear();
}

void QueryTerminalSize() {
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    g.term.rows = ws.ws_row;
    g.term.cols = ws.ws_col;
  } else {
    g.term.rows = kScreenRows;
    g.term.cols = kScreenCols;
  }
}

// A new size, or the terminal back after a stop (what it shows is the shell's, and what waited
// for it is of no use): drawn afresh.
bool TakeTerminalChange() {
  bool changed = TakeResizeSignal();
  if (TakeResumeSignal()) {
    TermOutDiscard();
    changed = true;
  }
  if (changed) g.resized = g.behind = true;
  return changed;
}

// Brings the terminal up to date with the cells (after a new size, all of them afresh); not
// while it has not taken the last frame.
void Draw() {
  if (g.finished) return;
  if (g.dirty) {
    if (g_watch.frame != nullptr) g_watch.frame();  // the watchers get every frame
    g.dirty = false;
    g.behind = g.interactive;
  }
  if (!g.interactive) return;
  TakeTerminalChange();
  if (!g.behind || !Push()) return;
  g.behind = false;
  std::string out;
  if (g.resized) {
    g.resized = false;
    QueryTerminalSize();
    out = "\x1b[0m\x1b[2J";
    g.term.valid = false;
    g.term.attr = -1;
    g.term.row = 0;
  }
  int col = 0, row = 0;
  ConCursorScreen(&col, &row);
  TermDrawFrame(&g.term, ScreenCells(), col, row, (g.cursor_shape & kCursorHidden) == 0, &out);
  Send(out);
}

}  // namespace

void ScreenSetWatch(const ScreenWatch& watch) {
  g_watch = watch;
}

void ScreenSetPlace(const ScreenPlace& place) {
  g_place = place;
}

void ScreenStart(bool interactive) {
  g.interactive = interactive;
  if (g_place.on_terminal != nullptr) g_place.on_terminal(interactive);
  if (!interactive) return;
  g.plain.clear();  // text held back until now is in the cells
  TermOutTarget(1, kFinishWaitMs);
  QueryTerminalSize();
  Send("\x1b[0m\x1b[H\x1b[2J");
  g.dirty = true;
  Draw();
}

bool ScreenInteractive() {
  return g.interactive;
}

bool ScreenShown() {
  return g.interactive || (g_watch.watched != nullptr && g_watch.watched());
}

namespace {

// Milliseconds until a frame falls due, -1 when nothing waits to be drawn.
int BeforeSleep() {
  FlushPlain();
  if (!ScreenShown() || g.finished) return -1;
  if (g.interactive && TakeTerminalChange()) {
    Draw();  // a new size or the terminal back after a stop: drawn afresh at once
    return -1;
  }
  const int64_t now = MonotonicMs();
  const FrameChoice frame = FrameAtWait(now, g.dirty, g.last_wait_draw);
  if (frame.draw) {
    Draw();
    g.last_wait_draw = now;
  }
  return frame.due_ms;
}

bool SourceBeforeSleep(LoopSource* self, unsigned) {
  const int due_ms = BeforeSleep();
  self->due = due_ms < 0 ? -1 : MonotonicMs() + due_ms;
  self->fd = g.finished ? -1 : TermOutPendingFd();
  return false;
}

void SourceReady(LoopSource*, unsigned got) {
  if (got != kLoopDue && Push() && g.behind) Draw();
}

LoopSource g_source;

}  // namespace

void ScreenAddSource() {
  g_source.want = kLoopOut;
  g_source.before_sleep = SourceBeforeSleep;
  g_source.ready = SourceReady;
  g_source.rank = kRankScreen;
  LoopAdd(&g_source);
}

void ScreenFlush() {
  FlushPlain();
  Draw();
}

void ScreenFinish() {
  if (g.finished) return;
  FlushPlain();
  if (g.interactive) {
    g.dirty = true;
    Draw();  // (not when the terminal still has not taken the last frame)
    std::string out = "\x1b[0m\x1b[?25h";
    int last = TermLastUsedRow(g.term);
    out += last == 0 ? std::string("\x1b[1;1H") : "\x1b[" + std::to_string(last) + ";1H\r\n";
    Send(out);
  }
  TermOutPushWithin(kFinishWaitMs);
  TermOutDiscard();
  g.finished = true;
}

void ScreenResetInSignal() {
  static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  if (!g.interactive || TermOutFd() < 0) return;
  ssize_t r = write(TermOutFd(), kReset, sizeof kReset - 1);
  static_cast<void>(r);
}

void ScreenChangedOp() {
  if (!ScreenShown()) return;
  // Drawn before the next wait; here only once changes have kept coming for a while (a long
  // screen streaming out).
  int64_t now = MonotonicMs();
  if (!g.dirty) {
    g.dirty = true;
    g.dirty_since = now;
    return;
  }
  if (DrawWhileStreaming(now, g.dirty_since)) Draw();
}

void BellOp() {
  if (g.interactive && !g.finished) Send("\a");
}

// Plain console text: CR LF and LF end a line, a lone CR and the bell are dropped, every other
// byte is its code page 437 glyph.
void PlainTextOp(const char* bytes, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 10) {
      g.plain.push_back('\n');
    } else if (b == 13 || b == 7) {
      continue;
    } else if (b >= 0x20 && b < 0x7F) {
      g.plain.push_back(static_cast<char>(b));
    } else {
      g.plain += Cp437ToUtf8(b);
    }
  }
  if (g.plain.find('\n') != std::string::npos || g.plain.size() >= 4096) FlushPlain();
}

uint16_t CursorShapeOp() {
  return g.cursor_shape;
}

void SetCursorShapeOp(uint16_t shape) {
  g.cursor_shape = shape;
  ScreenChangedOp();
}

}  // namespace plat::linux_platform
