// The caller's line on Linux: the serial-driver calls over the transport that FOSSIL_COM<n>
// names (stdio, fd:N, tcp:HOST:PORT, a device path; each optionally behind telnet:).
#pragma once

#include <cstdint>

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

// For the platform's waits: the descriptor to poll for input or hang-up (-1 without a line),
// whether input is already buffered (a byte in our buffers or the telnet parser), and sending
// what is queued (blocks while the peer does not read, returns once the peer has gone).
int PollFd();
bool InputBuffered();
// Reads what the line has now, without waiting (after a wait found the line readable).
void TakeInput();
// The line is open and its carrier gone: a wait has nothing more to wait for on it.
bool LineLost();
void SendQueued();
// The same with a bound: used at the end of the process, when what the door queued is still
// sent to a caller who is reading (as a resident driver would go on sending its buffer), but
// a caller who has stopped reading cannot hold the process.
void SendQueuedWithin(int max_ms);
// The carrier is dropped from outside (SIGHUP, SIGTERM): the line counts as gone from now on.
void DropCarrier();
// True when some FOSSIL_COM<n> names standard input and output (decided from the environment
// at start, before the drop file is read).
bool LineOnStdio();
// Puts a line terminal back as it was found; safe to call more than once (exit chain).
void Restore();

// Test hook: the number of write and send calls made on the line so far.
uint64_t LineWriteCalls();

}  // namespace plat::serial
