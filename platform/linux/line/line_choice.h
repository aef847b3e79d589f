// The caller's line as a drop file names it (the table's choose_line): a handle the board
// handed the door, or the door's own standard input and output. The sysop's FOSSIL_COM<n>
// wins over any choice. A handle is taken only when the board handed it over at exec: none
// of the door's own descriptors (its wake pipe, its keyboard terminal, the watch socket) and
// never the sysop's terminal may become the caller's line this way.
#pragma once

#include <string>

#include "platform/platform.h"

namespace plat::serial {

// At start, before the door opens anything: the descriptors the process was handed.
void NoteInheritedDescriptors();

LineAnswer ChooseLineOp(const LineChoice& choice, std::string* reason);
// Before the decision, fn is told of a descriptor that may be the line too (a drop file named
// standard input and output): the sysop's text keeps off it.
void SetOnMayBeLine(void (*fn)(int fd));

// The setting of port's line: FOSSIL_COM<port + 1> when set, else what a drop file chose for
// the port (in the same words: "telnet:fd:3", "stdio"). *name is the variable's name (for the
// sysop's messages); *from_file says the setting is the drop file's. False when there is none.
bool PortSetting(int port, std::string* name, std::string* setting, bool* from_file);

// The table's line_description: "FOSSIL_COM1=telnet:fd:3", or "FOSSIL_COM1=(not set)".
std::string LineDescriptionOp(int port);

}  // namespace plat::serial
