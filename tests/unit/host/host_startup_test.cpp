// Start-up: the help text, the search for the board's files, the node and real-name
// arguments, the start-up report and the ways start-up fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/charset.h"
#include "door/door_state.h"
#include "host/host_state.h"
#include "host/startup.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/sim/sim.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using namespace hostfix;

const std::string kMarker = " \xFE ";

// The seven lines of the local banner as ConsoleLines gives them.
std::vector<std::string> BannerLines() {
  return {"",
          "",
          "Quillscan v1.0",
          "Copyright (c) 2026 The Quillscan Developers",
          "A Lanternfish Software release, free for every board",
          "",
          kMarker + "Using the Ironmoat Fossil/Door Driver Unit 1.02 by Maren Holloway"};
}

// The help's lines below the DOS usage: the Linux command lines, the line settings and the
// variables, then an empty line.
std::vector<std::string> LinuxHelpLines() {
  return {"    Linux: qscan DIR [NODE] [LEVEL]  qscan --help|-h|/?  --version  man qscan",
          "           qscan --watch [[BOARD:]N]  --watch --board DIR N  --watch SOCKET",
          "     Line: FOSSIL_COM<n>=[telnet:]stdio|fd:N|tcp:HOST:PORT|/dev/ttyS0 (port n)",
          " Settings: QSCAN_CHARSET=auto|cp437|utf8  QSCAN_LOG=FILE|syslog  DOSDRIVE_C=DIR",
          "           QSCAN_WATCH=off  QSCAN_WATCH_DIR=DIR  QSCAN_CREDITS=1  TELEGARD=DIR",
          "           QSCAN_USERS=KIND:PATH QSCAN_BOARD_NAME=NAME QSCAN_SYSLOG_SOCKET=PATH",
          "     Exit: 0 done, 1 no start, 2-161 file I/O, 203/217 failure, 255 Ctrl-Break",
          ""};
}

std::vector<std::string> Tail(const std::vector<std::string>& lines, size_t from) {
  return std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end());
}

// The console's output ends with an empty line and the report line text (a failure).
void ExpectEndsWithReport(const std::string& text) {
  std::vector<std::string> lines = ConsoleLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Tail(lines, lines.size() - 3), (std::vector<std::string>{"", kMarker + text, ""}));
}

// A report line on the screen: the marker in dark grey, the text in cyan.
void ExpectReportAttrs(int row) {
  ASSERT_GT(row, 0);
  for (int col = 1; col <= 3; ++col) EXPECT_EQ(sim::AttrAt(col, row), 8) << "row " << row;
  EXPECT_EQ(sim::AttrAt(4, row), 3) << "row " << row;
}

TEST(StartUpHelpTest, NoArgumentOrSlashQuestionShowsHelpAndExits1) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"/?"}, {"/?", "3", "50"}}) {
    StartPc(args);
    EXPECT_EQ(ExitCodeOf(StartUp), 1);
    std::vector<std::string> want = BannerLines();
    for (const std::string& l : std::vector<std::string>{
             "", kMarker + "Commandline Help:", "",
             "    Usage: QSCAN {Telegard Dir} [Node Number] [Realname Sec]", "",
             "  Example: QSCAN  D:\\Telegard  1  s255  (Node 1, s255 for real names)",
             "           QSCAN  D:\\Telegard  2  s50   (Node 2, s50 for real names)", ""})
      want.push_back(l);
    for (const std::string& l : LinuxHelpLines()) want.push_back(l);
    want.push_back("");
    EXPECT_EQ(ConsoleLines(), want);
    EXPECT_LE(want.size() - 1, 24u) << "one screen of 80x24";
    for (const std::string& l : want) EXPECT_LE(l.size(), 79u) << l;
    // Program identification handed to the door driver.
    EXPECT_EQ(DoorState.ProgName, "Quillscan");
    EXPECT_EQ(DoorState.ProgVersion, "1.0");
    EXPECT_EQ(DoorState.ProgAuthor, "The Quillscan Team");
  }
  // Colours of the banner and the usage lines.
  EXPECT_EQ(sim::AttrAt(1, 3), 11);
  EXPECT_EQ(sim::AttrAt(1, 4), 3);
  EXPECT_EQ(sim::AttrAt(1, 5), 8);
  ExpectReportAttrs(7);
  ExpectReportAttrs(9);
  int usage = RowStarting("    Usage");
  ASSERT_GT(usage, 0);
  EXPECT_EQ(sim::AttrAt(5, usage), 15);
  EXPECT_EQ(sim::AttrAt(10, usage), 8);
  EXPECT_EQ(sim::AttrAt(12, usage), 3);
  EXPECT_EQ(sim::AttrAt(12, usage + 3), 3);  // second example line
  EXPECT_FALSE(plat::DoorIsOpen());
}

TEST(StartUpHelpTest, LinuxHelpAndVersionOptions) {
  for (const char* option : {"--help", "-h"}) {
    StartPc({option});
    EXPECT_EQ(ExitCodeOf(StartUp), 0) << option;
    EXPECT_GT(RowStarting("    Usage"), 0) << option;
    EXPECT_GT(RowStarting(LinuxHelpLines()[0]), 0) << option;
  }
  StartPc({"--version", "1", "50"});
  EXPECT_EQ(ExitCodeOf(StartUp), 0);
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"Quillscan v1.0", ""}));
}

// An option the door does not know ends the start at once (exit 1), naming it, before the
// banner; a negative number after the directory is no option.
TEST(StartUpHelpTest, AnUnknownOptionIsRefused) {
  const std::vector<std::vector<std::string>> kRefused = {
      {"--bogus"}, {"-x", "1", "50"}, {"-"}, {"--version2"}, {"D:\\TG", "1", "--level=5"}};
  for (const std::vector<std::string>& args : kRefused) {
    StartPc(args);
    EXPECT_EQ(ExitCodeOf(StartUp), 1) << args.back();
    const std::string named = args[0][0] == '-' ? args[0] : args.back();
    const std::string line =
        "qscan: " + named + ": unknown option (qscan --help lists the options)";
    EXPECT_EQ(sim::Diagnostics(), std::vector<std::string>{line});
    // The local screen shows it alone: no banner.
    EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{line, ""}));
  }
  TempDir empty;
  InDirectory cwd(empty.path);
  StartPc({"nowhere", "-1", "-5"});
  EXPECT_EQ(ExitCodeOf(StartUp), 1);
  EXPECT_TRUE(sim::Diagnostics().empty());
  ExpectEndsWithReport("nowhere\\Config.Tg was not found, aborting ...");
}

TEST(StartUpHelpTest, SlashHIsADirectoryName) {
  TempDir empty;
  InDirectory cwd(empty.path);
  StartPc({"/h"});
  EXPECT_EQ(ExitCodeOf(StartUp), 1);
  ExpectEndsWithReport("/h\\Config.Tg was not found, aborting ...");
}

TEST(StartUpReportTest, ReportLinesOnALocalCall) {
  Board b;
  b.Write();
  StartPc({b.root.path + "TG", "1"});
  ASSERT_EQ(ExitCodeOf(StartUp), -1);
  std::vector<std::string> want = BannerLines();
  for (const std::string& l : std::vector<std::string>{
           kMarker + "Operating under DOS v6.22 with Share installed.",
           kMarker + "Reading user information from " + b.root.path + "TG\\Temp1\\DorInfo1.Def.",
           kMarker + "Viewing of real names requires s255.",
           kMarker + "Using  0 on port 2, connected at 0 bps.", "", ""})
    want.push_back(l);
  EXPECT_EQ(ConsoleLines(), want);
  for (int row = 8; row <= 11; ++row) ExpectReportAttrs(row);
  EXPECT_TRUE(plat::DoorIsOpen());
  EXPECT_EQ(TelegardDir, b.root.path + "TG\\");
  EXPECT_EQ(DataDir, b.data);
  EXPECT_EQ(DoorState.BbsName, "My Board");
  EXPECT_EQ(DoorState.StatusRow, 25);
  EXPECT_EQ(plat::FileMode(), 0x42);  // deny none once Config.Tg is read, with Share
}

TEST(StartUpReportTest, RemoteCallWithoutShare) {
  Board b;
  b.drop.baud = "14400 BAUD,N,8,1";
  b.Write();
  StartPc({b.root.path + "TG\\", "1"}, [](sim::Probes& p) { p.share_al = 0; });
  sim::SetInteractive(false);
  ASSERT_EQ(ExitCodeOf(StartUp), -1);
  std::vector<std::string> lines = ConsoleLines();
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[7], kMarker + "Operating under DOS v6.22 without Share installed.");
  EXPECT_EQ(lines[10],
            kMarker + "Using Simulated line driver 5 on port 2, connected at 14400 bps.");
  EXPECT_EQ(plat::FileMode(), 2);
  // The caller sees none of the report: only the character set probe, taken off again.
  EXPECT_EQ(sim::LineOutput(), std::string(CharsetProbe()) + "\b\b  \b\b");

  // The plain copy of the console ends with the report; later output is not copied.
  std::string plain = sim::PlainText();
  EXPECT_EQ(plain.substr(plain.size() - 8), "bps.\r\n\r\n");
  plat::ConWrite(std::string_view("later"));
  EXPECT_EQ(sim::PlainText(), plain);
}

// A line that cannot be reached ends the start with exit 1 (no call, no lost carrier), the
// caller sent nothing, the call log told why; a driver that is absent for no reason given
// (a hang-up while the line was reached) leaves the call to its missing carrier.
TEST(StartUpReportTest, ALineThatCannotBeReachedIsAFailedStart) {
  Board b;
  b.drop.baud = "14400 BAUD,N,8,1";
  b.Write();
  StartPc({b.root.path + "TG\\", "1"}, [](sim::Probes& p) {
    p.line_failure = "Connection refused";
    p.env["FOSSIL_COM2"] = "tcp:127.0.0.1:1";
    p.env["QSCAN_LOG"] = "syslog";
  });
  sim::SetDriverPresent(false);
  EXPECT_EQ(ExitCodeOf(StartUp), 1);
  ExpectEndsWithReport("No line on port 2, aborting ...");
  EXPECT_EQ(sim::LineOutput(), "");
  EXPECT_FALSE(sim::HasEvent("delay 1000"));  // no driver wait for a line that is not there
  ASSERT_FALSE(sim::LogLines().empty());
  EXPECT_NE(sim::LogLines().back().find("end reason=\"no line\" line=\"FOSSIL_COM2=tcp:"
                                        "127.0.0.1:1\" error=\"Connection refused\" exit=1"),
            std::string::npos)
      << sim::LogLines().back();

  StartPc({b.root.path + "TG\\", "1"});
  sim::SetDriverPresent(false);
  EXPECT_EQ(ExitCodeOf(StartUp), -1);
}

// Where Config.Tg is looked for: argument 1, then the current directory, then TELEGARD.
TEST(StartUpSearchTest, TelegardDirSearchOrder) {
  struct Case {
    bool in_arg, in_cwd, in_env, arg_backslash;
    char expect;  // 'a' argument, 'c' current directory, 'e' TELEGARD
  } cases[] = {
      {true, false, false, false, 'a'}, {true, false, false, true, 'a'},
      {true, true, true, false, 'a'},   {false, true, true, false, 'c'},
      {false, true, false, false, 'c'}, {false, false, true, false, 'e'},
  };
  for (const Case& c : cases) {
    TempDir root;
    std::string data = root.path + "DATA/";
    for (const char* d : {"A", "C", "E"}) {
      bool here =
          (d[0] == 'A' && c.in_arg) || (d[0] == 'C' && c.in_cwd) || (d[0] == 'E' && c.in_env);
      fs::create_directories(root.path + d);
      if (here) WriteFile(root.path + d + "/Config.Tg", ConfigBytes(data + d + "/"));
      WriteText(root.path + d + "/Temp1/DorInfo1.Def", DropText({}));
    }
    InDirectory cwd(root.path + "C");
    StartPc({root.path + (c.arg_backslash ? "A\\" : "A"), "1"},
            [&](sim::Probes& p) { p.env["TELEGARD"] = root.path + "E"; });
    ASSERT_EQ(ExitCodeOf(StartUp), -1) << c.expect;
    std::string tg = c.expect == 'a' ? root.path + "A\\" : c.expect == 'e' ? root.path + "E\\" : "";
    std::string from = c.expect == 'a' ? "A/" : c.expect == 'c' ? "C/" : "E/";
    EXPECT_EQ(TelegardDir, tg) << c.expect;
    EXPECT_EQ(DataDir, data + from) << c.expect;
    EXPECT_EQ(ConsoleLines()[8],
              kMarker + "Reading user information from " + tg + "Temp1\\DorInfo1.Def.")
        << c.expect;
  }
}

TEST(StartUpSearchTest, NodeNumberAndDropFileDirectory) {
  struct Case {
    std::vector<std::string> node;  // argument 2, when given
    std::string temp;               // directory holding the drop file
    bool show;
    uint8_t number;
  } cases[] = {
      {{"3"}, "Temp3", true, 3},
      {{"300"}, "Temp300", true, 44},
      {{"x1"}, "Tempx1", true, 0},
      {{}, "Temp", false, 1},  // the door's default stays
  };
  for (const Case& c : cases) {
    Board b;
    b.Write();
    WriteText(b.tg + c.temp + "/DorInfo1.Def", DropText({}));
    std::vector<std::string> args = {b.tg};
    args.insert(args.end(), c.node.begin(), c.node.end());
    StartPc(args);
    ASSERT_EQ(ExitCodeOf(StartUp), -1) << c.temp;
    EXPECT_EQ(DoorState.ShowNode, c.show) << c.temp;
    EXPECT_EQ(DoorState.NodeNumber, c.number) << c.temp;
    EXPECT_EQ(ConsoleLines()[8], kMarker + "Reading user information from " + b.tg + "\\" + c.temp +
                                     "\\DorInfo1.Def.");
  }
}

TEST(StartUpSearchTest, DropFileFromCurrentDirectory) {
  Board b;
  b.Write();
  TempDir here;
  WriteText(here.path + "DORINFO1.DEF", DropText({}));
  InDirectory cwd(here.path);
  StartPc({b.tg, "7"});
  ASSERT_EQ(ExitCodeOf(StartUp), -1);
  EXPECT_EQ(ConsoleLines()[8], kMarker + "Reading user information from DorInfo1.Def.");
  EXPECT_EQ(DoorState.NodeNumber, 7);
}

TEST(StartUpSearchTest, RealNameSecurityArgument) {
  struct Case {
    std::vector<std::string> sec;
    uint8_t level;
  } cases[] = {{{"50"}, 50},   {{"s50"}, 50},   {{"S7"}, 7},    {{"s"}, 255},
               {{"ss5"}, 255}, {{"s300"}, 255}, {{"300"}, 255}, {{"-5"}, 0},
               {{"$FF"}, 255}, {{"0"}, 0},      {{"12x"}, 255}, {{}, 255}};
  Board b;
  b.Write();
  for (const Case& c : cases) {
    std::vector<std::string> args = {b.tg, "1"};
    args.insert(args.end(), c.sec.begin(), c.sec.end());
    StartPc(args);
    ASSERT_EQ(ExitCodeOf(StartUp), -1);
    std::string text = c.sec.empty() ? "(none)" : c.sec[0];
    EXPECT_EQ(RealNameSecurity, c.level) << text;
    EXPECT_EQ(ConsoleLines()[9],
              kMarker + "Viewing of real names requires s" + std::to_string(c.level) + ".")
        << text;
  }
}

TEST(StartUpFailureTest, MessagesAndExitCodes) {
  struct Case {
    const char* what;
    std::function<void(Board&)> spoil;
    std::string message;  // after the board's TG path without its trailing slash
  } cases[] = {
      {"no Config.Tg", [](Board& b) { fs::remove(b.tg + "Config.Tg"); },
       "\\Config.Tg was not found, aborting ..."},
      {"no drop file", [](Board& b) { fs::remove_all(b.tg + "Temp1"); },
       "\\Temp1\\DorInfo1.Def was not found, aborting ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir elsewhere;
    InDirectory cwd(elsewhere.path);
    Board b;
    b.Write();
    c.spoil(b);
    StartPc({b.root.path + "TG", "1"});
    EXPECT_EQ(ExitCodeOf(StartUp), 1);
    ExpectEndsWithReport(b.root.path + "TG" + c.message);
    EXPECT_FALSE(plat::DoorIsOpen());
    EXPECT_EQ(sim::ExitReport(), "");
  }
}

TEST(StartUpFailureTest, DropFileThatCannotBeOpened) {
  Board b;
  b.Write();
  WriteLockHolder lock(b.tg + "Temp1/DORINFO1.DEF");
  StartPc({b.tg, "1"});
  EXPECT_EQ(ExitCodeOf(StartUp), 1);
  // The report's line, then why.
  const std::string file = b.tg + "\\Temp1\\DorInfo1.Def";
  const std::vector<std::string> lines = ConsoleLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(Tail(lines, lines.size() - 4),
            (std::vector<std::string>{
                "", kMarker + "Error reading " + file + ", aborting ...",
                "qscan: " + file + ": the file cannot be opened (locked by another process)", ""}));
  EXPECT_FALSE(plat::DoorIsOpen());
}

// The simulated PC's file slots, failing with a set error for the paths that end in a set
// text: the failures of the host's file system that the disk does not give on demand.
struct FailingFiles {
  enum Slot { kKind, kList, kOpen };
  static inline const plat::Ops* real = nullptr;
  static inline Slot slot = kKind;
  static inline std::string suffix;
  static inline int error = 0;
  static bool Hit(Slot s, const std::string& path) {
    return s == slot && path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  static plat::FileKind Kind(const std::string& path, int* err) {
    if (!Hit(kKind, path)) return real->file_kind(path, err);
    *err = error;
    return plat::FileKind::kMissing;
  }
  static int List(const std::string& dir, std::vector<std::string>* names) {
    if (!Hit(kList, dir)) return real->list_directory(dir, names);
    names->clear();
    return error;
  }
  static int Open(const std::string& path, int* handle, plat::FileKind* kind, uint64_t* size) {
    if (!Hit(kOpen, path)) return real->file_open(path, handle, kind, size);
    return error;
  }
};

TEST(StartUpFailureTest, FailuresToFindTheBoardsFilesKeepTheirCause) {
  struct Case {
    FailingFiles::Slot slot;
    const char* suffix;
    int error;
    int code;            // the exit code
    std::string report;  // the runtime's report, or "" for a report line
    std::string line;    // the last report line when report is ""
  } cases[] = {
      // The directory of argument 1 cannot be searched: too many open files, not "not found".
      {FailingFiles::kList, "/TG", plat::kErrTooManyFiles, 4, "Runtime error 4 at 0002:0B9E.", ""},
      {FailingFiles::kKind, "/TG/Config.Tg", plat::kErrAccessDenied, 5,
       "Runtime error 5 at 0002:0B9E.", ""},
      {FailingFiles::kList, "/TG/Temp1", plat::kErrTooManyFiles, 4, "Runtime error 4 at 0002:0D3A.",
       ""},
      {FailingFiles::kKind, "/TG/Temp1/DORINFO1.DEF", plat::kErrReadFault, 161,
       "Runtime error 161 at 0002:0D3A.", ""},
      {FailingFiles::kOpen, "/TG/Temp1/DORINFO1.DEF", plat::kErrTooManyFiles, 4,
       "Runtime error 4 at 0002:01A0.", ""},
      {FailingFiles::kOpen, "/TG/Config.Tg", plat::kErrTooManyFiles, 4,
       "Runtime error 4 at 0002:0C15.", ""},
      // A directory that is not there is still "not found"; a drop file that may not be read
      // is still the drop-file error.
      {FailingFiles::kList, "/TG", plat::kErrPathNotFound, 1, "",
       "\\Config.Tg was not found, aborting ..."},
      {FailingFiles::kOpen, "/TG/Temp1/DORINFO1.DEF", plat::kErrAccessDenied, 1, "",
       "\\Temp1\\DorInfo1.Def, aborting ..."},
  };
  for (const Case& c : cases) {
    Board b;
    b.Write();
    StartPc({b.tg, "1"});
    FailingFiles::real = &plat::Active();
    FailingFiles::slot = c.slot;
    FailingFiles::suffix = c.suffix;
    FailingFiles::error = c.error;
    plat::Ops ops = plat::Active();
    ops.file_kind = FailingFiles::Kind;
    ops.list_directory = FailingFiles::List;
    ops.file_open = FailingFiles::Open;
    plat::Install(&ops);
    EXPECT_EQ(ExitCodeOf(StartUp), c.code) << c.suffix;
    EXPECT_EQ(sim::ExitReport(), c.report) << c.suffix;
    const std::vector<std::string> lines = ConsoleLines();
    const std::string last = lines.size() >= 2 ? lines[lines.size() - 2] : std::string();
    // A refused drop file's report line has the reason's line after it.
    const std::string before = lines.size() >= 3 ? lines[lines.size() - 3] : std::string();
    if (c.report.empty()) {
      EXPECT_TRUE(last.ends_with(c.line) ||
                  (before.ends_with(c.line) && last.starts_with("qscan: ")))
          << c.suffix << ": " << last;
    } else {
      EXPECT_EQ(last.find("not found"), std::string::npos) << c.suffix << ": " << last;
    }
    EXPECT_FALSE(plat::DoorIsOpen());
    plat::Install(FailingFiles::real);
  }
}

TEST(StartUpFailureTest, ShortConfigIsARuntimeError) {
  Board b;
  b.Write();
  WriteFile(b.tg + "Config.Tg", Bytes(7075, 0));
  StartPc({b.tg, "1"});
  EXPECT_EQ(ExitCodeOf(StartUp), 100);
  EXPECT_EQ(sim::ExitReport(), "Runtime error 100 at 0002:0C5A.");
  EXPECT_FALSE(plat::DoorIsOpen());

  // Exactly one record is enough; what follows it is never read.
  Bytes longer = ConfigBytes(b.data);
  longer.resize(9000, 0);
  WriteFile(b.tg + "Config.Tg", longer);
  StartPc({b.tg, "1"});
  EXPECT_EQ(ExitCodeOf(StartUp), -1);
  EXPECT_EQ(DataDir, b.data);
}

TEST(StartUpConfigTest, DataPathCutTo79) {
  Board b;
  b.Write();
  std::string path(120, 'D');
  WriteFile(b.tg + "Config.Tg", ConfigBytes(path));
  StartPc({b.tg, "1"});
  TelegardDir = b.tg;
  ASSERT_EQ(ExitCodeOf(ReadConfig), -1);
  EXPECT_EQ(DataDir, std::string(79, 'D'));
}

TEST(StartUpConfigTest, LockedConfigIsRetriedThenGivenUp) {
  Board b;
  b.Write();
  WriteLockHolder lock(b.tg + "Config.Tg");
  StartPc({b.tg, "1"});
  EXPECT_EQ(ExitCodeOf(StartUp), 5);
  EXPECT_EQ(sim::CountEvents("delay 300"), 33);  // 34 tries in under 10 s
  ExpectEndsWithReport(b.tg + "\\Config.Tg is locked or read-only, aborting ...");
  int row = RowStarting(kMarker + b.tg);
  ExpectReportAttrs(row);
  EXPECT_EQ(sim::ExitReport(), "");
  EXPECT_FALSE(plat::DoorIsOpen());

  // Without file sharing the file is opened without a lock and the other process's lock
  // does not stand in the way.
  StartPc({b.tg, "1"}, [](sim::Probes& p) { p.share_al = 0; });
  EXPECT_EQ(ExitCodeOf(StartUp), -1);
  EXPECT_EQ(sim::CountEvents("delay 300"), 0);
}

TEST(StartUpConfigTest, CtrlBreakDuringTheRetriesEndsThemAt255) {
  Board b;
  b.Write();
  WriteLockHolder lock(b.tg + "Config.Tg");
  StartPc({b.tg, "1"});
  sim::LocalBreak(1000);
  // Acted on as the delay after it ends, not once the ten seconds of tries are over.
  EXPECT_EQ(ExitCodeOf(StartUp), 255);
  EXPECT_EQ(sim::CountEvents("delay 300"), 4);
  EXPECT_NE(RowStarting("^C"), 0);
  EXPECT_EQ(RowStarting(kMarker + b.tg), 0);  // not given up as locked
}

TEST(StartUpConfigTest, ReadOnlyConfigIsRead) {
  Board b;
  b.Write();
  fs::permissions(b.tg + "Config.Tg", fs::perms::owner_read | fs::perms::group_read);
  StartPc({b.tg, "1"});
  EXPECT_EQ(ExitCodeOf(StartUp), -1);
  EXPECT_EQ(sim::CountEvents("delay 300"), 0);
  EXPECT_EQ(DataDir, b.data);
}

}  // namespace
