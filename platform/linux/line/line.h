// Line transports and carrier: the descriptors of the caller's line as FOSSIL_COM<n> names
// them (stdio, fd:N, tcp:HOST:PORT, a device path), read and written without blocking and
// without SIGPIPE, the line terminal set raw for the call, and the carrier (the peer still
// there, DCD on a line with modem signals). One line at a time; no buffering here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/line_setting.h"

namespace plat::serial {

// The descriptors a transport gave (line_open.cpp): in and out are the same but on stdio.
struct LineFds {
  int in_fd = -1, out_fd = -1;
  bool close_fd = false;     // LineClose closes in_fd (fd:N, tcp, device)
  bool nonblocking = false;  // our own descriptor, opened non-blocking
};
// Opens the transport that setting names (its telnet flag is not looked at); false when the
// setting is none (*reason is its error), or when it cannot be reached or is no line (not a socket,
// terminal, pipe or character device), with *reason saying why. *kind names it for the driver's
// identification ("stdio", "fd", "TCP", "tty", "device"); *fds the descriptors taken. A host name
// is looked up within the connect's bound; a hang-up signal ends the look-up and the connect within
// a slice.
bool LineOpen(const LineSetting& setting, const char** kind, std::string* reason, LineFds* fds);
// Takes them as the line: notes their kinds and sets a line terminal raw for the call.
void LineAttach(const LineFds& fds);
// Puts a line terminal back and closes what the line opened; the line is closed after it.
void LineClose();

// Puts a line terminal back as it was found; safe to call more than once (exit chain).
void LineRestore();

// Without waiting: bytes read (0 at the end of the peer's stream, -1 with errno).
ssize_t LineRead(uint8_t* buf, size_t len);
ssize_t LineWrite(const uint8_t* buf, size_t len);
// Waits for room to write until deadline (monotonic ms; kIoLookOnly looks), or an interrupt.
// False once the peer has gone: hang-up or error on either descriptor, or the peer's end of
// its stream.
bool LineWaitWritable(int64_t deadline);
// A hang-up or an error shows on the input descriptor (looked at without reading).
bool LineHungUp();
// The carrier as the modem signals give it; true on a line without them.
bool LineCarrier();
bool LineHasModem();
int LineInputFd();   // -1 when closed
int LineOutputFd();  // -1 when closed

// Test hook: the number of write and send calls made on the line so far.
uint64_t LineWriteCalls();

}  // namespace plat::serial
