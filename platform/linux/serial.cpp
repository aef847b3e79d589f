// The serial driver (see serial.h): one open line at a time. Output is queued and leaves in
// large writes when the process is about to wait; input is read without blocking whenever the
// door asks for the status, or when a wait finds the line readable.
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
#include "platform/linux/line.h"
#include "platform/linux/process.h"
#include "platform/linux/telnet_filter.h"
#include "platform/linux/wait.h"

namespace plat::serial {
namespace {

constexpr size_t kQueueSize = 16384;  // output held before a send is forced
constexpr size_t kInputSize = 4096;   // decoded input held for the door
constexpr size_t kReadChunk = 4096;
constexpr int kWaitSliceMs = 200;   // longest wait before the hang-up flag is looked at again
constexpr int kModemLookMs = 1000;  // a line's modem signals are looked at this often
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

// The filter's events: data for the door is queued as input, bytes for the caller as output.
void OnFilterEvent(telnet::Event event, const uint8_t* bytes, size_t len, void* user) {
  Driver* d = static_cast<Driver*>(user);
  if (event == telnet::Event::kData) {
    d->in.insert(d->in.end(), bytes, bytes + len);
  } else {
    d->out.insert(d->out.end(), bytes, bytes + len);
  }
}

// Takes in what the line has ready, without waiting, and notes a lost carrier.
void Pump() {
  if (!Alive()) return;
  uint8_t buf[kReadChunk];
  for (;;) {
    size_t room = kInputSize - std::min(g_line.in.size(), kInputSize);
    if (room == 0) {
      // Nothing more is read while the door has this much waiting; a hang-up still shows.
      if (LineHungUp()) Lose();
      break;
    }
    size_t want = std::min(room, sizeof buf);
    ssize_t r = LineRead(buf, want);
    if (r > 0) {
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

// Sends the queue; with a deadline (>= 0) gives up on what is left once it has passed.
void SendUntil(int64_t deadline_ms) {
  if (!g_line.open) return;
  std::vector<uint8_t>& out = g_line.out;
  size_t sent = 0;
  while (sent < out.size() && Alive()) {
    if (deadline_ms >= 0 && linux_platform::MonotonicMs() >= deadline_ms) break;
    ssize_t r = LineWrite(out.data() + sent, out.size() - sent);
    if (r > 0) {
      sent += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!LineWaitWritable(kWaitSliceMs)) Lose();
    } else {
      Lose();  // EPIPE, reset, EIO, ...
    }
  }
  out.clear();
}

// The line as a wait source. A line found gone (a failed send, the peer's end of stream) is
// ready: the wait returns so that the carrier watch sees the loss.
bool LineReady() {
  return InputBuffered() || (g_line.open && !Alive());
}
int LineDue() {
  return Alive() && LineHasModem() ? kModemLookMs : -1;
}
void LineTake() {
  if (g_line.open && g_line.in.empty()) Pump();
}
const linux_platform::WaitSource kLineSource = {PollFd, LineReady, LineDue, LineTake, SendQueued};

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

void Transmit(int port, uint8_t ch) {
  if (!Serves(port) || !Alive()) return;
  if (g_line.out.size() + 2 > kQueueSize) {
    SendQueued();
    if (!Alive()) return;
  }
  if (g_line.telnet) {
    telnet::TelnetFilterSend(&g_line.filter, &ch, 1);
  } else {
    g_line.out.push_back(ch);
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
  SendUntil(-1);
}

void SendQueuedWithin(int max_ms) {
  SendUntil(linux_platform::MonotonicMs() + max_ms);
}

void DropCarrier() {
  g_dropped = 1;
}

bool LineDropped() {
  return g_dropped != 0;
}

}  // namespace plat::serial
