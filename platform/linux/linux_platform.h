// The Linux platform: installs the table of services for a real process.
//
// Its parts: the table of services (Ops) and the start and end of the process; the one event
// loop every wait sleeps in (sources register a descriptor, the events they want, a due time
// and hooks: the line, the local screen, the signals' wake pipe, the keys, the watchers); the
// sysop's terminal (set raw and put back, its keys decoded into PC keys, the local screen drawn
// on it, or plain text where there is none) and where else the sysop's text may go (never on
// the caller's line); the signals (flags only); the caller's line (the serial driver's queues
// and status word over a descriptor, a socket, a device or standard input and output, telnet
// on it); the one bounded output queue; the files of the disk; the probe answers of a plain
// DOS, the environment and the command line; the call log; and the node's socket for a
// watcher.
#pragma once

#include "codec/watch_proto.h"

namespace plat::linux_platform {

// Installs the Linux services: the local console on the sysop's terminal when standard output
// is one and not the caller's line (while a setting names it, decided once the port of the call
// is known), the keyboard, the signals (signals.h: SIGINT as Ctrl-Break, SIGHUP, SIGTERM and
// the other requests to stop as a hang-up, faults and stops putting the terminals back) and
// the end-of-run routine that puts the terminal back. Descriptors 0-2 closed at start are
// opened on /dev/null first. First thing in main.
void Start(int argc, char** argv);

// What a watcher's node list shows of this call (node, caller, clock and board), asked each
// time one asks; the node's watch socket is opened once the door is open and this is set.
void SetCallStatus(WatchStatus (*status)());

}  // namespace plat::linux_platform
