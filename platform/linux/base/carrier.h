// The caller's carrier as the process's signals see it: dropped from outside (SIGHUP, SIGTERM
// and the other requests to stop, in their handler) and never raised again. The line, its
// connect and its name lookup read it; the process installs the drop as a signal action.
#pragma once

namespace plat::serial {

// The carrier is dropped: the line counts as gone from now on. Async-signal-safe.
void DropCarrier();
bool LineDropped();

}  // namespace plat::serial
