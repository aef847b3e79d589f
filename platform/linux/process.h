// The process: its set-up (Start, in linux_platform.h) and its end (the exit sequence).
#pragma once

namespace plat::linux_platform {

// The table's end of the process: what the line has queued is still sent (for at most two
// seconds), the sysop's terminal is put back, the runtime's report written to standard error.
[[noreturn]] void ExitProcessOp(int code);

}  // namespace plat::linux_platform
