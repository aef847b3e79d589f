// The call log: nothing unless QSCAN_LOG is set; the start line's fields, names quoted with
// control bytes kept out, the end with its reason and time, and a log that refuses a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/calllog.h"
#include "door/door_state.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "tests/unit/door/door_fixture.h"

namespace door_test {
namespace {

class CallLogTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    DoorStateRecord& d = DoorState;
    d.NodeNumber = 3;
    d.UserName = "Jane \"JJ\" Doe";
    d.ComPort = 2;
    d.BaudRate = 19200;
    d.GraphicsMode = 2;
  }
  // Ends the simulated process with code; returns the log lines.
  std::vector<std::string> EndWith(int code) {
    try {
      plat::Halt(code);
    } catch (const sim::Exited&) {
    }
    return sim::LogLines();
  }
};

TEST_F(CallLogTest, NothingUnlessAskedFor) {
  CallLogStart();
  CallLogLookup("john", true);
  EXPECT_TRUE(EndWith(0).empty());
}

TEST_F(CallLogTest, StartLookupsAndEnd) {
  sim::probe().env["QSCAN_LOG"] = "syslog";
  sim::probe().env["FOSSIL_COM2"] = "tcp:127.0.0.1:23";
  CallLogStart();
  CallLogLookup("john\x01smith\\", true);
  CallLogLookup("nobody", false);
  sim::Advance(3'725'000);
  CallLogEndReason("inactivity timeout");
  EXPECT_EQ(EndWith(0),
            (std::vector<std::string>{
                "syslog: node 3: start caller=\"Jane \\\"JJ\\\" Doe\" "
                "line=\"FOSSIL_COM2=tcp:127.0.0.1:23\" speed=19200 emulation=AVATAR charset=cp437",
                "syslog: node 3: lookup name=\"john?smith\\\\\" found",
                "syslog: node 3: lookup name=\"nobody\" not found",
                "syslog: node 3: end reason=\"inactivity timeout\" exit=0 time=01:02:05"}));
}

TEST_F(CallLogTest, EndReasonFromTheExitWhenNoEventNamedOne) {
  struct Case {
    int code;
    const char* reason;
  } cases[] = {{255, "Ctrl-Break"}, {0, "door shutdown"}, {1, "exit code 1"}};
  for (const Case& c : cases) {
    sim::Reset();
    SetUp();
    sim::probe().env["QSCAN_LOG"] = "/var/log/calls";
    DoorState.BaudRate = 0;
    CallLogStart();
    const std::vector<std::string> lines = EndWith(c.code);
    ASSERT_EQ(lines.size(), 2u) << c.code;
    EXPECT_NE(lines[0].find("line=\"local\" speed=local"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "/var/log/calls: node 3: end reason=\"" + std::string(c.reason) +
                            "\" exit=" + std::to_string(c.code) + " time=00:00:00");
  }
}

TEST_F(CallLogTest, ARefusedLineStopsTheLog) {
  sim::probe().env["QSCAN_LOG"] = "/nowhere/calls";
  sim::probe().log_fails = true;
  CallLogStart();
  sim::probe().log_fails = false;
  CallLogLookup("john", true);
  EXPECT_TRUE(EndWith(0).empty());
}

// Names and every text from the board's files are code page 437: logged as UTF-8, a control
// byte as '?' and a quote or backslash escaped.
TEST_F(CallLogTest, TextIsLoggedAsUtf8) {
  sim::probe().env["QSCAN_LOG"] = "syslog";
  DoorState.UserName = "bj\x94rn \x86str\x94m";
  CallLogStart();
  CallLogLookup("\x8E\x1B]0;x\x07\"\xE1", false);
  const std::vector<std::string> lines = EndWith(0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("start caller=\"bj\u00f6rn \u00e5str\u00f6m\" "), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1], "syslog: node 3: lookup name=\"\u00c4?]0;x?\\\"\u00df\" not found");
}

// Every diagnostic the sysop is given goes to the log, those from before its start (the line's
// setting) right after the start line; a line that cannot be reached ends as "no line".
TEST_F(CallLogTest, DiagnosticsAndANoLineEnd) {
  sim::probe().env["QSCAN_LOG"] = "/var/log/calls";
  sim::probe().env["FOSSIL_COM2"] = "tcp:127.0.0.1:1";
  plat::Diagnostic("FOSSIL_COM2=tcp:127.0.0.1:1: Connection refused");
  CallLogStart();
  plat::Diagnostic("C:\\TG\\DATA\\\x1B[2J: Access denied");
  CallLogNoLine("Connection refused");
  const std::vector<std::string> lines = EndWith(1);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1],
            "/var/log/calls: node 3: diagnostic text=\"FOSSIL_COM2=tcp:127.0.0.1:1: Connection "
            "refused\"");
  EXPECT_EQ(lines[2],
            "/var/log/calls: node 3: diagnostic text=\"C:\\\\TG\\\\DATA\\\\?[2J: Access denied\"");
  EXPECT_EQ(lines[3],
            "/var/log/calls: node 3: end reason=\"no line\" line=\"FOSSIL_COM2=tcp:127.0.0.1:1\" "
            "error=\"Connection refused\" exit=1 time=00:00:00");
}

// A start that fails before the start line is logged once the process ends: what was said,
// then an end line whose reason is the start-up's report (or the runtime error's, or the exit
// code); a halt with nothing said (the help) logs nothing, and a call that started logs only
// its own end.
TEST_F(CallLogTest, AStartThatFailsBeforeTheStartLine) {
  struct Case {
    const char* diagnostic;  // said before the end, or nullptr
    const char* report;      // the start-up's report, or nullptr
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {nullptr,
       "C:\\TG\\Config.Tg was not found, aborting ...",
       1,
       {"syslog: node 3: end reason=\"C:\\\\TG\\\\Config.Tg was not found, aborting ...\" "
        "exit=1 time=00:00:02"}},
      {".\\Temp1\\DorInfo1.Def: line 12: \"sixty\" is not a number",
       "Error reading .\\Temp1\\DorInfo1.Def, aborting ...",
       1,
       {"syslog: node 3: diagnostic text=\".\\\\Temp1\\\\DorInfo1.Def: line 12: \\\"sixty\\\" is "
        "not a number\"",
        "syslog: node 3: end reason=\"Error reading .\\\\Temp1\\\\DorInfo1.Def, aborting ...\" "
        "exit=1 time=00:00:02"}},
      {"--bogus: unknown option",
       nullptr,
       1,
       {"syslog: node 3: diagnostic text=\"--bogus: unknown option\"",
        "syslog: node 3: end reason=\"exit code 1\" exit=1 time=00:00:02"}},
      {nullptr, nullptr, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    sim::Reset();
    SetUp();
    sim::probe().env["QSCAN_LOG"] = "syslog";
    CallLogBeforeStart();
    sim::Advance(2'000);
    if (c.diagnostic) plat::Diagnostic(c.diagnostic);
    if (c.report) CallLogStartFailed(c.report);
    EXPECT_EQ(EndWith(c.code), c.lines);
  }

  sim::Reset();
  SetUp();
  sim::probe().env["QSCAN_LOG"] = "syslog";
  CallLogBeforeStart();
  plat::Diagnostic("FOSSIL_COM1 is set, but .\\Temp1\\DorInfo1.Def is a local call");
  CallLogStart("/srv/bbs/tg/Temp1/DORINFO1.DEF");
  DoorState.BaudRate = 0;
  const std::vector<std::string> lines = EndWith(0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" charset=cp437 drop=\"/srv/bbs/tg/Temp1/DORINFO1.DEF\""),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[2], "syslog: node 3: end reason=\"door shutdown\" exit=0 time=00:00:00");
}

}  // namespace
}  // namespace door_test
