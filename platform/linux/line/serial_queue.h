// The serial driver's queues (serial_queue.cpp), shared with its calls (serial.cpp): the open
// line's state, the bounded input and output queues, reading and sending without blocking,
// the wait for room, and the line as sources of the event loop (loop.h).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "codec/telnet_filter.h"
#include "platform/linux/base/carrier.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/base/out_queue.h"

namespace plat::serial {

// The descriptor a wait polls for input or a hang-up (-1 without a live line), and whether
// input is already buffered (a byte in our queue).
int PollFd();
bool InputBuffered();
// Sends what the line takes now, without waiting (the file services give the line this turn,
// so that what the door wrote before a long file scan reaches the caller first).
void SendWhatFits();
// While the door works (the file services call it), what the caller sends is taken in at most
// every 10 ms, without waiting, so that the time it came is known (ReceivedAt).
void TakeWhatCame();
// Sends what is queued: waits while the peer does not read (the keyboard read, the screen drawn
// meanwhile), returns once the peer has gone, a Ctrl-Break is pending or the caller has taken
// nothing for three minutes (the line then counts as lost).
void SendQueued();
// Test hooks: bytes queued for the line, the most it ever holds (the door's queue and the room
// for telnet replies), and the telnet replies dropped because the caller took none of the
// earlier ones.
size_t QueuedBytes();
inline constexpr size_t kQueueBound = 16384 + 1024;
uint64_t RepliesDropped();

constexpr size_t kQueueSize = 16384;  // output held before a send is forced
constexpr size_t kInputSize = 4096;   // decoded input held for the door
constexpr int kWaitSliceMs = 200;     // longest wait before the hang-up flag is looked at again

struct Driver {
  bool open = false;
  int port = -1;
  bool lost = false;
  bool telnet = false;
  telnet::Filter filter;
  std::deque<uint8_t> in;
  // When the bytes of in came off the line: runs of (count, monotonic ms), oldest first.
  std::deque<std::pair<size_t, int64_t>> in_at;
  int64_t received_at = 0;  // when the byte Receive last gave came
  int64_t give_up_at = 0;   // a wait for room ends then (the caller's time is up); 0: never
  // Output: at most kQueueSize of the door's and kReplyRoom more of telnet replies; its
  // progress time is when the queue was last empty or the line last took some.
  linux_platform::OutQueue out{kQueueBound};
  bool door_data = false;  // the telnet filter is escaping the door's own output
  uint64_t replies_dropped = 0;
  std::string ident;
};

extern Driver g_line;

// The line is open and not lost (a hang-up signal counts as lost); Lose drops it and its output.
bool Alive();
void Lose();
// Bytes from the caller join the input queue, stamped with the time they came off the line;
// TakeByte takes the oldest and notes when it came.
void TakeIn(Driver* d, const uint8_t* bytes, size_t len);
uint8_t TakeByte(Driver* d);
// Output joins the queue; an empty queue starts the clock of the stall watch.
void Queue(Driver* d, const uint8_t* bytes, size_t len);
// The telnet filter's events (user is the Driver).
void OnFilterEvent(telnet::Event event, const uint8_t* bytes, size_t len, void* user);
// Takes in what the line has ready, without waiting, and notes a lost carrier.
void Pump();
// The same when output has waited in the queue for a while (kKeptMs): a caller who types or
// pastes faster than the door gets to wait still gets the echo and the questions. Output that
// is younger leaves at the door's next wait, after the sysop's text written before it.
void SendIfKept();
// Waits until the queue holds at most level bytes (true), or gives up (false): see the .cpp.
bool DrainTo(size_t level);
// The line as two sources of the event loop (its output, its input), added while a line is open.
void LineSourcesAdd();
void LineSourcesRemove();

}  // namespace plat::serial
