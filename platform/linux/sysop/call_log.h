// The call log's writing on Linux (AppendLog, sysop.h): one-line appends to a file or to
// syslog. Nothing here waits: a log that takes nothing now loses the line (said once), never
// the call's time. The part of it that its tests look at closer.
#pragma once

#include <string>

#include "platform/linux/sysop/sysop.h"

namespace plat::linux_platform {

// One line (ending in its line end) written to fd as a whole or not at all: a short write is
// completed, or the part taken is cut back off a regular file that still ends with it, or
// else ended with a line end. *err is the error of the write that failed.
enum class AppendOutcome { kWhole, kNothing, kCut };
AppendOutcome AppendWhole(int fd, const std::string& text, int* err);

}  // namespace plat::linux_platform
