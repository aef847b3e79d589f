// Services for the sysop that the door's table adds on Linux: the call log's one-line
// appends (to a file or to syslog).
#pragma once

#include <string>

namespace plat::linux_platform {

// False when the line could not be written; the reason goes to standard error.
bool AppendLog(const std::string& target, const std::string& line);

}  // namespace plat::linux_platform
