// The sysop's side: the call log (call_log.cpp) and where the text meant for the sysop may be
// written (sysop_out.cpp).
//
// Where the text meant for the sysop may be written: the plain console text on standard
// output (standard error when the line is there), the diagnostics and the runtime's report on
// standard error; never on a descriptor that is the caller's line (the same socket, pipe or
// terminal), nor an internet socket (under inetd that is the caller, whatever the settings
// say); a regular file or a directory is never the line. Diagnostics go out with every control
// byte as '?' and code page 437 as UTF-8 (Cp437ShownText), so that no setting or board file
// commands a terminal. Until the port of the call is known, every FOSSIL_COM<n> that is set counts
// as the line that may be used, and so does a socket on standard output or error: while one of them
// is standard output or error the plain text is held back. The decision is made once (the line
// opened, a port that cannot be reached, a local call, or the end of the process).
#pragma once

#include <string>

namespace plat::linux_platform {

// At start: notes what every FOSSIL_COM<n> names (stdio, fd:N, a device path) and a socket
// on standard output or error.
void SysopOutStart();
// Whether fd is, or before the decision may be, the caller's line.
bool SysopMayBeLine(int fd);
// Before the decision: fd may be the line too (a drop file named it).
void SysopMayBeLineToo(int fd);
// The decision: the line the call uses (in_fd and out_fd; -1 for no line).
void SysopLineKnown(int in_fd, int out_fd);
// The decision when the process ends before the port is known: every setting counts as the
// line.
void SysopLineUnknown();
bool SysopLineDecided();

// Where the plain console text goes now: 1 or 2; kSysopHold while it must wait for the
// decision; -1 when neither standard output nor standard error may be written.
constexpr int kSysopHold = -2;
int SysopPlainFd();

// The local screen is drawn on a terminal (the screen says so when it starts).
void SysopScreenOnTerminal(bool on);
// A diagnostic line for standard error (the table's slot). Written at once when standard
// error is free and does not share the terminal the local screen is drawn on; otherwise held
// for the end of the process (a few lines, the same line once).
void SysopDiagnosticOp(const std::string& text);
// At the end of the process: the held lines, then report (when not empty), on standard error
// when it may be written (before the decision, as though every setting were the line).
void SysopWriteAtExit(const std::string& report);

// The call log: false when the log cannot be written at all (it cannot be opened, a FIFO that no
// process reads, a symbolic link, no syslog socket); the reason goes to standard error. A line the
// log cannot take now (a full FIFO or file system, a syslog daemon that stops reading) is dropped
// and said once; true then, so that the next line is tried. The syslog socket is /dev/log,
// or the path in QSCAN_SYSLOG_SOCKET (for tests).
bool AppendLog(const std::string& target, const std::string& line);

// A host path for the sysop's messages: a relative one below the working directory.
std::string FullPathOp(const std::string& path);

}  // namespace plat::linux_platform
