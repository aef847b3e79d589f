// The sysop's local screen (see screen.h). The refresh policy in one place: a change marks the
// cells dirty; a wait draws them at a frame rate (ScreenBeforeWait), and a screen that keeps
// changing while output streams is drawn every kStreamDrawMs (ScreenChangedOp), so that a
// caller's echo leaves for the line before the sysop's screen is drawn.
#include "platform/linux/screen.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/linux/signals.h"
#include "platform/linux/sysop_out.h"
#include "platform/linux/term_draw.h"
#include "platform/linux/wait.h"
#include "platform/linux/watch_server.h"

namespace plat::linux_platform {

namespace {

constexpr int kStreamDrawMs = 30;  // while output streams, the screen is drawn this often
constexpr int kFrameMs = 10;       // a wait draws the screen at most this often
constexpr uint16_t kCursorHidden = 0x2000;

struct Screen {
  bool interactive = false;
  bool finished = false;  // the terminal was put back
  TermScreen term;
  bool dirty = false;
  bool resized = false;            // a new terminal size to be drawn afresh
  int64_t dirty_since = 0;         // when the cells first changed after the last draw
  int64_t last_wait_draw = -1000;  // the last draw made by a wait
  uint16_t cursor_shape = 0x0607;
  std::string plain;  // plain console text not yet written
};
Screen g;

void WriteScreen(std::string_view data) {
  // On failure what the terminal shows is unknown: the next frame draws every cell.
  if (!WriteFully(1, data)) g.term.valid = false;
}

void FlushPlain() {
  if (g.plain.empty()) return;
  // Held until the port of the call is known; dropped where only the caller's line is.
  const int fd = SysopPlainFd();
  if (fd == kSysopHold) return;
  if (fd < 0) {
    g.plain.clear();
    return;
  }
  // A terminal set raw for the caller's line does no output processing: give it CR LF.
  termios tio{};
  if (tcgetattr(fd, &tio) == 0 && (tio.c_oflag & OPOST) == 0) {
    std::string crlf;
    crlf.reserve(g.plain.size() + 16);
    for (char c : g.plain) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    WriteFully(fd, crlf);
  } else {
    WriteFully(fd, g.plain);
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

// Brings the terminal up to date with the cells (after a new size, all of them afresh).
void Draw() {
  if (g.dirty && !g.finished) WatchPublish();  // the watchers get every frame
  if (!g.interactive) g.dirty = false;         // and without a terminal, only they do
  if (!g.interactive || g.finished || !g.dirty) return;
  g.dirty = false;
  std::string out;
  const bool resized = g.resized || TakeResizeSignal();
  g.resized = false;
  if (resized) {
    QueryTerminalSize();
    out = "\x1b[0m\x1b[2J";
    g.term.valid = false;
    g.term.attr = -1;
    g.term.row = 0;
  }
  int col = 0, row = 0;
  ConCursorScreen(&col, &row);
  TermDrawFrame(&g.term, ScreenCells(), col, row, (g.cursor_shape & kCursorHidden) == 0, &out);
  WriteScreen(out);
}

}  // namespace

bool WriteFully(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR && !HangupSignalled()) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      poll(&pfd, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

void ScreenStart(bool interactive) {
  g.interactive = interactive;
  if (!interactive) return;
  g.plain.clear();  // text held back until now is in the cells
  QueryTerminalSize();
  WriteScreen("\x1b[0m\x1b[H\x1b[2J");
  g.dirty = true;
  Draw();
}

bool ScreenInteractive() {
  return g.interactive;
}

bool ScreenShown() {
  return g.interactive || WatchActive();
}

int ScreenBeforeWait() {
  FlushPlain();
  if (!ScreenShown() || g.finished) return -1;
  if (g.interactive && TakeResizeSignal()) {
    // The terminal's new size: drawn afresh at once.
    g.resized = g.dirty = true;
    Draw();
    return -1;
  }
  if (!g.dirty) return -1;
  int64_t now = MonotonicMs();
  int64_t since = now - g.last_wait_draw;
  if (since >= kFrameMs) {
    Draw();
    g.last_wait_draw = now;
    return -1;
  }
  return static_cast<int>(kFrameMs - since);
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
    Draw();
    std::string out = "\x1b[0m\x1b[?25h";
    int last = TermLastUsedRow(g.term);
    out += last == 0 ? std::string("\x1b[1;1H") : "\x1b[" + std::to_string(last) + ";1H\r\n";
    WriteScreen(out);
  }
  g.finished = true;
}

void ScreenResetInSignal() {
  static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  if (!g.interactive) return;
  ssize_t r = write(1, kReset, sizeof kReset - 1);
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
  if (now - g.dirty_since >= kStreamDrawMs) Draw();
}

void BellOp() {
  if (g.interactive && !g.finished) WriteScreen("\a");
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
