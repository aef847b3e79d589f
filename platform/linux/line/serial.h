// The serial driver on the caller's line: the seven driver calls of the table, the input and
// output queues and the status word, over the transport that FOSSIL_COM<n> names (line.h),
// optionally behind the telnet filter (telnet_filter.h). The line is a source of the event loop
// (loop.h): a wait sends what is queued first, polls the line and takes in what came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/base/carrier.h"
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

// When the character Receive last gave came off the line (monotonic ms).
int64_t ReceivedAt(int port);
// A wait for room (DrainTo) gives up at at_ms on the monotonic clock; 0: at no set time.
void GiveUpAt(int port, int64_t at_ms);
// The line's noted descriptors go to fn once Init has decided (-1, -1: no line); the
// process decides there where the sysop's text goes.
void SetOnLineDecided(void (*fn)(int in_fd, int out_fd));
// fn is told before the line is reached (reaching it may take the connect's bound): the
// process shows the sysop's screen as it is first.
void SetOnReaching(void (*fn)());
// The disk's services give the caller's line a turn, as a driver sends in the background while
// the door works: what the line takes now is sent (what the door wrote before a long file scan
// reaches the caller first), and what the caller sent is taken in at most every 10 ms, so that
// the time it came is known (ReceivedAt).
void FileServiceTurn();
// What is queued sent within a bound: used at the end of the process, when what the door queued is
// still sent to a caller who is reading (as a resident driver would go on sending its buffer), but
// a caller who has stopped reading (taken nothing for a second) cannot hold the process.
void SendQueuedWithin(int max_ms);
// Puts a line terminal back as it was found; safe to call more than once (exit chain).
void Restore();
// Why the last Init served no line, as the sysop was told ("" when it did, or for a hang-up).
const std::string& InitFailure();
// The same, the system's reason alone ("Connection refused", "not set"): the table's
// line_failure slot.
std::string InitFailureReason();

// The caller's line as a drop file names it (the table's choose_line): a handle the board
// handed over at exec, or the door's own standard input and output (line_choice.cpp). At
// start, before the door opens anything: the descriptors the process was handed.
void NoteInheritedDescriptors();

LineAnswer ChooseLineOp(const LineChoice& choice, std::string* reason);
// Before the decision, fn is told of a descriptor that may be the line too (a drop file named
// standard input and output): the sysop's text keeps off it.
void SetOnMayBeLine(void (*fn)(int fd));

// The table's line_description: "FOSSIL_COM1=telnet:fd:3", or "FOSSIL_COM1=(not set)".
std::string LineDescriptionOp(int port);

}  // namespace plat::serial
