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
#include "platform/runtime.h"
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

std::string g_problem;      // why the last drop file was refused
std::string g_data_dir;     // the data directory the last drop file names
std::string g_board_line;   // line 4 of the last DOOR32.SYS
bool g_named_line = false;  // the last DOOR32.SYS gave the line, no setting of the sysop's

// The drop file is refused for reason.
bool Refuse(const std::string& reason) {
  g_problem = reason;
  DoorState.DoorError = kDoorDropFile;
  return false;
}

std::string LineNo(int n) {
  return "line " + LongToStr(n);
}

// A value of the file as the sysop's message quotes it: control bytes as '?'.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += static_cast<uint8_t>(c) < 0x20 || c == 0x7F ? '?' : c;
  return out + "\"";
}

// The text without the blanks (and tabs) some boards write around a value.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string CannotOpen() {
  const std::string& why = plat::LastFileError().reason;
  return "the file cannot be opened" + (why.empty() ? std::string() : " (" + why + ")");
}

// Reads up to count lines of dir + name into line[1..count]; false (with the reason) when the
// file cannot be opened or has fewer than need lines.
bool ReadLines(std::string_view dir, const char* name, int count, int need,
               std::vector<std::string>* line) {
  plat::TextFile file;
  if (!OpenDropFile(&file, Str255(Str255(dir) + name))) return Refuse(CannotOpen());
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
  if (got < need)
    return Refuse(LineNo(got + 1) + " is missing: the file ends after " + LongToStr(got) +
                  " lines, " + LongToStr(need) + " are needed");
  return true;
}

// A whole decimal number with an optional sign, blanks around it allowed; at most 9 digits.
bool ParseNumber(const std::string& text, int32_t* value) {
  const std::string t = Trimmed(text);
  size_t i = t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1;
  if (i == t.size() || t.size() - i > 9) return false;
  int32_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  *value = t[0] == '-' ? -v : v;
  return true;
}

// The number of line n; false (the file refused) when it holds none.
bool NumberField(const std::vector<std::string>& line, int n, int32_t* value) {
  if (ParseNumber(line[static_cast<size_t>(n)], value)) return true;
  return Refuse(LineNo(n) + ": " + Quoted(line[static_cast<size_t>(n)]) + " is not a number");
}

// A number line of DORINFO1.DEF, read as the runtime reads a number once the blanks are off
// (the whole 32-bit range, a $ for hexadecimal); an empty line is 0. False (the file refused)
// for any other text: a word read as 0 would end the call or hide real names in silence.
bool DorInfoNumber(const std::string& text, int n, int32_t* value) {
  const std::string t = Trimmed(text);
  *value = StrToLong(t);
  if (t.empty() || *value != 0) return true;
  // StrToLong gives 0 for no number as well: a written zero is a sign, a $ and zeros only.
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (i < t.size() && t[i] == '$') ++i;
  if (i < t.size() && t.find_first_not_of('0', i) == std::string::npos) return true;
  return Refuse(LineNo(n) + ": " + Quoted(text) + " is not a number");
}

// The speed shown for a line whose drop file gives none.
constexpr int32_t kUnstatedSpeed = 38400;

// The file's node, unless the command line gave one (it wins). Outside 1..255 it is passed over.
void SetNode(int32_t node) {
  if (DoorState.ShowNode || node < 1 || node > 255) return;
  DoorState.NodeNumber = static_cast<uint8_t>(node);
  DoorState.ShowNode = true;
}

void SetCaller(const std::string& name, const std::string& handle) {
  const std::string real = Trimmed(name), alias = Trimmed(handle);
  DoorState.UserName = ShortString<35>(real);
  DoorState.UserHandle = ShortString<35>(alias.empty() ? real : alias);
}

// DOOR32.SYS emulation: 0 ASCII, 1 ANSI, 2 AVATAR; RIP (3) and the richer modes are ANSI
// terminals too.
uint8_t Door32Emulation(int32_t value) {
  if (value <= 0) return kGraphicsAscii;
  return value == 2 ? kGraphicsAvatar : kGraphicsAnsi;
}

// The caller's time, level and node, the same fields in both files.
struct CallerNumbers {
  int32_t security = 0, minutes = 0, node = 0;
};
bool ReadCallerNumbers(const std::vector<std::string>& line, int security, int minutes, int node,
                       CallerNumbers* n) {
  return NumberField(line, security, &n->security) && NumberField(line, minutes, &n->minutes) &&
         NumberField(line, node, &n->node);
}
void SetCallerNumbers(const CallerNumbers& n) {
  DoorState.SecurityLevel = n.security;
  DoorState.SecondsLeft = MinutesToSeconds(n.minutes);
  SetNode(n.node);
}

}  // namespace

const std::string& DropFileProblem() {
  return g_problem;
}

const std::string& DropFileDataDir() {
  return g_data_dir;
}

const std::string& DropFileBoardLine() {
  return g_board_line;
}

bool DropFileNamedLine() {
  return g_named_line;
}

void ReadDoor32(std::string_view dir) {
  // 1 comm type, 2 handle, 3 speed, 4 board software, 5 record number, 6 real name, 7 handle,
  // 8 security, 9 minutes left, 10 emulation, 11 node.
  g_problem.clear();
  g_data_dir.clear();
  g_board_line.clear();
  g_named_line = false;
  std::vector<std::string> line;
  int32_t type = 0, handle = 0, speed = 0, emulation = 0;
  CallerNumbers numbers;
  if (!ReadLines(dir, kDoor32Name, 11, 11, &line) || !NumberField(line, 1, &type) ||
      !NumberField(line, 2, &handle) || !NumberField(line, 3, &speed) ||
      !ReadCallerNumbers(line, 8, 9, 11, &numbers) || !NumberField(line, 10, &emulation))
    return;
  if (type < 0 || type > 2) {
    Refuse(LineNo(1) + ": comm type " + LongToStr(type) +
           " is none of 0 (local), 1 (serial) and 2 (telnet)");
    return;
  }
  plat::LineChoice choice;
  choice.port = 0;
  choice.descriptor = handle;
  choice.telnet = type == 2;
  choice.local = type == 0;
  std::string reason;
  const plat::LineAnswer answer = plat::Active().choose_line(choice, &reason);
  if (answer == plat::LineAnswer::kRefused) {
    Refuse(LineNo(2) + ": " + reason);
    return;
  }
  std::string setting;
  g_named_line =
      answer == plat::LineAnswer::kLine && !plat::Active().get_env("FOSSIL_COM1", &setting);
  DoorStateRecord& d = DoorState;
  if (answer == plat::LineAnswer::kLocal) {
    d.ComPort = 0;
    d.BaudRate = 0;
  } else {
    d.ComPort = 1;
    d.BaudRate = speed > 0 ? speed : kUnstatedSpeed;
  }
  SetCaller(line[6], line[7]);
  SetCallerNumbers(numbers);
  // WWIV writes the time left in seconds on the line of the minutes.
  if (UpperStr(Trimmed(line[4])).compare(0, 4, "WWIV") == 0) d.SecondsLeft = numbers.minutes;
  d.GraphicsMode = Door32Emulation(emulation);
  g_board_line = Trimmed(line[4]);
}

void ReadDoorSys(std::string_view dir) {
  g_named_line = false;
  // 1 port (COM0: local), 2 speed, 4 node, 10 caller's name, 15 security, 19 minutes left,
  // 20 graphics (GR, RIP or NG), 36 handle (in the longer form of the file).
  g_problem.clear();
  g_data_dir.clear();
  g_board_line.clear();
  std::vector<std::string> line;
  if (!ReadLines(dir, kDoorSysName, 36, 20, &line)) return;
  const std::string com = UpperStr(Trimmed(line[1]));
  int32_t port = 0, speed = 0;
  CallerNumbers numbers;
  if (com.size() < 4 || com.compare(0, 3, "COM") != 0 ||
      !ParseNumber(com.substr(3, com.find(':') - 3), &port) || port < 0) {
    Refuse(LineNo(1) + ": " + Quoted(line[1]) + " names no COM port");
    return;
  }
  if (!NumberField(line, 2, &speed) || !ReadCallerNumbers(line, 15, 19, 4, &numbers)) return;
  DoorStateRecord& d = DoorState;
  d.ComPort = port;
  d.BaudRate = port == 0 ? 0 : speed > 0 ? speed : kUnstatedSpeed;
  SetCaller(line[10], line[36]);
  SetCallerNumbers(numbers);
  const std::string graphics = UpperStr(Trimmed(line[20]));
  d.GraphicsMode = graphics == "GR" || graphics == "RIP" ? kGraphicsAnsi : kGraphicsAscii;
  g_data_dir = Trimmed(line[33]);
}

void ReadChainTxt(std::string_view dir) {
  // 1 user number, 2 alias, 3 real name, 11 security, 14 ANSI 1/0, 15 remote 1/0, 16 seconds
  // left, 18 data directory, 20 speed ("KB" when local), 21 COM port, 22 the board's name.
  g_named_line = false;
  g_problem.clear();
  g_data_dir.clear();
  g_board_line.clear();
  std::vector<std::string> line;
  int32_t security = 0, ansi = 0, remote = 0, seconds = 0, port = 0, speed = 0;
  if (!ReadLines(dir, kChainName, 22, 21, &line) || !NumberField(line, 11, &security) ||
      !NumberField(line, 14, &ansi) || !NumberField(line, 15, &remote) ||
      !NumberField(line, 16, &seconds) || !NumberField(line, 21, &port))
    return;
  DoorStateRecord& d = DoorState;
  if (remote == 0) {
    d.ComPort = 0;
    d.BaudRate = 0;
  } else {
    d.ComPort = port > 0 ? port : 1;
    d.BaudRate = ParseNumber(line[20], &speed) && speed > 0 ? speed : kUnstatedSpeed;
  }
  SetCaller(line[3], line[2]);
  d.SecurityLevel = security;
  d.SecondsLeft = seconds;
  d.GraphicsMode = ansi != 0 ? kGraphicsAnsi : kGraphicsAscii;
  const std::string board = Trimmed(line[22]);
  if (!board.empty()) d.BbsName = ShortString<35>(board);
  g_data_dir = Trimmed(line[18]);
}

void ReadDorInfo(std::string_view dir) {
  g_named_line = false;
  g_data_dir.clear();
  const std::string name = Str255(Str255(dir) + DropFileName());
  plat::TextFile file;
  g_problem.clear();
  if (!OpenDropFile(&file, name)) {
    Refuse(CannotOpen());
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

  // The numbers of the caller's graphics, level and time: blanks around them allowed, an empty
  // line (or one the file lacks) 0, anything else no number.
  int32_t graphics = 0, security = 0, minutes = 0;
  if (!DorInfoNumber(line[10], 10, &graphics) || !DorInfoNumber(line[11], 11, &security) ||
      !DorInfoNumber(line[12], 12, &minutes))
    return;
  DoorStateRecord& d = DoorState;
  d.BbsName = ProperStr(ShortString<35>(line[1]));
  // Only the digit after "COM" counts.
  d.ComPort = StrToLong(line[4].size() >= 4 ? line[4].substr(3, 1) : std::string());
  d.BaudRate = StrToLong(line[5].substr(0, line[5].find(' ')));
  ShortString<35> user = line[7];
  if (!line[8].empty()) user = user.str() + " " + line[8];
  d.UserName = ProperStr(user);
  d.UserHandle = d.UserName;
  d.GraphicsMode = static_cast<uint8_t>(graphics);
  d.SecurityLevel = security;
  d.SecondsLeft = MinutesToSeconds(minutes);
}
