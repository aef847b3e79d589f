#include "watcher/attach.h"

#include <poll.h>
#include <strings.h>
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
#include <vector>

#include "codec/keyboard.h"
#include "codec/term_draw.h"
#include "codec/watch_proto.h"
#include "platform/linux/base/watch_dir.h"
#include "watcher/survey.h"
#include "watcher/text.h"

namespace watcher {

using namespace plat;
using namespace plat::linux_platform;

namespace {

constexpr char kPrefixKey = 0x1D;  // Ctrl-]
constexpr char kCtrlC = 3;
constexpr int kPrefixWaitMs = 1000;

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
  int64_t escape_due = 0;
  int64_t prefix_due = -1;  // Ctrl-] typed: waiting for the next key
  termios saved{};
  bool saved_ok = false;
};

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
  WriteAll(1, out);
}

// The terminal as found, the cursor below the last row used.
void Restore(Watch* w) {
  std::string out = "\x1b[0m\x1b[?25h";
  int last = TermLastUsedRow(w->term);
  out += last == 0 ? std::string("\x1b[1;1H") : "\x1b[" + std::to_string(last) + ";1H\r\n";
  WriteAll(1, out);
  if (w->saved_ok) tcsetattr(0, TCSAFLUSH, &w->saved);
}

// What the sysop typed: keys to the door; false once the sysop lets the node go (the keys
// typed before that still go).
bool Typed(Watch* w, std::string_view bytes) {
  std::string batch, keys, msg;
  auto flush = [&] {
    KeyDecode(&w->keys, batch, &keys);  // a plain Ctrl-C is no key here
    batch.clear();
    if (!keys.empty()) WatchEncode(kWatchKeys, keys, &msg);
    keys.clear();
  };
  bool stay = true;
  for (size_t i = 0; i < bytes.size() && stay; ++i) {
    const char b = bytes[i];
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
      w->prefix_due = NowMs() + kPrefixWaitMs;
    } else {
      batch.push_back(b);
    }
  }
  flush();
  w->escape_due = NowMs() + kEscapeWaitMs;
  return (msg.empty() || WriteAll(w->sock, msg)) && stay;
}

enum class End { kBye, kDetached, kLost };

End Run(Watch* w, int sigfd) {
  for (;;) {
    int timeout = -1;
    const int64_t now = NowMs();
    if (KeyDecodeHolding(w->keys))
      timeout = static_cast<int>(std::max<int64_t>(w->escape_due - now, 0));
    if (w->prefix_due >= 0) {
      int left = static_cast<int>(std::max<int64_t>(w->prefix_due - now, 0));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    pollfd fds[3] = {{w->sock, POLLIN, 0}, {sigfd, POLLIN, 0}, {w->saved_ok ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 3, timeout) < 0 && errno != EINTR) return End::kLost;
    if (fds[0].revents != 0) {
      char buf[16384];
      ssize_t n = read(w->sock, buf, sizeof buf);
      if (n <= 0) return End::kLost;
      uint8_t type = 0;
      std::string p;
      bool bye = false;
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
    if (KeyDecodeHolding(w->keys) && NowMs() >= w->escape_due) KeyDecodeFlush(&w->keys, &keys);
    if (!keys.empty()) {
      std::string msg;
      WatchEncode(kWatchKeys, keys, &msg);
      WriteAll(w->sock, msg);
    }
    if (w->prefix_due >= 0 && NowMs() >= w->prefix_due) return End::kDetached;
  }
}

// Whether f is the board the sysop named: its tag, the tag's name part, the board's name or
// its directory; or the very socket, by its path.
bool IsBoard(const FoundNode& f, const std::string& board, const std::string& board_dir) {
  if (!board_dir.empty()) return f.tag == WatchBoardTag(board_dir);
  if (board.find('/') != std::string::npos && f.path == board) return true;
  if (board.empty()) return true;
  if (f.tag == board || f.tag.substr(0, f.tag.rfind('-')) == board) return true;
  if (!f.has_board) return false;
  return strcasecmp(f.status.board.c_str(), board.c_str()) == 0 ||
         f.status.board_dir == WatchRealPath(board);
}

}  // namespace

int AttachNode(int node, const std::string& board, const std::string& board_dir) {
  std::string name = "node " + std::to_string(node);
  Survey survey = AskNodes(node);
  std::vector<const FoundNode*> ours;
  std::string why;
  for (const FoundNode& f : survey.found) {
    const bool up = f.state == FoundNode::State::kAnswered || f.state == FoundNode::State::kRefused;
    if (up && IsBoard(f, board, board_dir)) ours.push_back(&f);
    if (f.state == FoundNode::State::kEnded)
      why += "; " + f.path + " is left from a run that ended";
    if (f.state == FoundNode::State::kProblem) why += "; " + f.why;
  }
  for (const std::string& note : survey.notes) why += "; " + note;
  if (ours.empty()) {
    std::string looked;
    for (const std::string& dir : survey.looked_in) looked += (looked.empty() ? "" : ", ") + dir;
    if (!board.empty() || !board_dir.empty())
      name += " of board " + Printable(board_dir.empty() ? board : board_dir);
    return Fail(name + " is not running (looked in " + (looked.empty() ? "nothing" : looked) + ")" +
                why);
  }
  if (ours.size() > 1) {
    // One board's node served twice by its user (from two watch directories) is told by its
    // sockets.
    const bool one_board = std::all_of(ours.begin(), ours.end(), [&](const FoundNode* o) {
      return !o->tag.empty() && o->tag == ours.front()->tag && o->uid == ours.front()->uid;
    });
    if (one_board) {
      std::fprintf(stderr,
                   "qscan: %s of %s is served more than once; name one: qscan --watch SOCKET\n",
                   name.c_str(), FoundLabel(*ours.front(), false).c_str());
    } else {
      std::fprintf(stderr,
                   "qscan: %s runs on more than one board; name one: qscan --watch BOARD:%d\n",
                   name.c_str(), node);
    }
    for (const FoundNode* f : ours) {
      // A board whose tag names no other here is told by it, any other by its socket's path.
      const bool alone = !f->tag.empty() && std::count_if(ours.begin(), ours.end(), [&](auto* o) {
                                              return o->tag == f->tag;
                                            }) == 1;
      const std::string wanted = alone ? f->tag + ":" + std::to_string(node) : f->path;
      std::fprintf(stderr, "  %s  %s\n", wanted.c_str(), FoundLabel(*f, true).c_str());
    }
    return 1;
  }
  const FoundNode& found = *ours.front();
  if (found.state == FoundNode::State::kRefused) return Fail(name + " refused: " + found.why);
  const std::string& path = found.path;
  Watch w;
  w.node = node;
  const int64_t until = NowMs() + kAnswerWaitMs;
  w.sock = ConnectTo(found, until, &why);
  if (w.sock < 0) return Fail("cannot watch " + name + ": " + why);
  uint8_t type = 0;
  std::string p;
  WriteAll(w.sock, Hello(kWatchAttach));  // a refusal is read all the same
  const int left = static_cast<int>(std::max<int64_t>(until - NowMs(), 0));
  if (!ReadMessage(w.sock, &w.in, left, &type, &p))
    return Fail(name + " did not answer on " + path);
  if (type == kWatchRefused) return Fail(name + " refused: " + Printable(p));
  if (type == kWatchBye) return Fail(name + ": the call is ending");
  if (type != kWatchFrame || !WatchApplyFrame(p, &w.view)) return Fail(name + " sent no screen");
  if (isatty(1) == 0)
    return Fail("--watch " + std::to_string(node) + " needs a terminal on standard output");

  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGWINCH, SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sigfd = signalfd(-1, &set, SFD_CLOEXEC);
  if (isatty(0) != 0 && tcgetattr(0, &w.saved) == 0) {
    w.saved_ok = true;
    termios raw = w.saved;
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

}  // namespace watcher
