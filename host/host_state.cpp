#include "host/host_state.h"

ShortString<79> TelegardDir;
ShortString<79> DataDir;
std::string DataDirElsewhere;
uint8_t RealNameSecurity = 255;
bool Finished = false;
ShortString<36> LookupName;
UserRecord FoundUser;
bool UsingBoardBase = false;
plat::UserBase BoardBase;
