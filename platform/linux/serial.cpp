// The serial driver (see serial.h): one open line at a time. Output is queued and leaves in
// large writes, without blocking, when the process is about to wait, whenever a wait finds the
// line has room again, and when the door turns to the disk (as a driver sends in the
// background); input is read without blocking whenever the door asks for the status, or when
// a wait finds the line readable.
//
// Everything the caller can fill is bounded: the input queue (kInputSize), the output queue
// (kQueueSize, and kReplyRoom more for telnet replies: a caller who asks for options faster
// than it takes the answers gets no more answers), and one look at the line reads at most
// kReadBudget bytes before the door has its turn again. A caller who has taken none of the
// queued output for kStallLimitMs has lost the line.
#include "platform/linux/serial.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/linux/environment.h"
#include "platform/linux/keys.h"
#include "platform/linux/line.h"
#include "platform/linux/process.h"
#include "platform/linux/telnet_filter.h"
#include "platform/linux/wait.h"

namespace plat::serial {
namespace {

constexpr size_t kQueueSize = 16384;                     // output held before a send is forced
constexpr size_t kInputSize = 4096;                      // decoded input held for the door
constexpr size_t kReplyRoom = kQueueBound - kQueueSize;  // telnet replies beyond a full queue
constexpr size_t kReadChunk = 4096;
constexpr size_t kReadBudget = 65536;  // read from the line in one look before the door goes on
// A caller who takes no output for this long is treated as a lost carrier: the door's
// inactivity limit, which it cannot enforce while it waits for room to send.
constexpr int64_t kStallLimitMs = 180000;
constexpr int64_t kExitStallMs = 1000;  // at the exit: a caller who takes nothing is left
constexpr int kWaitSliceMs = 200;       // longest wait before the hang-up flag is looked at again
constexpr int kModemLookMs = 1000;      // a line's modem signals are looked at this often
constexpr uint8_t kSpecVersion = 5;

// Further bits of the status word a FOSSIL driver reports: transmit queue has room, transmit
// queue empty, and AL bit 3, which is always set.
constexpr uint16_t kStatusTxRoom = 0x2000;
constexpr uint16_t kStatusTxEmpty = 0x4000;
constexpr uint16_t kStatusAlwaysSet = 0x0008;

struct Driver {
  bool open = false;
  int port = -1;
  bool lost = false;
  bool telnet = false;
  telnet::Filter filter;
  std::deque<uint8_t> in;
  std::vector<uint8_t> out;
  int64_t moved_ms = 0;    // the output queue was last empty, or the line last took some
  bool door_data = false;  // the telnet filter is escaping the door's own output
  uint64_t replies_dropped = 0;
  std::string ident;
};

Driver g_line;
volatile sig_atomic_t g_dropped = 0;

bool Alive() {
  if (g_dropped) g_line.lost = true;
  return g_line.open && !g_line.lost;
}

void Lose() {
  g_line.lost = true;
  g_line.out.clear();
}

bool Serves(int port) {
  return g_line.open && g_line.port == port;
}

int64_t Now() {
  return linux_platform::MonotonicMs();
}

// Output joins the queue; an empty queue starts the clock of the stall watch.
void Queue(Driver* d, const uint8_t* bytes, size_t len) {
  if (d->out.empty()) d->moved_ms = Now();
  d->out.insert(d->out.end(), bytes, bytes + len);
}

// The filter's events: data for the door is queued as input, bytes for the caller as output.
// A reply of the filter's own (an answer to the caller's negotiation) that finds the queue
// over its bound is dropped.
void OnFilterEvent(telnet::Event event, const uint8_t* bytes, size_t len, void* user) {
  Driver* d = static_cast<Driver*>(user);
  if (event == telnet::Event::kData) {
    d->in.insert(d->in.end(), bytes, bytes + len);
  } else if (d->door_data || d->out.size() + len <= kQueueSize + kReplyRoom) {
    Queue(d, bytes, len);
  } else {
    ++d->replies_dropped;
  }
}

// Takes in what the line has ready, without waiting and at most kReadBudget bytes, and notes a
// lost carrier.
void Pump() {
  if (!Alive()) return;
  uint8_t buf[kReadChunk];
  for (size_t taken = 0; taken < kReadBudget;) {
    size_t room = kInputSize - std::min(g_line.in.size(), kInputSize);
    if (room == 0) {
      // Nothing more is read while the door has this much waiting; a hang-up still shows.
      if (LineHungUp()) Lose();
      break;
    }
    size_t want = std::min(room, sizeof buf);
    ssize_t r = LineRead(buf, want);
    if (r > 0) {
      taken += static_cast<size_t>(r);
      if (g_line.telnet) {
        telnet::TelnetFilterRecv(&g_line.filter, buf, static_cast<size_t>(r));
      } else {
        g_line.in.insert(g_line.in.end(), buf, buf + r);
      }
      if (static_cast<size_t>(r) < want) break;  // all there was; the next call reads on
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Lose();  // end of file, EIO, reset, ...
    break;
  }
  if (!g_line.lost && !LineCarrier()) Lose();
}

bool Stalled() {
  return !g_line.out.empty() && Now() - g_line.moved_ms >= kStallLimitMs;
}

// Sends what the line takes now, without waiting. A caller who has taken nothing for the
// stall limit has lost the line.
void SendReady() {
  if (!g_line.open) return;
  std::vector<uint8_t>& out = g_line.out;
  size_t sent = 0;
  while (sent < out.size() && Alive()) {
    ssize_t r = LineWrite(out.data() + sent, out.size() - sent);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      g_line.moved_ms = Now();
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The line has no room: a peer that has ended its stream is not going to read it.
      if (!LineWaitWritable(0)) Lose();
      break;
    } else {
      Lose();  // EPIPE, reset, EIO, ...
    }
  }
  if (!Alive()) {
    out.clear();
    return;
  }
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(sent));
  if (Stalled()) Lose();
}

// Waits until the queue holds at most level bytes: true then. While it waits, the keyboard is
// read, the screen drawn and the watchers served, and it gives up (false) once the line is
// gone (a hang-up signal drops it at once), a Ctrl-Break is pending (the door acts on it next) or
// the caller has taken nothing for the stall limit.
bool DrainTo(size_t level) {
  for (;;) {
    SendReady();
    if (!Alive()) return false;
    if (g_line.out.size() <= level) return true;
    // Reads what was typed: a Ctrl-C there is a pending Ctrl-Break.
    const bool keys_held = linux_platform::KeyPressedOp();
    if (linux_platform::BreakPendingOp()) return false;
    const int64_t left = g_line.moved_ms + kStallLimitMs - Now();
    // With type-ahead held the keyboard would always be ready: it is looked at each slice.
    const int slice = keys_held ? kWaitSliceMs : 1000;
    linux_platform::Wait(static_cast<int>(std::clamp<int64_t>(left, 0, slice)),
                         keys_held ? linux_platform::kWaitNone : linux_platform::kWaitKeys);
  }
}

// Sends the queue within max_ms at most, for a caller who is still reading: one who takes
// nothing for kExitStallMs gets no more.
void SendWithin(int max_ms) {
  const int64_t deadline = Now() + max_ms;
  const int64_t started = Now();
  for (;;) {
    SendReady();
    const int64_t now = Now();
    const int64_t left = deadline - now;
    if (!Alive() || g_line.out.empty() || left <= 0) break;
    if (now - std::max(g_line.moved_ms, started) >= kExitStallMs) break;
    if (!LineWaitWritable(static_cast<int>(std::min<int64_t>(left, kWaitSliceMs)))) Lose();
  }
  g_line.out.clear();
}

// The line as a wait source. A line found gone (a failed send, the peer's end of stream) is
// ready: the wait returns so that the carrier watch sees the loss.
bool LineReady() {
  return InputBuffered() || (g_line.open && !Alive());
}
// Due: the modem signals, and the end of the stall limit while output waits.
int LineDue() {
  if (!Alive()) return -1;
  int due = LineHasModem() ? kModemLookMs : -1;
  if (!g_line.out.empty()) {
    const int64_t left = std::max<int64_t>(g_line.moved_ms + kStallLimitMs - Now(), 0);
    due = due < 0 ? static_cast<int>(std::min<int64_t>(left, 60000))
                  : static_cast<int>(std::min<int64_t>(left, due));
  }
  return due;
}
// While output waits, the wait also wakes when the line has room for it.
int RoomFd() {
  return Alive() && !g_line.out.empty() ? LineOutputFd() : -1;
}
void LineTake() {
  if (g_line.open && g_line.in.empty()) Pump();
}
const linux_platform::WaitSource kLineSource = {PollFd,   LineReady, LineDue,
                                                LineTake, SendReady, RoomFd};

// Lets go of everything the line holds and forgets it.
void Release() {
  LineClose();
  if (g_line.telnet) telnet::TelnetFilterFree(&g_line.filter);
  g_line = Driver{};
  linux_platform::SetWaitSource(linux_platform::kWaitLine, nullptr);
}

std::string g_failure;  // why the last Init found no line

// No driver answers: the sysop is told why (text, when not empty), and the sysop's screen
// and text no longer wait for the line.
uint16_t NotServed(const std::string& text) {
  g_failure = text;
  linux_platform::LineDecided(-1, -1);  // first: a screen that waited for it shows the line
  if (!text.empty()) plat::Diagnostic(text);
  return 0;
}

std::string Describe(const char* transport, bool telnet) {
  // Short enough that the start-up report's "Using ..." line stays on one row.
  std::string s = "Quillscan line (";
  if (telnet) s += "telnet/";
  return s + transport + ")";
}

}  // namespace

uint16_t Init(int port) {
  if (g_line.open) return g_line.port == port ? kSerialSignature : 0;
  if (port < 0 || port > 254) return NotServed("COM" + std::to_string(port + 1) + " has no line");
  std::string name = "FOSSIL_COM" + std::to_string(port + 1);
  std::string setting;
  if (!environment::Get(name, &setting)) return NotServed(name + " is not set");
  const bool telnet = setting.compare(0, 7, "telnet:") == 0;
  const std::string value = telnet ? setting.substr(7) : setting;
  const char* kind = "";
  std::string reason;
  LineFds fds;
  if (!LineOpen(value, &kind, &reason, &fds)) {
    // A hang-up while the line was reached is no fault of the setting.
    return NotServed(LineDropped() ? std::string() : name + "=" + setting + ": " + reason);
  }
  if (telnet && !telnet::TelnetFilterInit(&g_line.filter, OnFilterEvent, &g_line)) {
    Release();
    return NotServed(name + "=" + setting + ": the telnet handling could not be set up");
  }
  g_failure.clear();
  linux_platform::LineDecided(fds.in_fd, fds.out_fd);
  g_line.telnet = telnet;
  g_line.ident = Describe(kind, telnet);
  g_line.open = true;
  g_line.port = port;
  g_line.out.reserve(kQueueSize);
  linux_platform::SetWaitSource(linux_platform::kWaitLine, &kLineSource);
  return kSerialSignature;
}

void Deinit(int port) {
  if (!Serves(port)) return;
  SendQueued();
  Release();
}

// Waits while the queue is full. A transmit that gives up on the wait (see DrainTo) drops the
// character: the line is gone, or the door is about to act on a hang-up or a Ctrl-Break.
void Transmit(int port, uint8_t ch) {
  if (!Serves(port) || !Alive()) return;
  if (g_line.out.size() + 2 > kQueueSize && !DrainTo(kQueueSize - 2)) return;
  if (g_line.telnet) {
    g_line.door_data = true;
    telnet::TelnetFilterSend(&g_line.filter, &ch, 1);
    g_line.door_data = false;
  } else {
    Queue(&g_line, &ch, 1);
  }
}

uint8_t Receive(int port) {
  if (!Serves(port)) return 0;
  // A character already waiting is taken before anything new is read (as in Status).
  if (g_line.in.empty()) Pump();
  while (g_line.in.empty()) {
    if (!Alive()) return 0;
    linux_platform::Wait(kWaitSliceMs, linux_platform::kWaitLine);
    Pump();
  }
  uint8_t ch = g_line.in.front();
  g_line.in.pop_front();
  return ch;
}

uint16_t Status(int port) {
  if (!Serves(port)) return 0;
  // While a character is already waiting, the door takes it before anything new is read.
  if (g_line.in.empty()) Pump();
  uint16_t s = kStatusAlwaysSet;
  if (!g_line.in.empty()) s |= kStatusRxReady;
  if (g_line.out.size() < kQueueSize) s |= kStatusTxRoom;
  if (g_line.out.empty()) s |= kStatusTxEmpty;
  if (Alive()) s |= kStatusCarrier;
  return s;
}

void Flush(int port) {
  if (Serves(port)) SendQueued();
}

SerialInfo Info(int port) {
  SerialInfo info;
  info.spec_version = kSpecVersion;
  info.ident = Serves(port) ? g_line.ident : "Quillscan line";
  return info;
}

const std::string& InitFailure() {
  return g_failure;
}

int PollFd() {
  return Alive() ? LineInputFd() : -1;
}

bool InputBuffered() {
  return g_line.open && !g_line.in.empty();
}

void SendQueued() {
  DrainTo(0);
}

void SendQueuedWithin(int max_ms) {
  SendWithin(max_ms);
}

void SendWhatFits() {
  SendReady();
}

size_t QueuedBytes() {
  return g_line.out.size();
}

uint64_t RepliesDropped() {
  return g_line.replies_dropped;
}

void DropCarrier() {
  g_dropped = 1;
}

bool LineDropped() {
  return g_dropped != 0;
}

}  // namespace plat::serial
