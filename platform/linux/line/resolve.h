// Name lookup for a line that connects to HOST:PORT: a numeric address at once, a host name
// on a thread of its own while the caller waits in the event loop (loop.h), so that a hang-up
// signal or a Ctrl-Break is acted on at once and a name service that never answers cannot
// hold the door past the deadline.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <string>

namespace plat::serial {

// Looks host up until deadline (the monotonic clock, ms). 0 and *found (freeaddrinfo it), or
// a getaddrinfo error with *reason in the system's words (or why the wait ended).
int ResolveWithin(const std::string& host, const std::string& service, int64_t deadline,
                  addrinfo** found, std::string* reason);

}  // namespace plat::serial
