// The Linux platform: installs the table of services for a real process.
//
// The files of platform/linux, one job each:
//   table.cpp          the table (Ops) filled with the services below
//   process.cpp        the set-up and the exit sequence (the line's last output, the terminal
//                      back); linux_platform.cpp starts it with the table
//   sysop_out.cpp      where the sysop's text may be written (never on the caller's line)
//   signals.cpp        the signal handlers (flags only) and the wake pipe that ends a wait
//   raw_terminal.cpp   setting a terminal raw and putting it back (the sysop's and a line's)
//   loop.cpp           the event loop every wait sleeps in: sources register a descriptor,
//                      events, a due time and hooks (the keys, the line, the screen, the wake
//                      pipe, the watchers); wait.cpp the table's delay and time slice
//   keys.cpp           the key pump (keyboard.cpp decodes a terminal's bytes into PC keys)
//   screen.cpp         the refresh policy of the local screen, the bell, plain text
//                      (term_draw.cpp draws a frame)
//   serial.cpp         the serial driver: its status word; serial_queue.cpp its queues and
//                      the line as two sources
//   line.cpp           the open line's I/O and carrier; line_open.cpp reaches its transport
//   out_queue.cpp      the bounded output queue (the line, the terminal, each watcher)
//   telnet_filter.cpp  telnet on the line around libtelnet: bytes in, events out, no I/O
//   answers.cpp        the probe answers of a plain DOS, the environment and command line
#pragma once

namespace plat::linux_platform {

// Installs the Linux services: the local console on the sysop's terminal when standard output
// is one and not the caller's line (while a setting names it, decided once the port of the call
// is known), the keyboard, the signals (signals.h: SIGINT as Ctrl-Break, SIGHUP, SIGTERM and
// the other requests to stop as a hang-up, faults and stops putting the terminals back) and
// the end-of-run routine that puts the terminal back. Descriptors 0-2 closed at start are
// opened on /dev/null first. First thing in main.
void Start(int argc, char** argv);

}  // namespace plat::linux_platform
