// The call log's writing on Linux: one-line appends to a file or to syslog. Nothing here
// waits: a log that takes nothing now loses the line (said once), never the call's time.
#pragma once

#include <string>

namespace plat::linux_platform {

// False when the log cannot be written at all (it cannot be opened, a FIFO that no process
// reads, a symbolic link, no syslog socket); the reason goes to standard error. A line the log
// cannot take now (a full FIFO or file system, a syslog daemon that stops reading) is dropped
// and said once; true then, so that the next line is tried. The syslog socket is /dev/log,
// or the path in QSCAN_SYSLOG_SOCKET (for tests).
bool AppendLog(const std::string& target, const std::string& line);

// One line (ending in its line end) written to fd as a whole or not at all: a short write is
// completed, or the part taken is cut back off a regular file that still ends with it, or
// else ended with a line end. *err is the error of the write that failed.
enum class AppendOutcome { kWhole, kNothing, kCut };
AppendOutcome AppendWhole(int fd, const std::string& text, int* err);

}  // namespace plat::linux_platform
