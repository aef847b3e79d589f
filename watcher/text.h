// Text from a door or the system, made fit for the sysop's terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace watcher {

// Printable ASCII, any other byte as '?'.
std::string Printable(std::string_view text);
// A name as the board keeps it (code page 437), for a UTF-8 terminal.
std::string Utf8(std::string_view cp437);
// The login name of uid, or "uid N".
std::string UserName(uid_t uid);

}  // namespace watcher
