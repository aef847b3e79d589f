// The call log: nothing unless QSCAN_LOG is set; the start line's fields, names quoted with
// control bytes kept out, the end with its reason and time, and a log that refuses a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/calllog.h"
#include "door/door_state.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "tests/unit/door_fixture.h"

namespace door_test {
namespace {

class CallLogTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    DoorStateRecord& d = DoorState;
    d.NodeNumber = 3;
    // The quotation marks within the name make the start line show its escaping.
    d.UserName = "Jane \"JJ\" Doe";
    d.ComPort = 2;
    d.BaudRate = 19200;
    d.GraphicsMode = 2;
  }
  // Ends the simulated process with code; returns the log lines.
  std::vector<std::string> EndWith(int code) {
    try {
      // Halt throws sim::Exited here instead of ending the test program. The log's end line needs
      // the exit code, so the log is complete only after this call.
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
  // The number in the variable's name matches ComPort 2 from SetUp; the start line reports both
  // the name and the value.
  sim::probe().env["FOSSIL_COM2"] = "tcp:127.0.0.1:23";
  CallLogStart();
  // In the log the control byte turns into a question mark and the backslash is doubled.
  CallLogLookup("john\x01smith\\", true);
  CallLogLookup("nobody", false);
  // 3,725,000 ms is 3600 + 120 + 5 seconds, logged as 01:02:05.
  sim::Advance(3'725'000);
  // This only sets the reason; the line appears at Halt. The reason given here takes the place of
  // "door shutdown", which exit code 0 would otherwise produce.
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
    // GoogleTest runs SetUp once per test, not per case, so each round resets the simulation and
    // calls it again. The environment and baud rate must be set after both calls, or they would be
    // lost.
    sim::Reset();
    SetUp();
    sim::probe().env["QSCAN_LOG"] = "/var/log/calls";
    // A baud rate of 0 marks a local call, so both line and speed read "local" despite ComPort
    // being 2.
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
  // Writing works again before the lookup, so the empty result shows that one refused line closes
  // the log for good, not that each later line was refused in turn.
  sim::probe().log_fails = false;
  CallLogLookup("john", true);
  EXPECT_TRUE(EndWith(0).empty());
}

}  // namespace
}  // namespace door_test
