// Output to the local console and the caller's line, and the DoorSync gate.
#include "door/output.h"
#include "door/status.h"
#include "tests/unit/case_names.h"
#include "tests/unit/door/door_fixture.h"

namespace door_test {
namespace {

// Checks how text sent through DoorWrite, DoorWriteLn and RemoteWriteLn is shared between the
// local console and the caller's line, and when DoorSync refuses or draws first. The tests set
// switches in the shared DoorState and write. They then compare Traffic, which keeps the order of
// both sides, or ConsoleBytes and LineOutput, which give one side's bytes.
class OutputTest : public DoorTest {};

TEST_F(OutputTest, SyncRefusesAClosedDoorAndDrawsNothing) {
  // A stale code other than kDoorNotOpen, so the check below proves that the refusal itself sets
  // the error.
  DoorState.DoorError = kDoorNoFossil;
  const auto before = ScreenSnapshot();
  DoorSync();
  EXPECT_EQ(DoorState.DoorError, kDoorNotOpen);
  EXPECT_EQ(DoorState.StatusRowDrawn, 0);  // StatusRow 25 is pending but not drawn
  EXPECT_TRUE(SameScreen(before, ScreenSnapshot()));
}

TEST_F(OutputTest, SyncDrawsAPendingStatusRowAndClearsTheError) {
  OpenDoor(2400);
  DoorState.StatusRow = 25;
  DoorState.DoorError = kDoorPlainColour;
  DoorWrite("");  // an empty text still passes the gate
  EXPECT_EQ(DoorState.DoorError, kDoorOk);
  EXPECT_EQ(DoorState.StatusRowDrawn, 25);
  EXPECT_EQ(Cols(25, 61, 73), "KP:      TL: ");
  // The row is drawn straight into screen cells, so neither console nor line sees a byte.
  EXPECT_TRUE(Traffic().empty());

  // Drawn once: the next operation leaves the row alone.
  FastWrite(1, 25, "x", 7);
  // A redraw would put the bar's blank back over the x in column 1.
  DoorSync();
  EXPECT_EQ(sim::CharAt(1, 25), 'x');
}

TEST_F(OutputTest, CharactersAlternateBetweenConsoleAndLine) {
  OpenDoor(2400);
  DoorWrite("ab");
  EXPECT_EQ(Traffic(), Seq("con a", "tx a", "con b", "tx b"));
}

struct SwitchCase {
  bool local, remote;
  int32_t baud;
  const char* console;
  const char* line;
};

class OutputSwitches : public OutputTest, public ::testing::WithParamInterface<SwitchCase> {};

// Speed 0 silences the line whatever RemoteOutput says, so {false, true, 0} produces nothing on
// either side.
TEST_P(OutputSwitches, EachSideFollowsItsSwitch) {
  const SwitchCase& c = GetParam();
  OpenDoor(c.baud);
  DoorState.LocalOutput = c.local;
  DoorState.RemoteOutput = c.remote;
  DoorWriteLn("hi", 1);
  EXPECT_EQ(ConsoleBytes(), c.console);
  EXPECT_EQ(sim::LineOutput(), c.line);
}

INSTANTIATE_TEST_SUITE_P(Sides, OutputSwitches,
                         ::testing::Values(SwitchCase{true, true, 2400, "hi\r\n", "hi\r\n"},
                                           SwitchCase{true, true, 0, "hi\r\n", ""},
                                           SwitchCase{false, true, 2400, "", "hi\r\n"},
                                           SwitchCase{true, false, 2400, "hi\r\n", ""},
                                           SwitchCase{false, true, 0, "", ""}),
                         [](const auto& info) {
                           return case_names::Join(info.param.local ? "local_on" : "local_off",
                                                   info.param.remote ? "remote_on" : "remote_off",
                                                   "baud", info.param.baud);
                         });

TEST_F(OutputTest, BellReachesTheCallerButNotASilencedConsole) {
  OpenDoor(2400);
  DoorState.LocalBell = false;
  DoorWrite("a\ab\a");
  EXPECT_EQ(ConsoleBytes(), "ab");
  EXPECT_FALSE(sim::HasEvent("bell"));
  EXPECT_EQ(sim::LineOutput(), "a\ab\a");

  sim::ClearEvents();
  DoorState.LocalBell = true;
  DoorWrite("\a");
  EXPECT_EQ(sim::CountEvents("bell"), 1);
}

TEST_F(OutputTest, LineEndsGoConsoleFirstThenLine) {
  OpenDoor(2400);
  DoorWriteLn("x", 2);
  // Text alternates by character, but a CR LF pair goes out whole on one side before the other
  // side gets its own.
  EXPECT_EQ(Traffic(), Seq("con x", "tx x", "con \r", "con \n", "tx \r", "tx \n", "con \r",
                           "con \n", "tx \r", "tx \n"));
}

TEST_F(OutputTest, ZeroOrNegativeCountWritesNoLineEnd) {
  // -32768 is the int16_t minimum, where a countdown that decremented before testing could wrap to
  // a large positive count.
  for (int16_t count : {0, -1, -32768}) {
    OpenDoor(2400);
    DoorWriteLn("x", count);
    EXPECT_EQ(Traffic(), Seq("con x", "tx x")) << count;
  }
}

TEST_F(OutputTest, ClosedDoorStillWritesTheLineEnds) {
  // Speed and port are set without OpenDoor, so a line exists while the door is still closed. The
  // text is refused, the two line ends are not.
  DoorState.BaudRate = 2400;
  DoorState.ComPort = 1;
  DoorWriteLn("hidden", 2);
  EXPECT_EQ(DoorState.DoorError, kDoorNotOpen);
  EXPECT_EQ(ConsoleBytes(), "\r\n\r\n");
  EXPECT_EQ(sim::LineOutput(), "\r\n\r\n");
}

TEST_F(OutputTest, RemoteWriteLnUsesTheLineOnlyAndRestoresLocalOutput) {
  // Both starting values are tried because forcing LocalOutput to true afterwards would pass with
  // true alone.
  for (bool local : {true, false}) {
    OpenDoor(2400);
    DoorState.LocalOutput = local;
    RemoteWriteLn("z", 1);
    EXPECT_EQ(ConsoleBytes(), "");
    EXPECT_EQ(sim::LineOutput(), "z\r\n");
    EXPECT_EQ(DoorState.LocalOutput, local);
    // LineOutput accumulates, so the second pass would otherwise see two copies.
    sim::LineOutput().clear();
  }
}

TEST_F(OutputTest, RemoteWriteLnOnALocalCallWritesNothing) {
  // Speed 0 rules out the line and RemoteWriteLn mutes the console, which leaves no destination.
  OpenDoor(0);
  RemoteWriteLn("z", 1);
  EXPECT_TRUE(Traffic().empty());
  EXPECT_TRUE(DoorState.LocalOutput);
}

TEST_F(OutputTest, TextIsCutAt255Characters) {
  OpenDoor(2400);
  DoorWrite(std::string(300, 'q'));
  EXPECT_EQ(sim::LineOutput(), std::string(255, 'q'));
}

}  // namespace
}  // namespace door_test
