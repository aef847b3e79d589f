// The serial driver (see serial.h): one open line at a time; the driver calls and the status
// word here, the queues in serial_queue.cpp.
#include "platform/linux/line/serial.h"

#include <algorithm>
#include <string>

#include "codec/line_setting.h"
#include "codec/telnet_filter.h"
#include "platform/diagnostics.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/line/line.h"
#include "platform/linux/line/port_setting.h"
#include "platform/linux/line/serial_queue.h"

namespace plat::serial {
namespace {

constexpr int64_t kExitStallMs = 1000;  // at the exit: a caller who takes nothing is left

constexpr uint8_t kSpecVersion = 5;

// Further bits of the status word a FOSSIL driver reports: transmit queue has room, transmit
// queue empty, and AL bit 3, which is always set.
constexpr uint16_t kStatusTxRoom = 0x2000;
constexpr uint16_t kStatusTxEmpty = 0x4000;
constexpr uint16_t kStatusAlwaysSet = 0x0008;

bool Serves(int port) {
  return g_line.open && g_line.port == port;
}

// Lets go of everything the line holds and forgets it.
void Release() {
  LineClose();
  if (g_line.telnet) telnet::TelnetFilterFree(&g_line.filter);
  g_line = Driver{};
  LineSourcesRemove();
}

std::string g_failure;  // why the last Init found no line
void (*g_on_decided)(int, int) = nullptr;
void (*g_on_reaching)() = nullptr;

void LineDecided(int in_fd, int out_fd) {
  if (g_on_decided != nullptr) g_on_decided(in_fd, out_fd);
}
std::string g_reason;  // the same, the reason alone

// No driver answers: the sysop is told why (text, when not empty; reason is its last part),
// and the sysop's screen and text no longer wait for the line.
uint16_t NotServed(const std::string& text, const std::string& reason) {
  g_failure = text;
  g_reason = reason;
  LineDecided(-1, -1);  // first: a screen that waited for it shows the line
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

void SetOnLineDecided(void (*fn)(int in_fd, int out_fd)) {
  g_on_decided = fn;
}

void FileServiceTurn() {
  SendWhatFits();
  TakeWhatCame();
}

// Sends the queue within max_ms at most, for a caller who is still reading: one who takes
// nothing for kExitStallMs gets no more.
void SendQueuedWithin(int max_ms) {
  const int64_t deadline = linux_platform::MonotonicMs() + max_ms;
  const int64_t started = linux_platform::MonotonicMs();
  for (;;) {
    SendWhatFits();
    const int64_t now = linux_platform::MonotonicMs();
    const int64_t left = deadline - now;
    if (!Alive() || g_line.out.empty() || left <= 0) break;
    if (now - std::max(g_line.out.progress_ms(), started) >= kExitStallMs) break;
    if (!LineWaitWritable(std::min(deadline, now + kWaitSliceMs))) Lose();
  }
  g_line.out.Clear();
}

void Restore() {
  LineRestore();
}

void SetOnReaching(void (*fn)()) {
  g_on_reaching = fn;
}

uint16_t Init(int port) {
  if (g_line.open) return g_line.port == port ? kSerialSignature : 0;
  if (port < 0 || port > 254)
    return NotServed("COM" + std::to_string(port + 1) + " has no line", "no such port");
  std::string name, setting;
  bool from_file = false;
  if (!PortSetting(port, &name, &setting, &from_file))
    return NotServed(name + " is not set", "not set");
  // The sysop's setting by its name; a drop file's line as the file gave it.
  const std::string named = from_file ? "the drop file's line " + setting : name + "=" + setting;
  const LineSetting parsed = ParseLineSetting(setting);
  if (parsed.form == LineForm::kNone) return NotServed(named + ": " + parsed.error, parsed.error);
  const bool telnet = parsed.telnet;
  const char* kind = "";
  std::string reason;
  LineFds fds;
  // Reaching it may take the connect's bound: the sysop's screen shows the driver's start.
  if (g_on_reaching != nullptr) g_on_reaching();
  if (!LineOpen(parsed, &kind, &reason, &fds)) {
    // A hang-up or a Ctrl-Break while the line was reached is no fault of the setting: the
    // door acts on it next.
    if (LineDropped() || linux_platform::LoopInterrupted()) return NotServed("", "");
    return NotServed(named + ": " + reason, reason);
  }
  if (telnet && !telnet::TelnetFilterInit(&g_line.filter, OnFilterEvent, &g_line)) {
    Release();
    const std::string why = "the telnet handling could not be set up";
    return NotServed(named + ": " + why, why);
  }
  g_failure.clear();
  g_reason.clear();
  LineDecided(fds.in_fd, fds.out_fd);
  g_line.telnet = telnet;
  g_line.ident = Describe(kind, telnet);
  g_line.open = true;
  g_line.port = port;
  LineSourcesAdd();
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
  return TakeByte(&g_line);
}

int64_t ReceivedAt(int port) {
  return Serves(port) ? g_line.received_at : 0;
}

void GiveUpAt(int port, int64_t at_ms) {
  if (Serves(port)) g_line.give_up_at = at_ms;
}

uint16_t Status(int port) {
  if (!Serves(port)) return 0;
  // While a character is already waiting, the door takes it before anything new is read.
  if (g_line.in.empty()) {
    SendIfKept();
    Pump();
  }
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

std::string InitFailureReason() {
  return g_reason;
}

}  // namespace plat::serial
