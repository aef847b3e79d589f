// The setting of each port's line: FOSSIL_COM<n> when the sysop set it, else what a drop file
// chose for the port (line_choice.cpp), in the same words ("telnet:fd:3", "stdio").
#pragma once

#include <string>

namespace plat::serial {

// "FOSSIL_COM<port + 1>": the variable of port's line (port is the driver's index).
std::string PortVariable(int port);
// What a drop file chose for port (forgets any earlier choice); ForgetChosenSetting forgets it.
void ChoosePortSetting(int port, const std::string& setting);
void ForgetChosenSetting();
// The setting of port's line. *name is the variable's name (for the sysop's messages);
// *from_file says the setting is the drop file's. False when there is none.
bool PortSetting(int port, std::string* name, std::string* setting, bool* from_file);

}  // namespace plat::serial
