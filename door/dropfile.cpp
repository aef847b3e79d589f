// Reading the board's DORINFO drop file: twelve lines, one value a line.
#include "door/dropfile.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/text.h"
#include "platform/dosfile.h"
#include "platform/platform.h"
#include "util/short_string.h"

using namespace doortext;

namespace {

constexpr int kLines = 12;
// Code locations named in the runtime's error report.
constexpr uint32_t kSiteOpen = 0x0002'01A0;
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

// Opens the drop file name. A file that is not there or may not be read (held by another
// process, no permission) is the driver's drop-file error: false. Any other cause (too many
// open files, a read fault) ends the program with the runtime's report of it.
bool OpenDropFile(plat::TextFile* file, const std::string& name) {
  const uint8_t mode = DoorState.ShareLoaded ? plat::kModeReadDenyWrite : plat::kModeReadOnly;
  const int err = plat::TextOpen(file, name, mode);
  if (err == 0) return true;
  if (!plat::IsNotFound(err) && err != plat::kErrAccessDenied) plat::RuntimeError(err, kSiteOpen);
  return false;
}

// Reads up to count lines of dir + name into line[1..count]; false when the file cannot be
// opened or has fewer than need lines.
bool ReadLines(std::string_view dir, const char* name, int count, int need,
               std::vector<std::string>* line) {
  plat::TextFile file;
  if (!OpenDropFile(&file, Str255(Str255(dir) + name))) return false;
  line->assign(static_cast<size_t>(count) + 1, std::string());
  int got = 0;
  for (int i = 1; i <= count; ++i) {
    if (plat::TextEof(&file)) break;
    std::string text;
    plat::CheckIo(plat::TextReadLine(&file, &text), kSiteReadLine);
    (*line)[static_cast<size_t>(i)] = Str255(text);
    got = i;
  }
  plat::CheckIo(plat::TextClose(&file), kSiteClose);
  return got >= need;
}

// A whole decimal number, surrounding blanks allowed.
bool WholeNumber(const std::string& text, int32_t* value) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const size_t last = text.find_last_not_of(' ');
  int64_t v = 0;
  for (size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9' || v > 99999999) return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = static_cast<int32_t>(v);
  return true;
}

// The speed shown for a line whose drop file gives none.
constexpr int32_t kUnstatedSpeed = 38400;

void SetNode(const std::string& text) {
  int32_t node = 0;
  if (!WholeNumber(text, &node) || node < 1 || node > 255) return;
  DoorState.NodeNumber = static_cast<uint8_t>(node);
  DoorState.ShowNode = true;
}

void SetCaller(const std::string& name, const std::string& handle) {
  DoorState.UserName = ShortString<35>(name);
  DoorState.UserHandle = ShortString<35>(handle.empty() ? name : handle);
}

// DOOR32.SYS emulation: 0 ASCII, 1 ANSI, 2 AVATAR; RIP (3) and the richer modes are ANSI
// terminals too.
uint8_t Door32Emulation(int32_t value) {
  if (value <= 0) return 0;
  return value == 2 ? 2 : 1;
}

}  // namespace

void ReadDoor32(std::string_view dir) {
  // 1 comm type, 2 handle, 3 speed, 4 board software, 5 record number, 6 real name, 7 handle,
  // 8 security, 9 minutes left, 10 emulation, 11 node.
  std::vector<std::string> line;
  int32_t type = -1;
  int32_t handle = -1;
  if (!ReadLines(dir, kDoor32Name, 11, 11, &line) || !WholeNumber(line[1], &type) || type > 2 ||
      (type != 0 && !WholeNumber(line[2], &handle))) {
    DoorState.DoorError = kDoorDropFile;
    return;
  }
  DoorStateRecord& d = DoorState;
  if (type == 0) {
    d.ComPort = 0;
    d.BaudRate = 0;
  } else {
    d.ComPort = 1;
    int32_t speed = 0;
    d.BaudRate = WholeNumber(line[3], &speed) && speed > 0 ? speed : kUnstatedSpeed;
    plat::Active().set_env_default(
        "FOSSIL_COM1", std::string(type == 2 ? "telnet:" : "") + "fd:" + LongToStr(handle));
  }
  SetCaller(line[6], line[7]);
  d.SecurityLevel = StrToLong(line[8]);
  d.SecondsLeft = MinutesToSeconds(StrToLong(line[9]));
  d.GraphicsMode = Door32Emulation(StrToLong(line[10]));
  SetNode(line[11]);
}

void ReadDoorSys(std::string_view dir) {
  // 1 port (COM0: local), 2 speed, 4 node, 10 caller's name, 15 security, 19 minutes left,
  // 20 graphics (GR, RIP or NG), 36 handle (in the longer form of the file).
  std::vector<std::string> line;
  if (!ReadLines(dir, kDoorSysName, 36, 20, &line) || line[1].size() < 4 ||
      UpperStr(line[1].substr(0, 3)) != "COM") {
    DoorState.DoorError = kDoorDropFile;
    return;
  }
  DoorStateRecord& d = DoorState;
  int32_t port = 0;
  const std::string digits = line[1].substr(3, line[1].find(':') - 3);
  if (!WholeNumber(digits, &port)) {
    DoorState.DoorError = kDoorDropFile;
    return;
  }
  int32_t speed = 0;
  d.ComPort = port;
  d.BaudRate = port == 0 ? 0 : WholeNumber(line[2], &speed) && speed > 0 ? speed : kUnstatedSpeed;
  SetNode(line[4]);
  SetCaller(line[10], line[36]);
  d.SecurityLevel = StrToLong(line[15]);
  d.SecondsLeft = MinutesToSeconds(StrToLong(line[19]));
  const std::string graphics = UpperStr(line[20]);
  d.GraphicsMode = graphics == "GR" || graphics == "RIP" ? 1 : 0;
}

void ReadDorInfo(std::string_view dir) {
  const std::string name = Str255(Str255(dir) + DropFileName());
  plat::TextFile file;
  if (!OpenDropFile(&file, name)) {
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
