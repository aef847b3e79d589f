// The serial driver's queues (see serial_queue.h). Output is queued and leaves in large
// writes, without blocking, when the process is about to wait, whenever a wait finds the line
// has room again, and when the door turns to the disk (as a driver sends in the background);
// input is read without blocking whenever the door asks for the status, or when a wait finds
// the line readable.
//
// Everything the caller can fill is bounded: the input queue (kInputSize), the output queue
// (kQueueSize, and kReplyRoom more for telnet replies: a caller who asks for options faster
// than it takes the answers gets no more answers), and one look at the line reads at most
// kReadBudget bytes before the door has its turn again. A caller who has taken none of the
// queued output for kStallLimitMs has lost the line.
#include "platform/linux/line/serial_queue.h"

#include <algorithm>
#include <cerrno>

#include "platform/linux/base/deadline_io.h"
#include "platform/linux/line/drain_rule.h"
#include "platform/linux/line/line.h"

namespace plat::serial {
namespace {

constexpr size_t kReplyRoom = kQueueBound - kQueueSize;  // telnet replies beyond a full queue
constexpr size_t kReadChunk = 4096;
constexpr size_t kReadBudget = 65536;  // read from the line in one look before the door goes on
constexpr int kModemLookMs = 1000;     // a line's modem signals are looked at this often
constexpr int64_t kBusyPumpMs = 10;    // while the door works, the line is read this often
constexpr int64_t kKeptMs = 50;        // output this old is sent before more input is read

int64_t Now() {
  return linux_platform::MonotonicMs();
}

bool StalledNow() {
  return Stalled(Now(), g_line.out.size(), g_line.out.progress_ms());
}

}  // namespace

Driver g_line;

bool Alive() {
  if (LineDropped()) g_line.lost = true;
  return g_line.open && !g_line.lost;
}

void Lose() {
  g_line.lost = true;
  g_line.out.Clear();
}

void TakeIn(Driver* d, const uint8_t* bytes, size_t len) {
  if (len == 0) return;
  d->in.insert(d->in.end(), bytes, bytes + len);
  const int64_t now = Now();
  if (!d->in_at.empty() && d->in_at.back().second == now) {
    d->in_at.back().first += len;
  } else {
    d->in_at.emplace_back(len, now);
  }
}

uint8_t TakeByte(Driver* d) {
  const uint8_t ch = d->in.front();
  d->in.pop_front();
  if (!d->in_at.empty()) {
    d->received_at = d->in_at.front().second;
    if (--d->in_at.front().first == 0) d->in_at.pop_front();
  }
  return ch;
}

void TakeWhatCame() {
  static int64_t last = 0;
  const int64_t now = Now();
  if (!g_line.open || now - last < kBusyPumpMs) return;
  last = now;
  Pump();
}

// Output joins the queue; an empty queue starts the clock of the stall watch.
void Queue(Driver* d, const uint8_t* bytes, size_t len) {
  d->out.Add(std::string_view(reinterpret_cast<const char*>(bytes), len));
}

// The filter's events: data for the door is queued as input, bytes for the caller as output.
// A reply of the filter's own (an answer to the caller's negotiation) that finds the queue
// over its bound is dropped.
void OnFilterEvent(telnet::Event event, const uint8_t* bytes, size_t len, void* user) {
  Driver* d = static_cast<Driver*>(user);
  if (event == telnet::Event::kData) {
    TakeIn(d, bytes, len);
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
        TakeIn(&g_line, buf, static_cast<size_t>(r));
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

namespace {

// One write of the line's output: what the line took, or no room, or the line gone (a hang-up
// signal meanwhile counts: nothing more is sent).
long SendSome(int, const char* bytes, size_t len) {
  using linux_platform::OutQueue;
  for (;;) {
    if (!Alive()) return OutQueue::kFailed;
    ssize_t r = LineWrite(reinterpret_cast<const uint8_t*>(bytes), len);
    if (r > 0) return r;
    if (r < 0 && errno == EINTR) continue;
    // The line has no room: a peer that has ended its stream is not going to read it.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return LineWaitWritable(linux_platform::kIoLookOnly) ? OutQueue::kBlocked : OutQueue::kFailed;
    return OutQueue::kFailed;
  }
}

}  // namespace

// Sends what the line takes now, without waiting. A caller who has taken nothing for the
// stall limit has lost the line.
void SendWhatFits() {
  if (!g_line.open) return;
  if (Alive() && g_line.out.Send(LineOutputFd(), SendSome) == linux_platform::OutQueue::kFailed)
    Lose();  // EPIPE, reset, EIO, a peer that ended its stream, ...
  if (!Alive()) {
    g_line.out.Clear();
    return;
  }
  if (StalledNow()) Lose();
}

void SendIfKept() {
  if (!g_line.out.empty() && Now() - g_line.out.progress_ms() >= kKeptMs) SendWhatFits();
}

// Waits until the queue holds at most level bytes: true then. While it waits, the keyboard is
// read, the screen drawn and the watchers served, and it gives up (false) once the line is
// gone (a hang-up signal drops it at once), a Ctrl-Break is pending (the door acts on it next),
// the caller's time is up (give_up_at; the door acts on it next) or the caller has taken nothing
// for the stall limit.
bool DrainTo(size_t level) {
  for (;;) {
    SendWhatFits();
    if (!Alive()) return false;
    const DrainChoice next =
        DrainNext(Now(), g_line.out.size(), level, g_line.out.progress_ms(), g_line.give_up_at);
    if (next.step == DrainStep::kDone) return true;
    // Every wait reads the keyboard: a Ctrl-C there, SIGINT or a hang-up signal ends it.
    if (linux_platform::LoopInterrupted() || next.step == DrainStep::kGiveUp) return false;
    // Keys typed meanwhile stay in the type-ahead: the wait is for room (or the line's end).
    linux_platform::Wait(next.wait_ms, linux_platform::kWaitNone);
  }
}

namespace {

using linux_platform::LoopSource;

// A line found gone (a failed send, the peer's end of stream) is ready: the wait returns so
// that the carrier watch sees the loss.
bool LineReady() {
  return InputBuffered() || (g_line.open && !Alive());
}
// When the line must be looked at again: the modem signals, and the end of the stall limit
// while output waits; -1 never.
int64_t LineDue() {
  if (!Alive()) return -1;
  int64_t due = LineHasModem() ? Now() + kModemLookMs : -1;
  if (!g_line.out.empty()) {
    const int64_t stall = std::max(g_line.out.progress_ms() + kStallLimitMs, Now());
    due = due < 0 ? stall : std::min(stall, due);
  }
  return due;
}

// The line's output, sent before every sleep; while some is left, the wait also wakes when
// the line has room for it (or its peer ends), whatever the wait is for.
bool OutBeforeSleep(LoopSource* self, unsigned) {
  SendWhatFits();
  const bool waiting = Alive() && !g_line.out.empty();
  self->fd = waiting ? LineOutputFd() : -1;
  self->due = waiting ? LineDue() : -1;
  return false;
}
void OutReady(LoopSource*, unsigned got) {
  if (got != linux_platform::kLoopDue) SendWhatFits();
}

// The line's input, polled by a wait for the line.
bool InBeforeSleep(LoopSource* self, unsigned asked) {
  self->fd = -1;
  self->due = -1;
  if ((asked & linux_platform::kWaitLine) == 0) return false;
  if (LineReady()) return true;
  self->fd = PollFd();
  self->due = LineDue();
  return false;
}
void InReady(LoopSource*, unsigned got) {
  if (got != linux_platform::kLoopDue && g_line.open && g_line.in.empty()) Pump();
}

LoopSource g_out_source, g_in_source;

}  // namespace

void LineSourcesAdd() {
  g_out_source.want = linux_platform::kLoopOut | linux_platform::kLoopPeerEnd;
  g_out_source.before_sleep = OutBeforeSleep;
  g_out_source.ready = OutReady;
  g_out_source.rank = linux_platform::kRankLineOut;
  g_in_source.want = linux_platform::kLoopIn;
  g_in_source.before_sleep = InBeforeSleep;
  g_in_source.ready = InReady;
  g_in_source.rank = linux_platform::kRankLineIn;
  linux_platform::LoopAdd(&g_out_source);
  linux_platform::LoopAdd(&g_in_source);
}

void LineSourcesRemove() {
  linux_platform::LoopRemove(&g_out_source);
  linux_platform::LoopRemove(&g_in_source);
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

size_t QueuedBytes() {
  return g_line.out.size();
}

uint64_t RepliesDropped() {
  return g_line.replies_dropped;
}

}  // namespace plat::serial
