// Reading DORINFO drop files from a temporary directory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "door/dropfile.h"
#include "platform/sim/sim.h"
#include "tests/unit/door/door_fixture.h"

namespace door_test {
namespace {

namespace fs = std::filesystem;

// The board's example: lines 1 to 12.
const std::vector<std::string> kExample = {"MY BOARD",         "JOHN", "SYSOP", "COM2",
                                           "14400 BAUD,N,8,1", "0",    "JANE",  "DOE",
                                           "SPRINGFIELD",      "1",    "50",    "45"};

// Each test writes a drop file into a temporary directory of its own, runs one of the readers on
// Dir() and checks what it left in DoorState. The readers report failure through
// DoorState.DoorError, and DropFileProblem() gives the reason in words.
class DropFileTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // mkdtemp writes the final name over the Xs, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qscan-dorinfo-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The directory as ReadDorInfo takes it, with its closing separator.
  std::string Dir() const { return dir_ + "/"; }

  void Write(const std::vector<std::string>& lines, const char* end = "\r\n",
             const std::string& name = "DORINFO1.DEF") {
    // Binary mode keeps the line ends exactly as passed. Opening truncates, so a test can write
    // the same name again, and the last line gets its line end too.
    std::ofstream out(dir_ + "/" + name, std::ios::binary);
    for (const std::string& l : lines) out << l << end;
  }

  std::string dir_;
};

void ExpectExampleValues() {
  const DoorStateRecord& d = DoorState;
  EXPECT_EQ(d.BbsName.str(), "My Board");
  EXPECT_EQ(d.ComPort, 2);
  EXPECT_EQ(d.BaudRate, 14400);
  EXPECT_EQ(d.UserName.str(), "Jane Doe");
  EXPECT_EQ(d.UserHandle.str(), "Jane Doe");
  EXPECT_EQ(d.GraphicsMode, 1);
  EXPECT_EQ(d.SecurityLevel, 50);
  EXPECT_EQ(d.SecondsLeft, 2700);
}

TEST_F(DropFileTest, ExampleFileWithEitherLineEnd) {
  for (const char* end : {"\r\n", "\n"}) {
    // Without fresh defaults the second line end could pass on the values read with the first.
    DoorStateSetDefaults();
    DoorState.DoorError = kDoorNoFossil;
    Write(kExample, end);
    ReadDorInfo(Dir());
    ExpectExampleValues();
    EXPECT_EQ(DoorState.DoorError, kDoorNoFossil);  // success leaves the code alone
  }
}

TEST_F(DropFileTest, NoFinalLineEndAndLinesAfterTwelveAreIgnored) {
  // Written directly, because Write would put a line end after the last line as well.
  std::ofstream(dir_ + "/DORINFO1.DEF", std::ios::binary)
      << "MY BOARD\r\nJOHN\r\nSYSOP\r\nCOM2\r\n14400 BAUD,N,8,1\r\n0\r\nJANE\r\nDOE\r\n"
         "SPRINGFIELD\r\n1\r\n50\r\n45";
  ReadDorInfo(Dir());
  ExpectExampleValues();

  std::vector<std::string> longer = kExample;
  longer.push_back("99");
  Write(longer);
  ReadDorInfo(Dir());
  ExpectExampleValues();
}

// The text in what becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct LineCase {
  const char* what;
  int line;  // 1-based line replaced in the example
  std::string text;
  std::function<void()> check;
};

class DropFileLines : public DropFileTest, public ::testing::WithParamInterface<LineCase> {};

// In each of these cases the read still succeeds: a bad number in DORINFO becomes 0 and sets no
// error, while DOOR32.SYS and DOOR.SYS are refused for one.
TEST_P(DropFileLines, OneLineChanged) {
  std::vector<std::string> lines = kExample;
  lines[GetParam().line - 1] = GetParam().text;
  Write(lines);
  ReadDorInfo(Dir());
  EXPECT_EQ(DoorState.DoorError, kDoorOk);
  GetParam().check();
}

// 26 + 9 = 35 letters, the longest name kept. With it as the first name there is no room left for
// the last name, so "Doe" drops out of the result.
const std::string kName35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI";

INSTANTIATE_TEST_SUITE_P(
    Values, DropFileLines,
    ::testing::Values(
        LineCase{"empty_last_name", 8, "",
                 [] {
                   EXPECT_EQ(DoorState.UserName.str(), "Jane");
                   EXPECT_EQ(DoorState.UserHandle.str(), "Jane");
                 }},
        LineCase{
            "first_name_35", 7, kName35,
            [] { EXPECT_EQ(DoorState.UserName.str(), "Abcdefghijklmnopqrstuvwxyzabcdefghi"); }},
        LineCase{
            "first_name_40", 7, kName35 + "JKLMN",
            [] { EXPECT_EQ(DoorState.UserName.str(), "Abcdefghijklmnopqrstuvwxyzabcdefghi"); }},
        LineCase{"name_joined", 7, "MARY-KATE ELIZABETH ANN",
                 [] { EXPECT_EQ(DoorState.UserName.str(), "Mary-Kate Elizabeth Ann Doe"); }},
        LineCase{"board_name_cut", 1, "THE VERY LONG NAMED BOARD OF O'BRIEN AND CO",
                 [] { EXPECT_EQ(DoorState.BbsName.str(), "The Very Long Named Board Of O'Brie"); }},
        LineCase{"com10", 4, "COM10", [] { EXPECT_EQ(DoorState.ComPort, 1); }},
        LineCase{"com0", 4, "COM0", [] { EXPECT_EQ(DoorState.ComPort, 0); }},
        LineCase{"short_port", 4, "COM", [] { EXPECT_EQ(DoorState.ComPort, 0); }},
        LineCase{"speed_leading_space", 5, " 14400 BAUD", [] { EXPECT_EQ(DoorState.BaudRate, 0); }},
        LineCase{"speed_with_unit", 5, "19200BPS", [] { EXPECT_EQ(DoorState.BaudRate, 0); }},
        LineCase{"speed_alone", 5, "38400", [] { EXPECT_EQ(DoorState.BaudRate, 38400); }},
        LineCase{"speed_zero", 5, "0 BAUD", [] { EXPECT_EQ(DoorState.BaudRate, 0); }},
        LineCase{"graphics_258", 10, "258", [] { EXPECT_EQ(DoorState.GraphicsMode, 2); }},
        // Blanks around a number, as around DOOR32.SYS's and DOOR.SYS's numbers.
        LineCase{"graphics_blank", 10, "1 ", [] { EXPECT_EQ(DoorState.GraphicsMode, 1); }},
        LineCase{"security_blanks", 11, " 100\t", [] { EXPECT_EQ(DoorState.SecurityLevel, 100); }},
        LineCase{"minutes_blank", 12, "60 ", [] { EXPECT_EQ(DoorState.SecondsLeft, 3600); }},
        LineCase{"minutes_zero_signed", 12, "-0", [] { EXPECT_EQ(DoorState.SecondsLeft, 0); }},
        LineCase{"minutes_empty", 12, "", [] { EXPECT_EQ(DoorState.SecondsLeft, 0); }},
        LineCase{"security_negative", 11, "-5", [] { EXPECT_EQ(DoorState.SecurityLevel, -5); }},
        LineCase{"minutes_minus_one", 12, "-1", [] { EXPECT_EQ(DoorState.SecondsLeft, -60); }},
        // Far more minutes than seconds fit in 32 bits: held at the top, never negative.
        LineCase{"minutes_huge", 12, "2147483647",
                 [] { EXPECT_EQ(DoorState.SecondsLeft, std::numeric_limits<int32_t>::max()); }},
        LineCase{"minutes_huge_negative", 12, "-2147483648",
                 [] { EXPECT_EQ(DoorState.SecondsLeft, std::numeric_limits<int32_t>::min()); }}),
    [](const auto& info) { return std::string(info.param.what); });

// A number line that holds a word is refused, naming the line and the value, and no field
// changes: read as 0 it would end the call at once or hide real names.
TEST_F(DropFileTest, DorInfoWordInANumberLineIsRefused) {
  struct Case {
    int line;
    const char* text;
    const char* reason;
  } cases[] = {
      {12, "45 min", "line 12: \"45 min\" is not a number"},
      {12, "sixty", "line 12: \"sixty\" is not a number"},
      {11, "100a", "line 11: \"100a\" is not a number"},
      {10, "ANSI\x1b", "line 10: \"ANSI?\" is not a number"},
      {12, "$", "line 12: \"$\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DoorStateSetDefaults();
    DoorState.SecondsLeft = 123;
    DoorState.UserName = "Kept";
    std::vector<std::string> lines = kExample;
    lines[static_cast<size_t>(c.line - 1)] = c.text;
    Write(lines);
    ReadDorInfo(Dir());
    EXPECT_EQ(DoorState.DoorError, kDoorDropFile);
    EXPECT_EQ(DropFileProblem(), c.reason);
    EXPECT_EQ(DoorState.SecondsLeft, 123);
    EXPECT_EQ(DoorState.UserName.str(), "Kept");
  }
}

TEST_F(DropFileTest, ShortFileGivesEmptyValues) {
  // Old values are planted to show that lines the file lacks overwrite them with empty or 0. A
  // short DORINFO file is no error, unlike a missing one.
  DoorState.UserName = "old";
  DoorState.SecondsLeft = 123;
  Write({"MY BOARD", "JOHN", "SYSOP", "COM2"});
  ReadDorInfo(Dir());
  const DoorStateRecord& d = DoorState;
  EXPECT_EQ(d.DoorError, kDoorOk);
  EXPECT_EQ(d.BbsName.str(), "My Board");
  EXPECT_EQ(d.ComPort, 2);
  EXPECT_EQ(d.BaudRate, 0);
  EXPECT_EQ(d.UserName.str(), "");
  EXPECT_EQ(d.UserHandle.str(), "");
  EXPECT_EQ(d.GraphicsMode, 0);
  EXPECT_EQ(d.SecurityLevel, 0);
  EXPECT_EQ(d.SecondsLeft, 0);
}

TEST_F(DropFileTest, MissingFileSetsError9AndChangesNothing) {
  DoorState.BbsName = "Keep";
  DoorState.ComPort = 7;
  DoorState.BaudRate = 1200;
  DoorState.UserName = "Kept Name";
  DoorState.UserHandle = "Kept";
  DoorState.GraphicsMode = 2;
  DoorState.SecurityLevel = 10;
  DoorState.SecondsLeft = 300;
  // A copy, not a reference, so it still holds the old values after the read. Every field has a
  // value of its own beforehand, which means the reader must find the file before it changes any
  // of them.
  const DoorStateRecord before = DoorState;
  Write(kExample, "\r\n", "DORINFO2.DEF");  // another node's file does not count
  ReadDorInfo(Dir());
  const DoorStateRecord& d = DoorState;
  EXPECT_EQ(d.DoorError, kDoorDropFile);
  EXPECT_EQ(d.BbsName.str(), before.BbsName.str());
  EXPECT_EQ(d.ComPort, before.ComPort);
  EXPECT_EQ(d.BaudRate, before.BaudRate);
  EXPECT_EQ(d.UserName.str(), before.UserName.str());
  EXPECT_EQ(d.UserHandle.str(), before.UserHandle.str());
  EXPECT_EQ(d.GraphicsMode, before.GraphicsMode);
  EXPECT_EQ(d.SecurityLevel, before.SecurityLevel);
  EXPECT_EQ(d.SecondsLeft, before.SecondsLeft);
}

TEST_F(DropFileTest, NodeDropFileReadsTheNodesOwnFile) {
  Write(kExample, "\r\n", "DORINFO3.DEF");
  // With this set the node number goes into the file name as plain decimal, 3 giving DORINFO3.DEF;
  // otherwise DORINFO1.DEF is read.
  DoorState.NodeDropFile = true;
  DoorState.NodeNumber = 3;
  ReadDorInfo(Dir());
  EXPECT_EQ(DoorState.DoorError, kDoorOk);
  ExpectExampleValues();

  DoorState.NodeNumber = 12;  // DORINFO12.DEF is not there
  ReadDorInfo(Dir());
  EXPECT_EQ(DoorState.DoorError, kDoorDropFile);
}

TEST_F(DropFileTest, EmptyDirMeansTheCurrentDirectory) {
  Write(kExample);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  ReadDorInfo("");
  // The current directory belongs to the whole process, so it is put back before the checks and
  // before TearDown removes dir_.
  fs::current_path(cwd);
  EXPECT_EQ(DoorState.DoorError, kDoorOk);
  ExpectExampleValues();
}

// With file sharing the file is opened denying others write access, so a writer's lock
// keeps it from being opened; without file sharing the lock does not matter.
TEST_F(DropFileTest, ShareModeDeniesWriters) {
  Write(kExample);
  const std::string path = dir_ + "/DORINFO1.DEF";
  // A write lock needs a descriptor that is open for writing.
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Zeroed fields make the lock cover the whole file, since a length of 0 means up to its end, and
  // F_OFD_SETLK requires l_pid to be 0.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open file description lock conflicts even with another open in the same process. An
  // ordinary F_SETLK lock belongs to the process, so the reader called below would not notice it.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);

  DoorState.ShareLoaded = true;
  ReadDorInfo(Dir());
  EXPECT_EQ(DoorState.DoorError, kDoorDropFile);

  // A successful read leaves the code alone, so the error of the refused read has to be cleared by
  // hand.
  DoorState.DoorError = kDoorOk;
  DoorState.ShareLoaded = false;
  ReadDorInfo(Dir());
  EXPECT_EQ(DoorState.DoorError, kDoorOk);
  ExpectExampleValues();
  close(fd);
}

// The eleven lines of a DOOR32.SYS: comm type, handle, speed, board, record, real name,
// handle, level, minutes, emulation, node.
std::vector<std::string> Door32(const char* type, const char* handle, const char* emulation = "1",
                                const char* minutes = "45", const char* level = "75") {
  return {type,    handle, "38400", "Board 1.0", "12", "Jane McDoe",
          "janey", level,  minutes, emulation,   "3"};
}

// DOOR32.SYS: the line that the comm type and handle name goes to the platform (the sysop's
// FOSSIL_COM1 wins over it); a handle that is no descriptor is the door's standard input and
// output when those are a stream; the emulation numbers beyond AVATAR are ANSI terminals.
TEST_F(DropFileTest, Door32LineAndFields) {
  // Type 2 with handle 7 gives "telnet:fd:7" and type 1 gives "fd:7". When FOSSIL_COM1 is preset
  // nothing is handed over, yet the port is still 1. Handle -1 becomes "stdio" if standard I/O is
  // a stream, even with type 0; if it is not, type 0 stays a local call, with port and speed 0
  // although the file says 38400. Emulations 3 and 4 both end as mode 1.
  struct Case {
    std::vector<std::string> lines;
    const char* preset;  // FOSSIL_COM1 before, or nullptr
    bool stdio_stream;
    const char* chosen;  // the line handed to the platform, "" for none
    int32_t port, baud;
    uint8_t mode;
  } cases[] = {
      {Door32("2", "7", "1"), nullptr, false, "telnet:fd:7", 1, 38400, 1},
      {Door32("1", "7", "2"), nullptr, false, "fd:7", 1, 38400, 2},
      {Door32("2", "7", "3"), "tcp:127.0.0.1:23", false, "", 1, 38400, 1},
      {Door32("0", "0", "0"), nullptr, false, "", 0, 0, 0},
      // A standard-I/O door: handle -1, whatever the comm type.
      {Door32("2", "-1", "1"), nullptr, true, "stdio", 1, 38400, 1},
      {Door32("0", "-1", "1"), nullptr, true, "stdio", 1, 38400, 1},
      {Door32("0", "-1", "4"), "stdio", false, "", 1, 38400, 1},
      {Door32("0", "-1", "1"), nullptr, false, "", 0, 0, 1},
      // Blanks around every number, as some boards write them.
      {{" 2 ", " 7 ", " 57600 ", "Board 1.0 ", "12 ", "Jane McDoe  ", "janey ", " 75 ", "45 ", "1 ",
        "3 "},
       nullptr,
       false,
       "telnet:fd:7",
       1,
       57600,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0] + "/" + c.lines[1] + "/" + c.lines[9]);
    for (const char* end : {"\r\n", "\n"}) {
      // A FOSSIL_COM1 left from an earlier case would win over the handle in this file.
      sim::probe().env.clear();
      if (c.preset) sim::probe().env["FOSSIL_COM1"] = c.preset;
      sim::probe().stdio_is_stream = c.stdio_stream;
      DoorStateSetDefaults();
      // The name is in lower case here and in upper case in the tests below; the reader has to
      // find both.
      Write(c.lines, end, "door32.sys");
      ReadDoor32(Dir());
      const DoorStateRecord& d = DoorState;
      EXPECT_EQ(d.DoorError, kDoorOk) << DropFileProblem();
      EXPECT_EQ(sim::ChosenLine(), c.chosen);
      EXPECT_EQ(d.ComPort, c.port);
      EXPECT_EQ(d.BaudRate, c.baud);
      EXPECT_EQ(d.GraphicsMode, c.mode);
      EXPECT_EQ(d.UserName.str(), "Jane McDoe");
      EXPECT_EQ(d.UserHandle.str(), "janey");
      EXPECT_EQ(d.SecurityLevel, 75);
      EXPECT_EQ(d.SecondsLeft, 2700);
      EXPECT_EQ(d.NodeNumber, 3);
      EXPECT_TRUE(d.ShowNode);
    }
  }
}

// Line 4 of DOOR32.SYS (ENiGMA½ writes the board's name there) is kept, blanks trimmed, for as
// long as that file is the one read last.
TEST_F(DropFileTest, Door32BoardLineIsKeptUntilAnotherFileIsRead) {
  std::vector<std::string> lines = {
      "0", "0", "0", "  Lanternfish Harbour ", "1", "Jane Doe", "Jane Doe", "30", "546", "1", "1"};
  Write(lines, "\r\n", "door32.sys");
  ReadDoor32(Dir());
  EXPECT_EQ(DropFileBoardLine(), "Lanternfish Harbour");
  lines[7] = "many";  // a file that is refused keeps nothing of its lines
  Write(lines, "\r\n", "door32.sys");
  ReadDoor32(Dir());
  EXPECT_EQ(DropFileBoardLine(), "");
  lines[7] = "30";
  Write(lines, "\r\n", "door32.sys");
  ReadDoor32(Dir());
  std::vector<std::string> doorsys(20, "0");
  doorsys[0] = "COM0:";
  doorsys[19] = "GR";
  Write(doorsys, "\r\n", "DOOR.SYS");
  ReadDoorSys(Dir());
  EXPECT_EQ(DropFileBoardLine(), "") << "DOOR.SYS has no such line";
}

// What is wrong with a drop file is said: the line and the value, or why its line is refused.
TEST_F(DropFileTest, RefusedFilesSayWhy) {
  // A DOOR.SYS that is valid in all its 20 lines, so each case below fails only for the one line
  // it changes or leaves out.
  std::vector<std::string> doorsys(20, "0");
  doorsys[0] = "COM1:";
  doorsys[19] = "GR";
  auto with = [](std::vector<std::string> lines, size_t at, const char* value) {
    lines[at] = value;
    return lines;
  };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* refusal;  // sim: how the platform refuses a handle
    const char* reason;
  } cases[] = {
      {"DOOR32.SYS", Door32("2", "7", "1", "45", "abc"), "", "line 8: \"abc\" is not a number"},
      {"DOOR32.SYS", Door32("2", "7", "1", "6O"), "", "line 9: \"6O\" is not a number"},
      {"DOOR32.SYS", Door32("telnet", "7"), "", "line 1: \"telnet\" is not a number"},
      {"DOOR32.SYS", Door32("2", "x"), "", "line 2: \"x\" is not a number"},
      {"DOOR32.SYS", Door32("2", "7", ""), "", "line 10: \"\" is not a number"},
      {"DOOR32.SYS", Door32("7", "5"), "",
       "line 1: comm type 7 is none of 0 (local), 1 (serial) and 2 (telnet)"},
      {"DOOR32.SYS", Door32("2", "3"), "handle 3 is the door's own",
       "line 2: handle 3 is the door's own"},
      {"DOOR32.SYS", Door32("2", "-1"), "", "line 2: no descriptor and no stdio"},
      {"DOOR32.SYS",
       {"2", "5", "38400"},
       "",
       "line 4 is missing: the file ends after 3 lines, 11 are needed"},
      {"DOOR.SYS", with(doorsys, 0, "LPT1:"), "", "line 1: \"LPT1:\" names no COM port"},
      {"DOOR.SYS", with(doorsys, 14, "abc"), "", "line 15: \"abc\" is not a number"},
      {"DOOR.SYS", with(doorsys, 1, "fast"), "", "line 2: \"fast\" is not a number"},
      {"DOOR.SYS", with(doorsys, 3, "one\x1b"), "", "line 4: \"one?\" is not a number"},
      {"DOOR.SYS", std::vector<std::string>(doorsys.begin(), doorsys.begin() + 19), "",
       "line 20 is missing: the file ends after 19 lines, 20 are needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    sim::probe().env.clear();
    sim::probe().line_refusal = c.refusal;
    DoorStateSetDefaults();
    // Write replaces only the file it names, so the one from the case before is removed first.
    fs::remove(dir_ + "/DOOR32.SYS");
    fs::remove(dir_ + "/DOOR.SYS");
    Write(c.lines, "\r\n", c.name);
    if (std::string(c.name) == "DOOR.SYS") {
      ReadDoorSys(Dir());
    } else {
      ReadDoor32(Dir());
    }
    EXPECT_EQ(DoorState.DoorError, kDoorDropFile);
    EXPECT_EQ(DropFileProblem(), c.reason);
    // A refused file must not leave a line chosen on the platform.
    EXPECT_EQ(sim::ChosenLine(), "");
  }
}

// The node of the command line (held with ShowNode set) wins over the file's; the file's is
// taken when none was given.
TEST_F(DropFileTest, CommandLineNodeWinsOverTheFiles) {
  std::vector<std::string> doorsys(20, "0");
  doorsys[0] = "COM0:";
  doorsys[3] = "4";
  doorsys[19] = "GR";
  struct Reader {
    const char* name;
    std::vector<std::string> lines;
    void (*read)(std::string_view);
    uint8_t file_node;
  } readers[] = {{"DOOR32.SYS", Door32("0", "0"), ReadDoor32, 3},
                 {"DOOR.SYS", doorsys, ReadDoorSys, 4}};
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    Write(r.lines, "\r\n", r.name);
    DoorStateSetDefaults();
    // ShowNode is what tells the reader that a node was given; it must be set after the defaults,
    // which would clear it.
    DoorState.ShowNode = true;
    DoorState.NodeNumber = 9;
    r.read(Dir());
    EXPECT_EQ(DoorState.DoorError, kDoorOk);
    EXPECT_EQ(DoorState.NodeNumber, 9);
    // Clears the held node 9. Without this the second read would keep it, and the file's own node
    // would never be seen.
    DoorStateSetDefaults();
    r.read(Dir());
    EXPECT_EQ(DoorState.NodeNumber, r.file_node);
    EXPECT_TRUE(DoorState.ShowNode);
  }
}

// DOOR.SYS: the port with or without its colon, COM0 a local call, a speed of 0 on a real
// port shown as 38400, the handle of the long form or else the name.
TEST_F(DropFileTest, DoorSysFields) {
  std::vector<std::string> lines(20);
  lines[0] = "COM2:";
  lines[1] = "0";
  lines[3] = "4";
  lines[9] = "JOHN SMITH";
  lines[14] = "20";
  lines[18] = "12";
  lines[19] = "gr";
  Write(lines, "\n", "DOOR.SYS");
  ReadDoorSys(Dir());
  // A reference, so the checks after the second read see the new values through it.
  const DoorStateRecord& d = DoorState;
  EXPECT_EQ(d.DoorError, kDoorOk);
  EXPECT_EQ(d.ComPort, 2);
  EXPECT_EQ(d.BaudRate, 38400);
  EXPECT_EQ(d.NodeNumber, 4);
  // Names from DOOR.SYS keep their capitals, unlike those from DORINFO. With only 20 lines there
  // is no handle, so the name stands in for it.
  EXPECT_EQ(d.UserName.str(), "JOHN SMITH");
  EXPECT_EQ(d.UserHandle.str(), "JOHN SMITH");
  EXPECT_EQ(d.SecurityLevel, 20);
  EXPECT_EQ(d.SecondsLeft, 720);
  EXPECT_EQ(d.GraphicsMode, 1);

  // Blanks around the values, as EleBBS writes them.
  lines[0] = "COM0 ";
  lines[1] = "19200 ";
  lines[9] = "JOHN SMITH   ";
  lines[14] = " 20 ";
  lines[18] = "60 ";
  lines[19] = "NG ";
  lines.resize(36);
  lines[35] = "Smithy";
  Write(lines, "\n", "DOOR.SYS");
  ReadDoorSys(Dir());
  EXPECT_EQ(d.ComPort, 0);
  // A local call has speed 0 whatever the file says, here 19200. On COM2 above, the speed of 0
  // became 38400 instead, so that a remote call is not taken for a local one.
  EXPECT_EQ(d.BaudRate, 0);
  EXPECT_EQ(d.GraphicsMode, 0);
  EXPECT_EQ(d.UserName.str(), "JOHN SMITH");
  EXPECT_EQ(d.UserHandle.str(), "Smithy");
  EXPECT_EQ(d.SecurityLevel, 20);
  EXPECT_EQ(d.SecondsLeft, 3600);
}

}  // namespace
}  // namespace door_test
