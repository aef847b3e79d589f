/*
 * Shows one node's screen on this terminal and sends typed keys back until the call ends, the
 * connection is lost or the sysop lets go. Attach finishes the exchange with the door before it
 * changes the terminal, then hands one Watch to Run. Run waits for frames, signals and keys in a
 * single poll; frames go through the view to Draw, and keys go through Typed to the socket. Each
 * ending of Run is a return to Attach, because Restore must put the saved terminal settings back
 * before the process exits.
 */
#include "platform/linux/watch_client.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/keyboard.h"
#include "platform/linux/term_draw.h"
#include "platform/linux/watch_server.h"

namespace plat::linux_platform {

namespace {

constexpr char kPrefixKey = 0x1D;  // Ctrl-]
constexpr char kCtrlC = 3;
constexpr int kPrefixWaitMs = 1000;
constexpr int kAnswerWaitMs = 2000;

int Fail(const std::string& text) {
  std::fprintf(stderr, "qscan: %s\n", text.c_str());
  return 1;
}

struct Watch {
  int node = 0;
  int sock = -1;
  WatchDecoder in;
  WatchView view;
  TermScreen term;
  KeyDecoder keys;
  // Counts only while the key decoder holds an unfinished sequence; Typed moves it on with each
  // read.
  int64_t escape_due = 0;
  int64_t prefix_due = -1;  // Ctrl-] typed: waiting for the next key
  termios saved{};
  // Also tells Run whether to read standard input, so it is cleared at the end of input and set
  // again for Restore.
  bool saved_ok = false;
};

// A fresh draw replaces the terminal record in the same step as it clears the terminal, so the two
// agree. Without a usable size it takes kScreenRows by kScreenCols.
void Draw(Watch* w, bool afresh) {
  std::string out;
  if (afresh) {
    winsize ws{};
    bool sized = ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
    w->term = TermScreen{};
    w->term.rows = sized ? ws.ws_row : kScreenRows;
    w->term.cols = sized ? ws.ws_col : kScreenCols;
    out = "\x1b[0m\x1b[H\x1b[2J";
  }
  TermDrawFrame(&w->term, w->view.cells, w->view.col, w->view.row, w->view.cursor_on, &out);
  WatchWriteAll(1, out);
}

// The terminal as found, the cursor below the last row used.
void Restore(Watch* w) {
  std::string out = "\x1b[0m\x1b[?25h";
  int last = TermLastUsedRow(w->term);
  // With last at 25 the cursor goes to row 25 and the newline takes it below, scrolling a 25-row
  // terminal by one line, so the closing message overwrites nothing.
  out += last == 0 ? std::string("\x1b[1;1H") : "\x1b[" + std::to_string(last) + ";1H\r\n";
  WatchWriteAll(1, out);
  // TCSAFLUSH drops input not yet read, so keys meant for the door do not reach the shell.
  if (w->saved_ok) tcsetattr(0, TCSAFLUSH, &w->saved);
}

// What the sysop typed: keys to the door; false once the sysop lets the node go (the keys
// typed before that still go).
bool Typed(Watch* w, std::string_view bytes) {
  std::string batch, keys, msg;
  // Keeps the order typed: for "ab", Ctrl-], Ctrl-C, the "ab" is encoded at the Ctrl-], before the
  // break is added to msg.
  auto flush = [&] {
    KeyDecode(&w->keys, batch, &keys);  // a plain Ctrl-C is no key here
    batch.clear();
    if (!keys.empty()) WatchEncode(kWatchKeys, keys, &msg);
    keys.clear();
  };
  bool stay = true;
  for (size_t i = 0; i < bytes.size() && stay; ++i) {
    const char b = bytes[i];
    // prefix_due outlives the call, so the two keys of a command may come in separate reads.
    if (w->prefix_due >= 0) {
      w->prefix_due = -1;
      if (b == kCtrlC) {
        WatchEncode(kWatchBreak, {}, &msg);
      } else if (b == kPrefixKey) {
        keys.push_back(kPrefixKey);
        flush();
      } else {
        stay = false;
      }
    } else if (b == kPrefixKey) {
      flush();
      w->prefix_due = WatchNowMs() + kPrefixWaitMs;
    } else {
      batch.push_back(b);
    }
  }
  flush();
  w->escape_due = WatchNowMs() + kEscapeWaitMs;
  // The write comes first in the condition, so earlier keys are sent even when stay is already
  // false.
  return (msg.empty() || WatchWriteAll(w->sock, msg)) && stay;
}

enum class End { kBye, kDetached, kLost };

End Run(Watch* w, int sigfd) {
  for (;;) {
    int timeout = -1;
    const int64_t now = WatchNowMs();
    if (KeyDecodeHolding(w->keys))
      timeout = static_cast<int>(std::max<int64_t>(w->escape_due - now, 0));
    // The nearer deadline wins: 30 ms left for the escape and 700 for the prefix give 30; with
    // neither, poll waits without limit.
    if (w->prefix_due >= 0) {
      int left = static_cast<int>(std::max<int64_t>(w->prefix_due - now, 0));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    // poll skips a negative descriptor, which turns the keyboard off without moving the other
    // entries.
    pollfd fds[3] = {{w->sock, POLLIN, 0}, {sigfd, POLLIN, 0}, {w->saved_ok ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 3, timeout) < 0 && errno != EINTR) return End::kLost;
    if (fds[0].revents != 0) {
      char buf[16384];
      ssize_t n = read(w->sock, buf, sizeof buf);
      if (n <= 0) return End::kLost;
      uint8_t type = 0;
      std::string p;
      bool bye = false;
      // One read may hold several messages or part of one: the first call feeds the bytes, the
      // later ones take out what is left. A goodbye is only noted, so that a frame read with it is
      // still drawn.
      for (bool more = WatchNext(&w->in, std::string_view(buf, static_cast<size_t>(n)), &type, &p);
           more; more = WatchNext(&w->in, {}, &type, &p)) {
        if (type == kWatchFrame && !WatchApplyFrame(p, &w->view)) return End::kLost;
        bye = bye || type == kWatchBye;
      }
      if (w->in.broken) return End::kLost;
      Draw(w, false);
      if (bye) return End::kBye;
    }
    if (fds[1].revents != 0) {
      signalfd_siginfo si{};
      if (read(sigfd, &si, sizeof si) == sizeof si && si.ssi_signo != SIGWINCH)
        return End::kDetached;
      Draw(w, true);
    }
    if (fds[2].revents != 0) {
      char buf[256];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) w->saved_ok = false;  // no more keys; still watching
      if (n > 0 && !Typed(w, std::string_view(buf, static_cast<size_t>(n)))) return End::kDetached;
    }
    std::string keys;
    if (KeyDecodeHolding(w->keys) && WatchNowMs() >= w->escape_due) KeyDecodeFlush(&w->keys, &keys);
    if (!keys.empty()) {
      std::string msg;
      WatchEncode(kWatchKeys, keys, &msg);
      WatchWriteAll(w->sock, msg);
    }
    // Tested after the input is read, so a key that is already there at the deadline still
    // completes the command.
    if (w->prefix_due >= 0 && WatchNowMs() >= w->prefix_due) return End::kDetached;
  }
}

int Attach(int node) {
  std::string path, tried;
  for (const std::string& dir : WatcherDirectories()) {
    std::string p = WatchSocketPath(dir, node);
    tried += (tried.empty() ? "" : ", ") + p;
    // An error other than ENOENT also selects the path, so that a directory we may not search is
    // not reported as a node that is not running.
    if (path.empty() && (access(p.c_str(), F_OK) == 0 || errno != ENOENT)) path = p;
  }
  std::string name = "node " + std::to_string(node);
  if (path.empty()) return Fail(name + " is not running (no " + tried + ")");
  Watch w;
  w.node = node;
  w.sock = WatchConnect(path);
  if (w.sock < 0 && errno == ECONNREFUSED)
    return Fail(name + " is not running (" + path + " is left from a run that ended)");
  if (w.sock < 0) return Fail("cannot watch " + name + ": " + path + ": " + std::strerror(errno));
  uint8_t type = 0;
  std::string p;
  WatchWriteAll(w.sock, WatchHello(kWatchAttach));  // a refusal is read all the same
  if (!WatchReadMessage(w.sock, &w.in, kAnswerWaitMs, &type, &p))
    return Fail(name + " did not answer on " + path);
  if (type == kWatchRefused) return Fail(name + " refused: " + p);
  if (type == kWatchBye) return Fail(name + ": the call is ending");
  if (type != kWatchFrame || !WatchApplyFrame(p, &w.view)) return Fail(name + " sent no screen");
  if (isatty(1) == 0)
    return Fail("--watch " + std::to_string(node) + " needs a terminal on standard output");

  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGWINCH, SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, sig);
  // Must come before raw mode: unblocked, SIGTERM or SIGHUP would by default end the process with
  // the terminal still raw. Blocked, they wait to be read from sigfd.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sigfd = signalfd(-1, &set, SFD_CLOEXEC);
  if (isatty(0) != 0 && tcgetattr(0, &w.saved) == 0) {
    w.saved_ok = true;
    termios raw = w.saved;
    // Raw mode also stops Ctrl-C from raising SIGINT, so Typed sees it as a byte.
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  const bool keys_on = w.saved_ok;
  Draw(&w, true);
  End end = Run(&w, sigfd);
  w.saved_ok = keys_on;
  Restore(&w);
  close(w.sock);
  if (end == End::kLost) return Fail(name + " went away");
  std::printf(end == End::kBye ? "qscan: the call on %s ended.\n" : "qscan: let go of %s.\n",
              name.c_str());
  return 0;
}

}  // namespace

int WatchMain(int argc, char** argv) {
  if (argc == 2) return WatchList();
  int node = -1;
  char extra = 0;
  // The %c catches trailing text: "7" converts one item and passes, "7x" converts two and gets the
  // usage line.
  if (argc == 3 && std::sscanf(argv[2], "%d%c", &node, &extra) == 1 && node >= 0 && node <= 255)
    return Attach(node);
  return Fail("usage: qscan --watch [node]");
}

}  // namespace plat::linux_platform
