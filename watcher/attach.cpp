#include "watcher/attach.h"

#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/keyboard.h"
#include "codec/term_draw.h"
#include "codec/watch_proto.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/base/out_queue.h"
#include "platform/linux/base/signals.h"
#include "platform/linux/base/watch_dir.h"
#include "watcher/survey.h"
#include "watcher/term.h"
#include "watcher/text.h"

namespace watcher {

using namespace plat;
using namespace plat::linux_platform;

namespace {

constexpr char kPrefixKey = 0x1D;  // Ctrl-]
constexpr char kCtrlC = 3;
constexpr int kPrefixWaitMs = 1000;
constexpr int kRetryMs = 20;          // a listener whose queue is full is tried again this often
constexpr size_t kKeysBound = 16384;  // keys typed that the node has not taken yet, at most
constexpr int kGoodbyeMs = 400;       // the terminal's last output at the end, at most

int Fail(const std::string& text) {
  std::fprintf(stderr, "qscan: %s\n", text.c_str());
  return 1;
}

enum class End { kNone, kBye, kDetached, kLost };

struct Watch {
  int node = 0;
  int sock = -1;
  WatchDecoder in;
  WatchView view;
  TermScreen term;
  KeyDecoder keys;
  OutQueue to_node{kKeysBound};
  size_t keys_dropped = 0;  // bytes of keys the node had no room for
  int64_t escape_due = -1;  // a start of a key is held that a pause may end
  int64_t prefix_due = -1;  // Ctrl-] typed: waiting for the next key
  bool afresh = false;      // the terminal fell behind: drawn afresh once it took the rest
  End end = End::kNone;
  LoopSource sock_source, keys_timer;
};
Watch* g_watch = nullptr;

void Draw(Watch* w, bool afresh) {
  std::string out;
  if (afresh || w->afresh) {
    winsize ws{};
    bool sized = ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
    w->term = TermScreen{};
    w->term.rows = sized ? ws.ws_row : kScreenRows;
    w->term.cols = sized ? ws.ws_col : kScreenCols;
    out = "\x1b[0m\x1b[H\x1b[2J";
    w->afresh = false;
  }
  TermDrawFrame(&w->term, w->view.cells, w->view.col, w->view.row, w->view.cursor_on, &out);
  if (!TermWrite(out)) w->afresh = true;
}

long SendSome(int fd, const char* bytes, size_t len) {
  const ssize_t n = send(fd, bytes, len, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return OutQueue::kBlocked;
  return OutQueue::kFailed;
}

// Messages for the node; what does not fit while it takes nothing is dropped.
void ToNode(Watch* w, const std::string& msg) {
  if (!msg.empty() && !w->to_node.Add(msg)) w->keys_dropped += msg.size();
}

void SendKeys(Watch* w, std::string* keys) {
  std::string msg;
  if (!keys->empty()) WatchEncode(kWatchKeys, *keys, &msg);
  keys->clear();
  ToNode(w, msg);
}

// What the sysop typed: keys to the door, until the sysop lets the node go (the keys typed
// before that still go).
void Typed(Watch* w, std::string_view bytes) {
  std::string batch, keys;
  auto flush = [&] {
    KeyDecode(&w->keys, batch, &keys);  // a plain Ctrl-C is no key here
    batch.clear();
    SendKeys(w, &keys);
  };
  for (size_t i = 0; i < bytes.size() && w->end == End::kNone; ++i) {
    const char b = bytes[i];
    if (w->prefix_due >= 0) {
      w->prefix_due = -1;
      if (b == kCtrlC) {
        std::string msg;
        WatchEncode(kWatchBreak, {}, &msg);
        ToNode(w, msg);
      } else if (b == kPrefixKey) {
        keys.push_back(kPrefixKey);
        flush();
      } else {
        w->end = End::kDetached;
      }
    } else if (b == kPrefixKey) {
      flush();
      w->prefix_due = MonotonicMs() + kPrefixWaitMs;
    } else {
      batch.push_back(b);
    }
  }
  flush();
  w->escape_due = KeyDecodeEndsOnPause(w->keys) ? MonotonicMs() + kEscapeWaitMs : -1;
}

void OnKeys(std::string_view typed) {
  if (!typed.empty()) Typed(g_watch, typed);
}

// The timer of the keys: a start of a key held past its pause, the sysop's Ctrl-] alone.
bool TimerBeforeSleep(LoopSource* self, unsigned) {
  const Watch* w = g_watch;
  self->due = w->escape_due;
  if (w->prefix_due >= 0 && (self->due < 0 || w->prefix_due < self->due)) self->due = w->prefix_due;
  return false;
}

void TimerReady(LoopSource*, unsigned) {
  Watch* w = g_watch;
  const int64_t now = MonotonicMs();
  if (w->escape_due >= 0 && now >= w->escape_due) {
    std::string keys;
    KeyDecodeFlush(&w->keys, &keys);
    SendKeys(w, &keys);
    w->escape_due = -1;
  }
  if (w->prefix_due >= 0 && now >= w->prefix_due) w->end = End::kDetached;
}

// The node's socket: keys out while there are some, frames in.
bool SockBeforeSleep(LoopSource* self, unsigned) {
  Watch* w = g_watch;
  if (w->to_node.Send(w->sock, SendSome) == OutQueue::kFailed) w->end = End::kLost;
  self->want = kLoopIn | (w->to_node.empty() ? 0u : unsigned{kLoopOut});
  if (w->afresh && TermIdle()) Draw(w, true);
  return false;
}

void SockReady(LoopSource*, unsigned got) {
  Watch* w = g_watch;
  if ((got & kLoopOut) != 0 && w->to_node.Send(w->sock, SendSome) == OutQueue::kFailed)
    w->end = End::kLost;
  if ((got & (kLoopIn | kLoopHangUp)) == 0) return;
  char buf[16384];
  const ssize_t n = read(w->sock, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    w->end = End::kLost;
    return;
  }
  uint8_t type = 0;
  std::string p;
  bool bye = false;
  for (bool more = WatchNext(&w->in, std::string_view(buf, static_cast<size_t>(n)), &type, &p);
       more; more = WatchNext(&w->in, {}, &type, &p)) {
    if (type == kWatchFrame && !WatchApplyFrame(p, &w->view)) w->end = End::kLost;
    bye = bye || type == kWatchBye;
  }
  if (w->in.broken) w->end = End::kLost;
  if (w->end != End::kNone) return;
  Draw(w, false);
  if (bye) w->end = End::kBye;
}

void Run(Watch* w) {
  w->sock_source.fd = w->sock;
  w->sock_source.before_sleep = SockBeforeSleep;
  w->sock_source.ready = SockReady;
  w->sock_source.rank = kRankWatch;
  LoopAdd(&w->sock_source);
  w->keys_timer.before_sleep = TimerBeforeSleep;
  w->keys_timer.ready = TimerReady;
  w->keys_timer.rank = kRankKeys;
  LoopAdd(&w->keys_timer);
  Draw(w, true);
  while (w->end == End::kNone) {
    Wait(-1, kWaitNone);
    if (HangupSignalled() || BreakSignalled()) w->end = End::kDetached;
    const bool resized = TakeResizeSignal();
    if (TakeResumeSignal() || resized) Draw(w, true);
  }
  // What was typed before the end still goes, as far as the node takes it now.
  if (w->end != End::kLost) w->to_node.Send(w->sock, SendSome);
  LoopRemove(&w->sock_source);
  LoopRemove(&w->keys_timer);
}

// Whether f is the board the sysop named: its tag, the tag's name part, the board's name or
// its directory; or the very socket, by its path.
bool IsBoard(const FoundNode& f, const std::string& board, const std::string& board_dir) {
  if (!board_dir.empty()) return f.tag == WatchBoardTag(board_dir);
  if (board.find('/') != std::string::npos && f.sock.Path() == board) return true;
  if (board.empty()) return true;
  if (f.tag == board || f.tag.substr(0, f.tag.rfind('-')) == board) return true;
  if (!f.has_board) return false;
  return strcasecmp(f.status.board.c_str(), board.c_str()) == 0 ||
         f.status.board_dir == WatchRealPath(board);
}

// Whether f is the named board's own node: its owner is the user the board's directory
// belongs to (the directory named, or the one the node names), or the user the watcher
// stands for. A node named by its socket's path is taken as named. With no board named, a
// node is taken unless it names a board of another user than its own (a board directory of
// root's may be any user's to run).
bool BoardsOwn(const FoundNode& f, const std::string& board, const std::string& board_dir) {
  if (board.empty() && board_dir.empty()) {
    struct stat st {};
    return !f.has_board || OfItsBoard(f) ||
           (stat(f.status.board_dir.c_str(), &st) == 0 && st.st_uid == 0);
  }
  if (board_dir.empty() && f.sock.Path() == board) return true;
  std::string dir = board_dir;
  if (dir.empty() && board.find('/') != std::string::npos) dir = board;
  if (dir.empty()) return OfItsBoard(f);
  struct stat st {};
  return StandsFor(Owner(f)) || (stat(dir.c_str(), &st) == 0 && st.st_uid == Owner(f));
}

// Connects to the node found (the same socket file, the same server) by until; -1 with why.
int ConnectTo(FoundNode* f, int64_t until, std::string* why) {
  Reach r;
  ReachStep step = ReachStart(&r, &f->sock);
  while (step == ReachStep::kWaiting || step == ReachStep::kAgain) {
    const int64_t left = until - MonotonicMs();
    if (left <= 0) {
      ReachClose(&r);
      *why = f->Shown() + " did not take the connection in time";
      return -1;
    }
    if (step == ReachStep::kAgain) {
      Wait(static_cast<int>(std::min<int64_t>(left, kRetryMs)), kWaitNone);
      step = ReachAgain(&r);
    } else if (LoopWaitUntil(r.fd, kLoopOut, until) > 0) {
      step = ReachDone(&r);
    }
  }
  if (step != ReachStep::kConnected) {
    *why = step == ReachStep::kEnded ? f->Shown() + " is left from a run that ended" : r.why;
    return -1;
  }
  const int fd = r.fd;
  r.fd = -1;
  return fd;
}

// The next message from the door by until; false at the end of the stream or of the time.
bool ReadMessage(int fd, WatchDecoder* d, int64_t until, uint8_t* type, std::string* payload) {
  while (!WatchNext(d, {}, type, payload)) {
    if (d->broken || LoopWaitUntil(fd, kLoopIn, until) <= 0) return false;
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    d->held.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// The end said on the terminal, once it is put back.
std::string EndText(const Watch& w, const std::string& name) {
  std::string text;
  if (w.keys_dropped > 0)
    text += "qscan: " + name + " took no keys for a while: " + std::to_string(w.keys_dropped) +
            " bytes of keys were not sent\n";
  if (w.end == End::kBye) text += "qscan: the call on " + name + " ended.\n";
  if (w.end == End::kDetached) text += "qscan: let go of " + name + ".\n";
  return text;
}

// The terminal as found, the cursor below the last row used, and the end said.
void Restore(Watch* w, const std::string& name) {
  const int64_t until = MonotonicMs() + kGoodbyeMs;
  std::string out = "\x1b[0m\x1b[?25h";
  const int last = TermLastUsedRow(w->term);
  out += last == 0 ? std::string("\x1b[1;1H") : "\x1b[" + std::to_string(last) + ";1H\r\n";
  if (!TermIdle()) out = "\r\n" + out;  // a frame may have been cut off where it stood
  TermWrite(out);
  TermDrain(until);
  TermPutBack();
  TermWrite(EndText(*w, name));
  TermDrain(until);
}

}  // namespace

int AttachNode(int node, const std::string& board, const std::string& board_dir) {
  std::string name = "node " + std::to_string(node);
  Survey survey = AskNodes(node);
  std::vector<FoundNode*> ours;
  std::string why, others;
  for (FoundNode& f : survey.found) {
    const bool up = f.state == FoundNode::State::kAnswered || f.state == FoundNode::State::kRefused;
    if (up && IsBoard(f, board, board_dir)) {
      if (BoardsOwn(f, board, board_dir)) {
        ours.push_back(&f);
      } else {
        others += "; " + f.Shown() + " is " + UserName(Owner(f)) +
                  "'s, not the board's (watch it by its path to take it all the same)";
      }
    }
    if (f.state == FoundNode::State::kEnded)
      why += "; " + f.Shown() + " is left from a run that ended";
    if (f.state == FoundNode::State::kProblem) why += "; " + f.why;
  }
  for (const std::string& note : survey.notes) why += "; " + note;
  if (ours.empty()) {
    std::string looked;
    for (const std::string& dir : survey.looked_in) looked += (looked.empty() ? "" : ", ") + dir;
    if (!board.empty() || !board_dir.empty())
      name += " of board " + Printable(board_dir.empty() ? board : board_dir);
    return Fail(name + " is not running (looked in " + (looked.empty() ? "nothing" : looked) + ")" +
                others + why);
  }
  if (ours.size() > 1) {
    // One board's node served twice by its user (from two watch directories) is told by its
    // sockets.
    const bool one_board = std::all_of(ours.begin(), ours.end(), [&](const FoundNode* o) {
      return !o->tag.empty() && o->tag == ours.front()->tag && Owner(*o) == Owner(*ours.front());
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
      const std::string wanted =
          alone ? Printable(f->tag) + ":" + std::to_string(node) : f->Shown();
      std::fprintf(stderr, "  %s  %s\n", wanted.c_str(), FoundLabel(*f, true).c_str());
    }
    return 1;
  }
  FoundNode& found = *ours.front();
  if (found.state == FoundNode::State::kRefused) return Fail(name + " refused: " + found.why);
  Watch w;
  w.node = node;
  const int64_t until = MonotonicMs() + kAnswerWaitMs;
  w.sock = ConnectTo(&found, until, &why);
  if (w.sock < 0) return Fail("cannot watch " + name + ": " + why);
  uint8_t type = 0;
  std::string p;
  const std::string hello = Hello(kWatchAttach);
  send(w.sock, hello.data(), hello.size(), MSG_NOSIGNAL);  // a refusal is read all the same
  if (!ReadMessage(w.sock, &w.in, until, &type, &p))
    return Fail(name + " did not answer on " + found.Shown());
  if (type == kWatchRefused) return Fail(name + " refused: " + Printable(p));
  if (type == kWatchBye) return Fail(name + ": the call is ending");
  if (type != kWatchFrame || !WatchApplyFrame(p, &w.view)) return Fail(name + " sent no screen");
  if (isatty(1) == 0)
    return Fail("--watch " + std::to_string(node) + " needs a terminal on standard output");
  g_watch = &w;
  TermTake(OnKeys);
  Run(&w);
  Restore(&w, name);
  close(w.sock);
  g_watch = nullptr;
  if (w.end == End::kLost) return Fail(name + " went away");
  return 0;
}

}  // namespace watcher
