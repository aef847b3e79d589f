// Reading the board's DORINFO drop file: twelve lines, one value a line.
#include "door/dropfile.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "door/door_state.h"
#include "door/text.h"
#include "platform/dosfile.h"
#include "platform/platform.h"
#include "util/short_string.h"

using namespace doortext;

namespace {

constexpr int kLines = 12;
// Code locations named in the runtime's error report.
constexpr uint32_t kSiteReadLine = 0x0002'01C4;
constexpr uint32_t kSiteClose = 0x0002'0236;

std::string DropFileName() {
  if (!DoorState.NodeDropFile) return "DORINFO1.DEF";
  return "DORINFO" + LongToStr(DoorState.NodeNumber) + ".DEF";
}

// Minutes to seconds, held at the ends of the 32-bit range rather than wrapping round: a
// huge time left must not turn into a negative one.
int32_t MinutesToSeconds(int32_t minutes) {
  const int64_t seconds = static_cast<int64_t>(minutes) * 60;
  if (seconds > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (seconds < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(seconds);
}

}  // namespace

void ReadDorInfo(std::string_view dir) {
  const std::string name = Str255(Str255(dir) + DropFileName());
  plat::TextFile file;
  const uint8_t mode = DoorState.ShareLoaded ? plat::kModeReadDenyWrite : plat::kModeReadOnly;
  if (plat::TextOpen(&file, name, mode) != 0) {
    DoorState.DoorError = kDoorDropFile;
    return;
  }
  // Missing lines at the end of a short file read as empty lines.
  std::array<std::string, kLines + 1> line;  // 1-based
  for (int i = 1; i <= kLines; ++i) {
    std::string text;
    plat::CheckIo(plat::TextReadLine(&file, &text), kSiteReadLine);
    line[i] = Str255(text);
  }
  plat::CheckIo(plat::TextClose(&file), kSiteClose);

  DoorStateRecord& d = DoorState;
  d.BbsName = ProperStr(ShortString<35>(line[1]));
  // Only the digit after "COM" counts.
  d.ComPort = StrToLong(line[4].size() >= 4 ? line[4].substr(3, 1) : std::string());
  d.BaudRate = StrToLong(line[5].substr(0, line[5].find(' ')));
  ShortString<35> user = line[7];
  if (!line[8].empty()) user = user.str() + " " + line[8];
  d.UserName = ProperStr(user);
  d.UserHandle = d.UserName;
  d.GraphicsMode = static_cast<uint8_t>(StrToLong(line[10]));
  d.SecurityLevel = StrToLong(line[11]);
  d.SecondsLeft = MinutesToSeconds(StrToLong(line[12]));
}
