// The serial driver on the caller's line: the seven driver calls of the table, the input and
// output queues and the status word, over the transport that FOSSIL_COM<n> names (line.h),
// optionally behind the telnet filter (telnet_filter.h). The line is a source of the event loop
// (loop.h): a wait sends what is queued first, polls the line and takes in what came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace plat::serial {

// The seven driver calls. port is the driver's port index (COM1 is 0); the environment
// variable consulted is FOSSIL_COM<port + 1>.
uint16_t Init(int port);
void Deinit(int port);
void Transmit(int port, uint8_t ch);
uint8_t Receive(int port);
uint16_t Status(int port);
void Flush(int port);
SerialInfo Info(int port);

// The descriptor a wait polls for input or a hang-up (-1 without a live line), and whether
// input is already buffered (a byte in our queue).
int PollFd();
bool InputBuffered();
// Sends what is queued: waits while the peer does not read (the keyboard read, the screen drawn
// meanwhile), returns once the peer has gone, a Ctrl-Break is pending or the caller has taken
// nothing for three minutes (the line then counts as lost).
void SendQueued();
// Sends what the line takes now, without waiting (the file services give the line this turn,
// so that what the door wrote before a long file scan reaches the caller first).
void SendWhatFits();
// While the door works (the file services call it), what the caller sends is taken in at most
// every 10 ms, without waiting, so that the time it came is known (ReceivedAt).
void TakeWhatCame();
// When the character Receive last gave came off the line (monotonic ms).
int64_t ReceivedAt(int port);
// A wait for room (DrainTo) gives up at at_ms on the monotonic clock; 0: at no set time.
void GiveUpAt(int port, int64_t at_ms);
// The same with a bound: used at the end of the process, when what the door queued is still
// sent to a caller who is reading (as a resident driver would go on sending its buffer), but
// a caller who has stopped reading (taken nothing for a second) cannot hold the process.
void SendQueuedWithin(int max_ms);
// The carrier is dropped from outside (SIGHUP, SIGTERM): the line counts as gone from now on.
// Async-signal-safe. LineDropped tells whether it was.
void DropCarrier();
bool LineDropped();
// Why the last Init served no line, as the sysop was told ("" when it did, or for a hang-up).
const std::string& InitFailure();
// The same, the system's reason alone ("Connection refused", "not set"): the table's
// line_failure slot.
std::string InitFailureReason();
// Test hooks: bytes queued for the line, the most it ever holds (the door's queue and the room
// for telnet replies), and the telnet replies dropped because the caller took none of the
// earlier ones.
size_t QueuedBytes();
inline constexpr size_t kQueueBound = 16384 + 1024;
uint64_t RepliesDropped();

}  // namespace plat::serial
