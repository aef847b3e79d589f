// The sysop's local screen (see screen.h). The refresh policy in one place: a change marks the
// cells dirty; a wait draws them at a frame rate (ScreenBeforeWait), and a screen that keeps
// changing while output streams is drawn every kStreamDrawMs (ScreenChangedOp), so that a
// caller's echo leaves for the line before the sysop's screen is drawn.
//
// The terminal never holds the door: it is written on a descriptor of our own in non-blocking
// mode, and what it has not taken yet waits here, at most kOutBound bytes. While a frame waits,
// no other is made (the changes are drawn in the next frame, once the terminal took the last);
// output that would pass the bound is dropped and the screen is drawn afresh afterwards.
// (A terminal that cannot be opened afresh, for want of /proc or of the right to open it, is
// written on standard output as it is, blocking.)
#include "platform/linux/screen.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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
constexpr size_t kOutBound = 64 * 1024;  // output the terminal has not taken yet, at most
constexpr int kFinishWaitMs = 250;       // at the end, how long the terminal may take the rest
constexpr int kStuckMs = 500;            // WriteFully on a terminal that takes nothing

struct Screen {
  bool interactive = false;
  bool finished = false;  // the terminal was put back
  int fd = -1;            // where the screen or the plain text is written (our own, non-blocking,
                          // on a terminal)
  int fd_for = -1;        // the standard descriptor (1 or 2) that fd stands for
  bool own_fd = false;    // fd was opened here
  std::string out;        // written, not yet taken by the terminal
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

// A descriptor of our own on the terminal behind fd, in non-blocking mode (opened afresh, so
// that the mode does not reach the shell's descriptor); -1 when fd is no terminal or it fails.
int OpenNonBlocking(int fd) {
  if (!isatty(fd)) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) {
    char name[256];
    if (ttyname_r(fd, name, sizeof name) == 0)
      own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  return own;
}

// Writes what the terminal takes now; true when nothing is left. A terminal that is gone takes
// everything (it is dropped).
bool Push() {
  size_t done = 0;
  while (done < g.out.size()) {
    ssize_t n = write(g.fd, g.out.data() + done, g.out.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR && !HangupSignalled()) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      break;
    } else {
      done = g.out.size();
      g.term.valid = false;  // what the terminal shows is unknown
    }
  }
  g.out.erase(0, done);
  return g.out.empty();
}

// Waits up to max_ms for the terminal to take what is left.
void PushWithin(int max_ms) {
  const int64_t until = MonotonicMs() + max_ms;
  while (!Push()) {
    const int64_t left = until - MonotonicMs();
    if (left <= 0) break;
    pollfd p{g.fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

// Writes go to std_fd (1 or 2) from now on: what waited for the one before gets a moment.
void Target(int std_fd) {
  if (g.fd_for == std_fd) return;
  if (g.fd >= 0) {
    PushWithin(kFinishWaitMs);
    g.out.clear();
    if (g.own_fd) close(g.fd);
  }
  g.fd = OpenNonBlocking(std_fd);
  g.own_fd = g.fd >= 0;
  if (g.fd < 0) g.fd = std_fd;  // a pipe or a file: written as it is
  g.fd_for = std_fd;
}

void Send(std::string_view data) {
  if (g.fd < 0 || data.empty()) return;
  if (g.out.size() + data.size() > kOutBound) {
    g.term.valid = false;  // dropped: the next frame draws every cell
    return;
  }
  g.out += data;
  Push();
}

void FlushPlain() {
  if (g.plain.empty()) return;
  // Held until the port of the call is known; dropped where only the caller's line is.
  const int to = SysopPlainFd();
  if (to == kSysopHold) return;
  if (to < 0) {
    g.plain.clear();
    return;
  }
  Target(to);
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
    g.out.clear();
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
    WatchPublish();  // the watchers get every frame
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

bool WriteFully(int fd, std::string_view data) {
  const int own = OpenNonBlocking(fd);
  const int to = own >= 0 ? own : fd;
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(to, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR && !HangupSignalled()) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{to, POLLOUT, 0};
      if (poll(&pfd, 1, own >= 0 ? kStuckMs : 1000) == 0 && own >= 0) {
        ok = false;  // a terminal that takes nothing
        break;
      }
    } else {
      ok = false;
      break;
    }
  }
  if (own >= 0) close(own);
  return ok;
}

void ScreenStart(bool interactive) {
  g.interactive = interactive;
  if (!interactive) return;
  g.plain.clear();  // text held back until now is in the cells
  Target(1);
  QueryTerminalSize();
  Send("\x1b[0m\x1b[H\x1b[2J");
  g.dirty = true;
  Draw();
}

int ScreenPollFd() {
  return g.out.empty() || g.finished ? -1 : g.fd;
}

void ScreenWritable() {
  if (Push() && g.behind) Draw();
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
  if (g.interactive && TakeTerminalChange()) {
    Draw();  // a new size or the terminal back after a stop: drawn afresh at once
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
    Draw();  // (not when the terminal still has not taken the last frame)
    std::string out = "\x1b[0m\x1b[?25h";
    int last = TermLastUsedRow(g.term);
    out += last == 0 ? std::string("\x1b[1;1H") : "\x1b[" + std::to_string(last) + ";1H\r\n";
    Send(out);
  }
  PushWithin(kFinishWaitMs);
  g.out.clear();
  g.finished = true;
}

void ScreenResetInSignal() {
  static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  if (!g.interactive || g.fd < 0) return;
  ssize_t r = write(g.fd, kReset, sizeof kReset - 1);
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
