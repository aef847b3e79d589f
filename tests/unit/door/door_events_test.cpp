// The end of a call: the time text, the one-minute warning, the lost carrier and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/colour.h"
#include "door/door_state.h"
#include "door/events.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/status.h"
#include "platform/console.h"
#include "platform/sim/sim.h"
#include "tests/unit/case_names.h"

namespace {

// Drives the routines that end a call on the simulated PC, then checks what they left in the event
// log, the line output, the screen and the exit code. Those results and DoorState are global, so
// each test resets the simulation before it acts. OpenCall empties the log and the line output
// after DoorInit, which leaves only the test's own traffic to compare. An ending routine leaves by
// throwing sim::Exited, so tests run it through ExitCodeOf.
void OpenCall(int32_t baud, uint8_t row = 25, bool info_line = false) {
  sim::Reset();
  DoorDefaults();
  DoorState.ShowInfoLine = info_line;
  DoorInit(1, baud, "John Smith", "John Smith", 3000, 1, row);
  sim::ClearEvents();
  sim::LineOutput().clear();
}

// A normal return is recorded as a test failure, and the -1 matches no exit code expected here.
template <typename F>
int ExitCodeOf(F f) {
  try {
    f();
  } catch (const sim::Exited& e) {
    return e.code;
  }
  ADD_FAILURE() << "the call did not end";
  return -1;
}

// Finds the first exact match. An absent event gives the size of the log, so it compares as later
// than every real entry.
int IndexOf(const std::string& event) {
  const auto& ev = sim::Events();
  return static_cast<int>(std::find(ev.begin(), ev.end(), event) - ev.begin());
}

struct TimeTextCase {
  int32_t seconds;
  const char* text;
};

class FormatTimeLeftTest : public ::testing::TestWithParam<TimeTextCase> {};

TEST_P(FormatTimeLeftTest, GivesHoursMinutesAndSeconds) {
  sim::Reset();
  // FormatTimeLeft takes its seconds from DoorState, so no call has to be open.
  DoorState.SecondsLeft = GetParam().seconds;
  EXPECT_EQ(FormatTimeLeft(), GetParam().text);
}

// The sign stands once, before the hours: -7322 is 2 * 3600 + 2 * 60 + 2 seconds overdrawn, giving
// -02:02:02. Hours are not cut to two digits, as 360000 / 3600 = 100 shows.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatTimeLeftTest,
    ::testing::Values(TimeTextCase{0, "00:00:00"}, TimeTextCase{-15, "-00:00:15"},
                      TimeTextCase{3725, "01:02:05"}, TimeTextCase{360000, "100:00:00"},
                      TimeTextCase{-7322, "-02:02:02"}),
    [](const auto& info) { return case_names::Join(info.param.seconds, "s"); });

TEST(ShutdownTest, NormalEndOnALineSendsEverythingBeforeReleasingThePort) {
  OpenCall(2400);
  DoorWrite("Bye");
  EXPECT_EQ(ExitCodeOf(DoorShutdown), 0);
  const int flush = IndexOf("flush 0");
  const int pause = IndexOf("delay 500");
  const int deinit = IndexOf("deinit 0");
  const int events = static_cast<int>(sim::Events().size());
  // An index equal to the log size would mean no deinit. With this bound, the two comparisons
  // below also prove that the flush and the pause took place.
  ASSERT_LT(deinit, events);
  EXPECT_LT(flush, pause);
  EXPECT_LT(pause, deinit);
  // A nonzero rfind result means the entry does not begin with "tx", so nothing is sent once the
  // flush has started.
  for (int i = flush; i < events; ++i) EXPECT_NE(sim::Events()[i].rfind("tx", 0), 0u);
  EXPECT_EQ(sim::LineOutput(), "Bye");
  EXPECT_EQ(sim::ScreenRow(25), std::string(80, ' '));
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(sim::AttrAt(col, 25), 7);
  EXPECT_EQ(plat::ConTextAttr() & 0x0F, 7);
}

TEST(ShutdownTest, ALocalCallMakesNoSerialDriverCall) {
  sim::Reset();
  DoorDefaults();
  // Opened without OpenCall, whose clearing of the log would hide driver calls made by DoorInit
  // itself.
  DoorInit(1, 0, "John Smith", "John Smith", 3000, 1, 25);
  DoorWrite("Bye");
  EXPECT_EQ(ExitCodeOf(DoorShutdown), 0);
  for (const char* call : {"init", "tx", "rx", "status", "flush", "deinit", "info"})
    EXPECT_FALSE(sim::HasEvent(call)) << call;
}

TEST(ShutdownTest, AfterALostCarrierThePortIsLeftAlone) {
  OpenCall(2400);
  EXPECT_EQ(ExitCodeOf(CarrierLost), 0);
  EXPECT_FALSE(DoorState.Online);
  EXPECT_FALSE(sim::HasEvent("flush"));
  EXPECT_FALSE(sim::HasEvent("deinit"));
  // The message is the local screen's only, in light red.
  EXPECT_EQ(sim::LineOutput(), "");
  int row = 0;
  // Rows count from 1, so 0 means not found and also stops the loop at the first match.
  for (int r = 1; r <= 25 && row == 0; ++r)
    if (sim::ScreenRow(r).rfind("* Lost Carrier!", 0) == 0) row = r;
  ASSERT_NE(row, 0);
  EXPECT_EQ(sim::AttrAt(1, row) & 0x0F, 12);
}

struct BlankCase {
  uint8_t row;
  bool info_line;
  std::vector<int> blanked;
};

class StatusBlankTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(StatusBlankTest, BlanksTheStatusRowsInLightGrey) {
  const BlankCase& c = GetParam();
  OpenCall(0, c.row, c.info_line);
  // Fills the screen with text on a coloured background, so a blanked row differs from an
  // untouched one in both character and attribute.
  for (uint8_t r = 1; r <= 25; ++r) FastWrite(1, r, std::string(80, 'x'), 0x1F);
  EXPECT_EQ(ExitCodeOf(DoorShutdown), 0);
  for (int r = 1; r <= 25; ++r) {
    const bool blank = std::find(c.blanked.begin(), c.blanked.end(), r) != c.blanked.end();
    EXPECT_EQ(sim::ScreenRow(r), std::string(80, blank ? ' ' : 'x')) << "row " << r;
    EXPECT_EQ(sim::AttrAt(40, r), blank ? 7 : 0x1F) << "row " << r;
  }
}

// The info line adds row 24 when the status row is 25, but nothing when it is 10. Row 0 means no
// status line, so nothing is blanked.
INSTANTIATE_TEST_SUITE_P(Rows, StatusBlankTest,
                         ::testing::Values(BlankCase{25, false, {25}},
                                           BlankCase{25, true, {24, 25}}, BlankCase{10, true, {10}},
                                           BlankCase{0, true, {}}),
                         [](const auto& info) {
                           return case_names::Join("row", info.param.row,
                                                   info.param.info_line ? "info_line" : "alone");
                         });

int g_shutdown_calls = 0;
void CountShutdown() {
  ++g_shutdown_calls;
}

TEST(ShutdownTest, RunsTheHookAndEndsWithTheExitCode) {
  OpenCall(0);
  // The counter is global and would keep its value if the test ran again in the same process.
  g_shutdown_calls = 0;
  DoorState.OnShutdown = CountShutdown;
  DoorState.ExitCode = 3;
  EXPECT_EQ(ExitCodeOf(DoorShutdown), 3);
  EXPECT_EQ(g_shutdown_calls, 1);
}

TEST(TimeLowWarningTest, WarnsAndPutsTheTypingColourBack) {
  OpenCall(2400);
  DoorSetColour(0x1E);
  // Drops whatever setting the colour sent, because the bells must be the very first output.
  sim::LineOutput().clear();
  TimeLowWarning();
  EXPECT_TRUE(DoorState.TimeLowWarned);
  EXPECT_EQ(plat::ConTextAttr(), 0x1E);
  const std::string& out = sim::LineOutput();
  EXPECT_EQ(out.rfind("\a\a", 0), 0u) << out;
  EXPECT_NE(out.find("\r\n* You have less then 1 minute left online!\r\n"), std::string::npos);
}

TEST(TimeExpiredTest, ShowsTheTimeOnItsOwnLineThenTheMessage) {
  OpenCall(2400);
  // Set after the call opens, since DoorInit was given 3000 seconds.
  DoorState.SecondsLeft = 0;
  EXPECT_EQ(ExitCodeOf(TimeExpired), 0);
  EXPECT_NE(sim::LineOutput().find("00:00:00\r\n\r\n* Daily time limit has been exceeded!\r\n"),
            std::string::npos);
  // Unlike a lost carrier, running out of time still flushes the port.
  EXPECT_TRUE(sim::HasEvent("flush"));
}

}  // namespace
