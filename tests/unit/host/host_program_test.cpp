// The whole run: banners, the question loop, the way out, and file errors on the way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/startup.h"
#include "host/banner.h"
#include "host/host_state.h"
#include "host/program.h"
#include "host/startup.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/sim/sim.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using namespace hostfix;

// Drives the banners, the question loop and the failure report on a simulated PC and checks what
// reaches the caller's line and the local screen, how the run ends and what the runtime reports. A
// test writes a board's files to disk, starts the PC with the command line, queues keys or a
// fault, and then runs the program through ExitCodeOf. The order matters: the run reads the files
// and uses up the queued input, so both must be in place before it. The two helpers that strip
// colours differ in how much they remove, which decides what a test can still see.
const char kPrompt[] = "Which user's information would you like to view?";

// The caller's line with the ANSI colour sequences taken out.
std::string LineText() {
  std::string out;
  const std::string& line = sim::LineOutput();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '[') {
      i += 2;
      while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
      continue;
    }
    out.push_back(line[i]);
  }
  return out;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A remote call on COM2 at 14400 bps with ANSI colours.
struct RemoteBoard : Board {
  // The speed is set before Write() so that it reaches the drop file. Fields changed after
  // construction need another Write().
  RemoteBoard() {
    drop.baud = "14400 BAUD,N,8,1";
    Write();
  }
};

TEST(BannerTest, LocalBannerColours) {
  StartPc();
  ShowLocalBanner();
  EXPECT_EQ(RowText(3), "Quillscan v1.0");
  EXPECT_EQ(sim::AttrAt(1, 3), 11);
  EXPECT_EQ(sim::AttrAt(1, 4), 3);
  EXPECT_EQ(sim::AttrAt(1, 5), 8);
  EXPECT_EQ(RowText(7), " \xFE Using the Ironmoat Fossil/Door Driver Unit 1.02 by Maren Holloway");
  for (int col = 1; col <= 3; ++col) EXPECT_EQ(sim::AttrAt(col, 7), 8);
  EXPECT_EQ(sim::AttrAt(4, 7), 3);
  // The marker fills columns 1 to 3 and the 65 characters of text end at column 68, so this checks
  // the last coloured cell.
  EXPECT_EQ(sim::AttrAt(68, 7), 3);
  EXPECT_EQ(sim::LineOutput(), "");
}

TEST(BannerTest, RemoteBannerGoesToTheLineOnly) {
  RemoteBoard b;
  StartPc({b.tg, "1"});
  ASSERT_EQ(ExitCodeOf(StartUp), -1);
  // Start-up has already written to the local screen and sent the character set probe down the
  // line. Both records are emptied so that the checks below see only what SendRemoteBanner adds.
  sim::ClearEvents();
  sim::LineOutput().clear();
  SendRemoteBanner();
  EXPECT_EQ(LineText(),
            "Quillscan v1.0\r\nCopyright (c) 2026 The Quillscan Developers\r\n"
            "A Lanternfish Software release, free for every board\r\n\r\n");
  EXPECT_NE(sim::LineOutput(), LineText());  // coloured
  EXPECT_EQ(ConsoleBytes(), "");

  // A local call has no line: the banner shows nowhere.
  Board local;
  local.Write();
  StartPc({local.tg, "1"});
  ASSERT_EQ(ExitCodeOf(StartUp), -1);
  sim::ClearEvents();
  SendRemoteBanner();
  EXPECT_EQ(sim::LineOutput(), "");
  EXPECT_EQ(ConsoleBytes(), "");
}

TEST(QuestionLoopTest, TwoLookupsThenAnEmptyAnswer) {
  RemoteBoard b;
  StartPc({b.tg, "1"});
  // Three answers: a known user, an unknown one and an empty one, which ends the loop. That is why
  // the prompt is counted three times below.
  sim::LineBytes("john smith\rnobody\r\r");
  EXPECT_EQ(ExitCodeOf(HostMain), 0);
  EXPECT_EQ(sim::ExitReport(), "");
  EXPECT_TRUE(sim::HasEvent("flush 1"));  // the door's shutdown ran
  EXPECT_TRUE(sim::HasEvent("deinit 1"));

  std::string line = LineText();
  EXPECT_EQ(Count(line, std::string(kPrompt) + "\r\n:"), 3);
  EXPECT_EQ(Count(line, "User Information for John Smith ..."), 1);
  EXPECT_EQ(Count(line, "The username \"nobody\" does no exist on My Board\r\n\r\n" +
                            std::string(kPrompt)),
            1);
  // After the last colon the program writes nothing more (the colour for the answer aside).
  EXPECT_EQ(line.substr(line.size() - 3), "\r\n:");
  std::string con = ConsoleBytes();
  EXPECT_EQ(con.substr(con.size() - 3), "\r\n:");

  // The prompt in light grey, the colon in dark grey and the answer in white.
  int row = 0;
  for (int r = 1; r <= 24; ++r)
    if (RowText(r) == ":nobody") row = r;
  // The row stays 0 when the answer is not on the screen, and the checks below read row - 1, so
  // the test must stop here in that case.
  ASSERT_GT(row, 1);
  EXPECT_EQ(RowText(row - 1), kPrompt);
  EXPECT_EQ(sim::AttrAt(1, row - 1), 7);
  EXPECT_EQ(sim::AttrAt(1, row), 8);
  EXPECT_EQ(sim::AttrAt(2, row), 15);
}

TEST(QuestionLoopTest, LocalCallTakesLocalKeys) {
  Board b;
  b.Write();
  StartPc({b.tg, "1"});
  // The first return ends the long answer and the second gives the empty answer that ends the run.
  sim::LocalKeys(std::string(37, 'a') + "\r\r");
  EXPECT_EQ(ExitCodeOf(HostMain), 0);
  EXPECT_EQ(sim::LineOutput(), "");
  std::string con = ConsoleBytes();
  // The answer holds 36 characters; the 37th was not taken.
  EXPECT_NE(con.find("The username \"" + std::string(36, 'a') + "\" does no exist on My Board"),
            std::string::npos);
}

TEST(QuestionLoopTest, CarrierLostWhileWaitingForTheFirstKey) {
  RemoteBoard b;
  StartPc({b.tg, "1"});
  sim::DropCarrier(5000);
  EXPECT_EQ(ExitCodeOf(HostMain), 0);
  EXPECT_NE(ConsoleBytes().find("* Lost Carrier!"), std::string::npos);
  // Losing the carrier ends the run with exit code 0 as well, but without the flush seen when the
  // caller leaves with an empty answer.
  EXPECT_FALSE(sim::HasEvent("flush"));
  EXPECT_LT(sim::Now(), 60000);
}

TEST(QuestionLoopTest, FileErrorsEndTheRunWithoutShutdown) {
  struct Case {
    const char* what;
    std::function<void(Board&)> spoil;
    int code;
    std::string report;
  } cases[] = {
      {"no index", [](Board& b) { fs::remove(b.data + "Users.Idx"); }, 2,
       "Runtime error 2 at 0003:1A04."},
      {"record past the end", [](Board& b) { WriteFile(b.data + "Users.Dat", {}); }, 100,
       "Runtime error 100 at 0003:1B63."},
  };
  for (const Case& c : cases) {
    RemoteBoard b;
    // The constructor has already written a complete board, so the damage must come after it and
    // before the run.
    c.spoil(b);
    StartPc({b.tg, "1"});
    sim::LineBytes("john smith\r");
    EXPECT_EQ(ExitCodeOf(HostMain), c.code) << c.what;
    EXPECT_EQ(sim::ExitReport(), c.report) << c.what;
    EXPECT_FALSE(sim::HasEvent("flush")) << c.what;
    EXPECT_FALSE(sim::HasEvent("deinit")) << c.what;
    // A file error must not be shown to the caller as an unknown user.
    EXPECT_EQ(LineText().find("does no exist"), std::string::npos) << c.what;
  }
}

TEST(QuestionLoopTest, BoardFilesWithUpperCaseNamesOnADosDrive) {
  TempDir root;
  WriteFile(root.path + "TG/CONFIG.TG", ConfigBytes("C:\\TG\\DATA\\"));
  WriteFile(root.path + "TG/DATA/USERS.IDX", IndexBytes({{"JOHN SMITH", 0}}));
  WriteFile(root.path + "TG/DATA/USERS.DAT", UsersBytes({UserFields{}}));
  WriteText(root.path + "TG/TEMP1/DORINFO1.DEF", DropText({}));
  // Drive C: is mapped to the temporary directory. The files there have upper-case names while the
  // program asks for names such as Temp1\DorInfo1.Def, so the lookup has to ignore case even on a
  // case-sensitive file system.
  StartPc({"C:\\TG", "1"}, [&](sim::Probes& p) { p.env["DOSDRIVE_C"] = root.path; });
  sim::LocalKeys("john smith\r\r");
  int code = ExitCodeOf(HostMain);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(TelegardDir, "C:\\TG\\");
  EXPECT_EQ(DataDir, "C:\\TG\\DATA\\");
  EXPECT_NE(ConsoleBytes().find("User Information for John Smith ..."), std::string::npos);
  EXPECT_NE(ConsoleBytes().find("Reading user information from C:\\TG\\Temp1\\DorInfo1.Def."),
            std::string::npos);
}

// A failure thrown in the middle of a call, after the door opened on the caller's line.
int g_failure = 0;
void CallThatFails() {
  StartUp();
  // Cleared after start-up so that the cursor event checked later can only come from the way out
  // after the failure.
  sim::ClearEvents();
  if (g_failure == 0) throw std::bad_alloc();
  if (g_failure == 1) throw std::length_error("string too long");
  throw std::runtime_error("anything else");
}

TEST(FailureReportTest, AnExceptionEndsTheCallThroughTheRuntimeReport) {
  struct Case {
    int failure;
    int code;
    const char* report;
  } cases[] = {
      {0, 203, "Runtime error 203 at 0001:0000."},
      {1, 203, "Runtime error 203 at 0001:0000."},
      {2, 217, "Runtime error 217 at 0001:0000."},
  };
  for (const Case& c : cases) {
    RemoteBoard b;
    StartPc({b.tg, "1"});
    g_failure = c.failure;
    // The second argument is the address in the report, segment in the high word and offset in the
    // low: 0x00010000 prints as 0001:0000.
    EXPECT_EQ(ExitCodeOf([] { plat::RunReportingFailures(CallThatFails, 0x0001'0000); }), c.code);
    EXPECT_EQ(sim::ExitReport(), c.report);
    EXPECT_TRUE(sim::HasEvent("cursor ")) << "the end-of-run chain put the cursor back";
  }
}

// The caller's line with only the door's colour sequences (ESC [ digits m) taken out.
std::string WithoutColours(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "\x1B[") == 0) {
      size_t end = line.find_first_not_of("0123456789;", i + 2);
      // Only a sequence ending in m is dropped, so ESC[1;33m goes but ESC[2J stays visible to the
      // checks. If the board's own ESC[5m got through, it would be removed whole and the expected
      // "[5m" text would be missing.
      if (end != std::string::npos && line[end] == 'm') {
        i = end;
        continue;
      }
    }
    out.push_back(line[i]);
  }
  return out;
}

TEST(QuestionLoopTest, TextFromTheBoardsFilesReachesTheCallerWithoutControlBytes) {
  struct Case {
    const char* charset;
    std::string real_name, location, name, board;  // as the caller gets them
  } cases[] = {
      {"cp437", "?]0;owned?Bob", "A?B?C?D??[2J", "John?[5mSmith", "My?[31mboard"},
      {"utf8",
       "\xE2\x86\x90]0;owned\xE2\x80\xA2"
       "Bob",
       "A\xE2\x99\xAA"
       "B\xE2\x97\x99"
       "C\xE2\x97\x98"
       "D\xE2\x8C\x82\xE2\x86\x90[2J",
       "John\xE2\x86\x90[5mSmith", "My\xE2\x86\x90[31mboard"},
  };
  for (const Case& c : cases) {
    RemoteBoard b;
    // The literal is split because a hex escape takes every hex digit after it, and the B of Bob
    // is one.
    b.users[0].real_name =
        "\x1B]0;owned\x07"
        "Bob";
    // Return, line feed, backspace, delete and escape each become one "?" under cp437, or the
    // matching glyph in UTF-8, such as a left arrow for escape. The printable "[2J" stays as plain
    // text.
    b.users[0].location = "A\rB\nC\bD\x7F\x1B[2J";
    b.users[0].name = "John\x1B[5mSmith";
    b.drop.bbs = "MY\x1B[31mBOARD";
    // Writes the board again, since the constructor saved it before these fields were changed.
    b.Write();
    // The third argument sets the level needed for real names to 0. Without it the level is 255.
    StartPc({b.tg, "1", "0"}, [&](sim::Probes& p) { p.env["QSCAN_CHARSET"] = c.charset; });
    sim::LineBytes("john smith\rnobody\r\r");
    EXPECT_EQ(ExitCodeOf(HostMain), 0);
    const std::string line = WithoutColours(sim::LineOutput());
    EXPECT_NE(line.find("Real Name:   " + c.real_name + "\r\n"), std::string::npos) << c.charset;
    EXPECT_NE(line.find("Location:    " + c.location), std::string::npos) << c.charset;
    EXPECT_NE(line.find("User Information for " + c.name + " ..."), std::string::npos);
    EXPECT_NE(line.find("does no exist on " + c.board + "\r\n"), std::string::npos);
    // Nothing but the door's own line ends is a control byte.
    for (size_t i = 0; i < line.size(); ++i) {
      // Plain char may be signed, which would make UTF-8 bytes negative and fail the test against
      // 0x20.
      const auto ch = static_cast<uint8_t>(line[i]);
      // Only a return directly followed by a line feed is skipped; either one alone falls through
      // to the check and fails.
      if (ch == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
        ++i;
        continue;
      }
      EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << c.charset << ": byte " << int(ch) << " at " << i;
    }
    // The local screen shows the bytes as they are stored, each as its glyph in one cell.
    const int top = RowStarting("User Information for ");
    ASSERT_GT(top, 0);
    EXPECT_EQ(RowText(top), "User Information for John\x1B[5mSmith ...");
    EXPECT_EQ(RowText(top + 2),
              "Real Name:   \x1B]0;owned\x07"
              "Bob");
    // The label takes 13 cells, the value 30 and the next label 14. The stored value is 12 bytes,
    // so 18 spaces pad it.
    EXPECT_EQ(RowText(top + 3).substr(0, 13 + 30 + 14),
              "Location:    A\rB\nC\bD\x7F\x1B[2J" + std::string(18, ' ') + "Language:     ");
  }
}

}  // namespace
