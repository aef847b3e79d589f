// The grammar of a FOSSIL_COM<n> value, read in one place: "stdio", "fd:N", "tcp:HOST:PORT"
// (HOST may be an IPv6 address in brackets), an absolute device path, each optionally behind
// "telnet:". Pure: nothing is opened or looked up here.
#pragma once

#include <string>
#include <string_view>

namespace plat::serial {

enum class LineForm { kNone, kStdio, kDescriptor, kTcp, kDevice };

struct LineSetting {
  LineForm form = LineForm::kNone;  // kNone: the text is no setting (error says why)
  bool telnet = false;              // behind "telnet:"
  int fd = -1;                      // fd:N
  std::string host;                 // tcp: without brackets
  int port = 0;                     // tcp: 1-65535
  std::string path;                 // a device path
  std::string error;                // why the text is no setting; "" when it is one
};

// Reads text as a line setting. Errors: "unknown form", "not a descriptor number", "not
// HOST:PORT", "port P is not a number" and "port P is not in 1-65535".
LineSetting ParseLineSetting(std::string_view text);

}  // namespace plat::serial
