#include "host/startup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/calllog.h"
#include "door/door_state.h"
#include "door/dropfile.h"
#include "door/events.h"
#include "door/startup.h"
#include "host/banner.h"
#include "host/base_places.h"
#include "host/host_state.h"
#include "host/report.h"
#include "pcenv/pcenv.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/dosfile.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "util/short_string.h"
#include "util/strings.h"

using namespace hosttext;

namespace {

// Code locations named in the runtime's report for the reads of Config.Tg.
constexpr uint32_t kSiteConfigOpen = 0x00020C15;
constexpr uint32_t kSiteConfigRead = 0x00020C5A;
constexpr uint32_t kSiteConfigClose = 0x00020C73;
// ... and for the searches of Config.Tg and of the drop file.
constexpr uint32_t kSiteConfigSearch = 0x00020B9E;
constexpr uint32_t kSiteDropSearch = 0x00020D3A;
// ... and for the open of another board's user base.
constexpr uint32_t kSiteBaseOpen = 0x00020DA4;

constexpr size_t kConfigRecordSize = 7076;
constexpr size_t kDataPathOffset = 2;

// Config.Tg held by another process: tried again every 300 ms, 34 tries in all (under 10 s).
constexpr uint32_t kLockedRetryMs = 300;
constexpr int kLockedTries = 34;

constexpr int kExitStartUpFailed = 1;

std::string Argument(int i) {
  return plat::Active().arg_count() >= i ? Str255(plat::Active().arg(i)) : std::string();
}

// An empty line and the report line, then the end of the process with code.
[[noreturn]] void Abort(std::string_view text, int code) {
  plat::ConLineEnd();
  ReportLine(text);
  CallLogStartFailed(text);
  plat::Halt(code);
}

void UsageLine(const char* head, std::string_view text) {
  plat::ConSetTextAttr(15);
  plat::ConWrite(std::string_view(head));
  plat::ConSetTextAttr(8);
  plat::ConWrite(std::string_view(": "));
  plat::ConSetTextAttr(3);
  plat::ConWrite(text);
  plat::ConLineEnd();
}

// A line of the help that goes on under the text of the one before.
void ContinuedLine(std::string_view text) {
  plat::ConWrite(std::string_view("           "));
  plat::ConWrite(text);
  plat::ConLineEnd();
}

// Whether the file name is there. A search that fails for any other reason than the file's
// absence (too many open files, no permission to search, a read fault) ends the program with
// the runtime's report of that error: then it is not known whether the file is there, and
// looking on elsewhere could start on another board's files.
bool Present(const std::string& name, uint32_t site) {
  int err = 0;
  if (FileExists(name, &err)) return true;
  if (!plat::IsNotFound(err)) plat::RuntimeError(err, site);
  return false;
}

// The host path of a place as the board's files name it (a drive, backslashes, any case).
std::string HostPlace(const std::string& dos_place) {
  if (dos_place.empty()) return ".";
  std::string host;
  if (plat::ResolvePath(dos_place, &host) != 0) host = dos_place;
  return host;
}

// What was looked for at each place, for the sysop when no base is found.
std::vector<std::string> g_looked_for;

// Another board's base at place (a host path), of the kind given or any: BoardBase is set.
bool LocateBoardBase(const std::string& place, std::optional<userbase::Kind> kind) {
  std::string looked;
  if (plat::Active().userbase_locate(place, kind, &BoardBase, &looked)) {
    UsingBoardBase = true;
    return true;
  }
  if (!looked.empty()) g_looked_for.push_back(looked);
  return false;
}

// QSCAN_USERS=KIND:PATH names the base outright; false when it is not set.
bool BaseFromSetting(const std::string& candidate) {
  std::string value, path;
  if (!plat::Active().get_env("QSCAN_USERS", &value) || value.empty()) return false;
  userbase::Kind kind = userbase::Kind::kTelegard;
  if (!ParseUsersSetting(value, &kind, &path)) {
    plat::Diagnostic("QSCAN_USERS=" + value +
                     ": not KIND:PATH with a kind of telegard, synchronet, wwiv, enigma, mystic");
    Abort("QSCAN_USERS names no user base, aborting ...", kExitStartUpFailed);
  }
  if (kind == userbase::Kind::kTelegard) {
    // The directory of Config.Tg, or the file itself.
    std::string dir = path;
    const size_t cut = dir.find_last_of("/\\");
    if (UpCaseText(dir.substr(cut == std::string::npos ? 0 : cut + 1)) == "CONFIG.TG")
      dir.erase(cut == std::string::npos ? 0 : cut + 1);
    TelegardDir = dir.empty() ? std::string() : AddBackslash(dir);
    if (!Present(TelegardDir.str() + "Config.Tg", kSiteConfigSearch))
      Abort(TelegardDir.str() + "Config.Tg was not found, aborting ...", kExitStartUpFailed);
    return true;
  }
  if (!LocateBoardBase(path, kind)) {
    plat::Diagnostic("QSCAN_USERS=" + value + ": looked for " +
                     (g_looked_for.empty() ? path : g_looked_for.back()));
    Abort("QSCAN_USERS names no user base, aborting ...", kExitStartUpFailed);
  }
  TelegardDir = candidate;
  return true;
}

std::string g_drop_file;  // the drop file once read (by the search for a base, or after it)
std::string ReadDropFile(const std::string& node, bool required);

// Where the users are: QSCAN_USERS; else the directory of argument 1, the current directory
// or TELEGARD, each holding Config.Tg (Telegard) or another board's base; else the data
// directory that SBBSDATA or the drop file names.
void FindBoard(const std::string& node) {
  std::string candidate = AddBackslash(Argument(1));
  if (BaseFromSetting(candidate)) return;
  std::string env;
  const bool telegard_set = plat::Active().get_env("TELEGARD", &env);
  if (!telegard_set) env.clear();
  const std::string home = AddBackslash(Str255(env));
  // Without TELEGARD the third place is the root, where only Config.Tg is looked for.
  const struct {
    std::string place;
    bool other_boards;
  } places[] = {{candidate, true}, {std::string(), true}, {home, telegard_set}};
  for (const auto& [place, other_boards] : places) {
    if (Present(place + "Config.Tg", kSiteConfigSearch) ||
        (other_boards && LocateBoardBase(HostPlace(place), std::nullopt))) {
      TelegardDir = place;
      return;
    }
  }
  TelegardDir = candidate;
  std::string data;
  if (plat::Active().get_env("SBBSDATA", &data) && !data.empty() &&
      LocateBoardBase(data, userbase::Kind::kSynchronet))
    return;
  g_drop_file = ReadDropFile(node, false);
  if (!g_drop_file.empty() && !DropFileDataDir().empty() &&
      LocateBoardBase(HostPlace(DropFileDataDir()), std::nullopt))
    return;
  const std::string report = candidate + "Config.Tg was not found, aborting ...";
  plat::ConLineEnd();
  ReportLine(report);
  CallLogStartFailed(report);
  for (const std::string& looked : g_looked_for) plat::Diagnostic("looked for " + looked);
  plat::Halt(kExitStartUpFailed);
}

// Opens the board's own base: the report names it and its users; the call log will too.
void OpenBoardBase() {
  uint32_t users = 0;
  plat::UserBaseError error;
  if (!plat::Active().userbase_open(BoardBase, &users, &error)) {
    plat::Diagnostic(error.text);
    plat::RuntimeError(error.code != 0 ? error.code : plat::kErrReadFault, kSiteBaseOpen);
  }
  const std::string name = BaseName(BoardBase.kind, plat::Active().full_path(BoardBase.file));
  ReportLine("Reading " + std::to_string(users) + " users from " + name + ".");
  CallLogUserBase(name, users);
}

// The board's name for the not-found line: QSCAN_BOARD_NAME; else the board's own
// configuration; else the drop file's.
void ChooseBoardName() {
  std::string name;
  if (plat::Active().get_env("QSCAN_BOARD_NAME", &name) && !name.empty()) {
    DoorState.BbsName = ShortString<35>(Utf8ToCp437(name));
    return;
  }
  if (!UsingBoardBase) return;
  name = plat::Active().userbase_board_name(BoardBase);
  // ENiGMA½ keeps its name in a configuration of its own form; it writes it in DOOR32.SYS.
  if (name.empty() && BoardBase.kind == userbase::Kind::kEnigma) name = DropFileBoardLine();
  if (!name.empty()) DoorState.BbsName = ShortString<35>(name);
}

bool ReadOtherDropFile(std::string* dir, std::string* name);

// The other boards' drop files, in the order they are looked for when there is no DORINFO1.DEF.
struct OtherDropFile {
  const char* name;
  void (*read)(std::string_view dir);
};
constexpr OtherDropFile kOtherDropFiles[] = {
    {kDoor32Name, ReadDoor32}, {kDoorSysName, ReadDoorSys}, {kChainName, ReadChainTxt}};

// The drop files a board may leave, in the order they are looked for in each place.
constexpr const char* kDropFileNames[] = {"DorInfo1.Def", kDoor32Name, kDoorSysName, kChainName};

// The host path that a board path names, as the sysop's messages show it.
std::string HostPath(const std::string& name) {
  std::string host;
  if (plat::ResolvePath(name, &host) != 0) host = plat::LastFileError().path;
  return plat::Active().full_path(host);
}

// The first drop file in dir (a board directory ending in a backslash, or empty for the
// current directory), or empty.
std::string DropFileIn(const std::string& dir) {
  for (const char* name : kDropFileNames) {
    int err = 0;
    if (FileExists(dir + name, &err)) return dir + name;
  }
  return std::string();
}

// The drop file read is dir + name, found first where the search looks first. Says so when
// the other place holds a drop file too (a board's own TempN left full wins over the drop file
// another board wrote in the working directory), and when the sysop named a line for a call
// that the file makes a local one.
void NoteDropFileChoice(const std::string& temp_dir, const std::string& read) {
  const bool read_in_temp = read.compare(0, temp_dir.size(), temp_dir) == 0;
  const std::string other = DropFileIn(read_in_temp ? std::string() : temp_dir);
  // A door started in TempN itself finds the one file twice.
  auto dir_of = [](const std::string& path) { return path.substr(0, path.rfind('/') + 1); };
  if (!other.empty() && dir_of(HostPath(other)) != dir_of(HostPath(read)))
    plat::Diagnostic(read + " is read, not " + other + " (both " + temp_dir +
                     " and the working directory hold a drop file)");
  const DoorStateRecord& d = DoorState;
  std::string setting;
  const std::string port = LongToText(d.ComPort < 1 ? 1 : d.ComPort);
  if (d.BaudRate == 0 && plat::Active().get_env("FOSSIL_COM" + port, &setting) && !setting.empty())
    plat::Diagnostic("FOSSIL_COM" + port + " is set, but " + read +
                     " is a local call: the line is not used");
}

// Finds the drop file of the node (or of the current directory) and reads it; returns its
// name as the report shows it. When none is there: the end of the start when it is required,
// else the empty text.
std::string ReadDropFile(const std::string& node, bool required) {
  std::string dir = Str255(TelegardDir.str() + "Temp" + node + "\\");
  std::string name = "DorInfo1.Def";
  if (Present(dir + "DorInfo1.Def", kSiteDropSearch)) {
    ReadDorInfo(dir);
  } else if (Present("DorInfo1.Def", kSiteDropSearch)) {
    dir.clear();
    ReadDorInfo(dir);
  } else if (!ReadOtherDropFile(&dir, &name)) {
    if (!required) return std::string();
    Abort(dir + "DorInfo1.Def was not found, aborting ...", kExitStartUpFailed);
  }
  if (DoorState.DoorError == kDoorDropFile) {
    // The report's line, then why, on the local screen and standard error.
    plat::ConLineEnd();
    const std::string report = "Error reading " + dir + name + ", aborting ...";
    ReportLine(report);
    CallLogStartFailed(report);
    plat::Diagnostic(dir + name + ": " + DropFileProblem());
    plat::Halt(kExitStartUpFailed);
  }
  NoteDropFileChoice(Str255(TelegardDir.str() + "Temp" + node + "\\"), dir + name);
  return dir + name;
}

// Looks for the other drop files in the node's directory *dir, then the current directory;
// reads the first found and sets *dir and *name to it. False when there is none.
bool ReadOtherDropFile(std::string* dir, std::string* name) {
  for (const OtherDropFile& other : kOtherDropFiles) {
    for (const std::string& place : {*dir, std::string()}) {
      if (!Present(place + other.name, kSiteDropSearch)) continue;
      other.read(place);
      *dir = place;
      *name = other.name;
      return true;
    }
  }
  return false;
}

// The level from argument 3: a number limited to 0..255, otherwise 255. A leading s or S, as
// the help text writes the level, is part of no number.
uint8_t RealNameLevel() {
  int32_t value = 0;
  std::string text = Argument(3);
  if (!text.empty() && (text[0] == 's' || text[0] == 'S')) text.erase(0, 1);
  if (plat::Active().arg_count() < 3 || !ParseNumber(text, &value)) return 255;
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<uint8_t>(value);
}

// An option the door does not know ends the start before anything else is done: the first
// argument beginning with a dash (a board directory does not), any other beginning with two
// (a node number or level may be negative).
void RefuseUnknownOptions() {
  for (int i = 1; i <= plat::Active().arg_count(); ++i) {
    const std::string arg = Argument(i);
    const std::string_view dashes = i == 1 ? "-" : "--";
    if (arg.compare(0, dashes.size(), dashes) != 0) continue;
    plat::Diagnostic(arg + ": unknown option (qscan --help lists the options)");
    plat::Halt(kExitStartUpFailed);
  }
}

// A relative data path is looked for below the working directory first, as DOS finds it; a
// door that the board starts in a node directory of its own finds it below the Telegard
// directory instead, when only there the user index is.
void FindRelativeDataDir() {
  DataDirElsewhere.clear();
  const std::string data = DataDir.str();
  const bool absolute = (!data.empty() && (data[0] == '\\' || data[0] == '/')) ||
                        (data.size() >= 2 && data[1] == ':');
  if (absolute || TelegardDir.empty()) return;
  int err = 0;
  if (FileExists(data + "Users.Idx", &err) || !plat::IsNotFound(err)) return;
  const std::string below = TelegardDir.str() + data;
  if (below.size() > DataDir.capacity()) return;
  if (FileExists(below + "Users.Idx", &err)) {
    DataDir = below;
    return;
  }
  // In neither place: a runtime error on the index names both. (The same directory twice, a
  // door started in the Telegard directory, is one place.)
  std::string here, there;
  const int here_err = plat::ResolvePath(data + "Users.Idx", &here);
  const std::string here_path = here_err == 0 ? here : plat::LastFileError().path;
  if (plat::ResolvePath(below + "Users.Idx", &there) != 0) {
    const plat::FileError& why = plat::LastFileError();
    const plat::Ops& ops = plat::Active();
    if (ops.full_path(why.path) != ops.full_path(here_path))
      DataDirElsewhere = ops.full_path(why.path) + ": " + why.reason;
  }
}

}  // namespace

void ShowUsage(int exit_code) {
  plat::ConLineEnd();
  ReportLine("Commandline Help:");
  plat::ConLineEnd();
  UsageLine("    Usage", "QSCAN {Telegard Dir} [Node Number] [Realname Sec]");
  plat::ConLineEnd();
  UsageLine("  Example", "QSCAN  D:\\Telegard  1  s255  (Node 1, s255 for real names)");
  plat::ConWrite(
      std::string_view("           QSCAN  D:\\Telegard  2  s50   (Node 2, s50 for real names)"));
  plat::ConLineEnd();
  plat::ConLineEnd();
  // The Linux forms, the line settings and the door's own variables, below the DOS help.
  UsageLine("    Linux", "qscan DIR [NODE] [LEVEL]  qscan --help|-h|/?  --version  man qscan");
  ContinuedLine("qscan --watch [[BOARD:]N]  --watch --board DIR N  --watch SOCKET");
  UsageLine("     Line", "FOSSIL_COM<n>=[telnet:]stdio|fd:N|tcp:HOST:PORT|/dev/ttyS0 (port n)");
  UsageLine(" Settings", "QSCAN_CHARSET=auto|cp437|utf8  QSCAN_LOG=FILE|syslog  DOSDRIVE_C=DIR");
  ContinuedLine("QSCAN_WATCH=off  QSCAN_WATCH_DIR=DIR  QSCAN_CREDITS=1  TELEGARD=DIR");
  ContinuedLine("QSCAN_USERS=KIND:PATH QSCAN_BOARD_NAME=NAME QSCAN_SYSLOG_SOCKET=PATH");
  UsageLine("     Exit", "0 done, 1 no start, 2-161 file I/O, 203/217 failure, 255 Ctrl-Break");
  plat::ConLineEnd();
  plat::Halt(exit_code);
}

void ReadConfig() {
  if (ShareInstalled) plat::SetFileMode(plat::kModeDenyWrite);
  std::string name = Str255(TelegardDir.str() + "Config.Tg");
  plat::TypedFile cfg;
  int err = plat::TypedOpen(&cfg, name, kConfigRecordSize);
  for (int tries = 1; err == plat::kErrAccessDenied; ++tries) {
    if (tries == kLockedTries)
      Abort(name + " is locked or read-only, aborting ...", plat::kErrAccessDenied);
    plat::Delay(kLockedRetryMs);
    err = plat::TypedOpen(&cfg, name, kConfigRecordSize);
  }
  plat::CheckIo(err, kSiteConfigOpen);
  std::string record(kConfigRecordSize, '\0');
  err = plat::TypedRead(&cfg, record.data());
  plat::CheckIo(err, kSiteConfigRead);
  err = plat::TypedClose(&cfg);
  plat::CheckIo(err, kSiteConfigClose);
  if (ShareInstalled) plat::SetFileMode(plat::kModeDenyNone);
  size_t len = static_cast<uint8_t>(record[kDataPathOffset]);
  DataDir = std::string_view(record).substr(kDataPathOffset + 1, len);
  FindRelativeDataDir();
}

void StartUp() {
  DoorState.ProgName = kProgName;
  DoorState.ProgVersion = kProgVersion;
  DoorState.ProgAuthor = kProgAuthor;
  int args = plat::Active().arg_count();
  // The Linux forms beside the DOS one: --version alone, --help and -h as /? but a success.
  if (args >= 1 && Argument(1) == "--version") {
    plat::ConWrite(std::string_view(kProgTitle));
    plat::ConLineEnd();
    plat::Halt(0);
  }
  const bool help = args >= 1 && (Argument(1) == "--help" || Argument(1) == "-h");
  // From here a start that fails is logged, when a call log is asked for.
  if (!help) CallLogBeforeStart();
  if (!help) RefuseUnknownOptions();
  ShowLocalBanner();

  if (help) ShowUsage(0);
  if (args == 0 || Argument(1) == "/?") ShowUsage();

  ReportLine(std::string("Operating under ") + DoorState.OsName.str() + " with" +
             (DoorState.ShareLoaded ? "" : "out") + " Share installed.");

  // The node first: a start that fails is logged under it.
  std::string node = Argument(2);
  if (args >= 2) {
    DoorState.ShowNode = true;
    DoorState.NodeNumber = static_cast<uint8_t>(TextToLong(node) & 0xFF);
  }
  UsingBoardBase = false;
  g_looked_for.clear();
  g_drop_file.clear();
  CallLogUserBase("", 0);
  FindBoard(node);
  if (!UsingBoardBase) ReadConfig();

  std::string drop_file = g_drop_file.empty() ? ReadDropFile(node, true) : g_drop_file;
  ReportLine("Reading user information from " + drop_file + ".");
  if (UsingBoardBase) OpenBoardBase();
  ChooseBoardName();

  RealNameSecurity = RealNameLevel();
  ReportLine("Viewing of real names requires s" + LongToText(RealNameSecurity) + ".");

  DoorStart(25);
  CallLogStart(HostPath(drop_file));
  // A line that cannot be reached is a failed start (the diagnostic said why), not a call.
  if (!DoorLineFailure().empty()) {
    CallLogNoLine(DoorLineFailure());
    plat::ConLineEnd();
    ReportLine("No line on port " + LongToText(DoorState.ComPort) + ", aborting ...");
    DoorState.Online = false;
    DoorState.ExitCode = kExitStartUpFailed;
    DoorShutdown();
  }

  ReportLine("Using " + DoorState.FossilId.str() + " " + LongToText(DoorState.FossilVersion) +
             " on port " + LongToText(DoorState.ComPort) + ", connected at " +
             LongToText(DoorState.BaudRate) + " bps.");
  plat::ConLineEnd();
  plat::ConPlainEcho(false);
}
