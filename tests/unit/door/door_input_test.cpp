// The key reader against the simulated PC: the caller's clock, the status fields, the
// inactivity and time limits, the carrier check and the time slices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/input.h"
#include "door/startup.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "tests/unit/case_names.h"

namespace {

constexpr int32_t kLocal = 0;
constexpr int32_t kRemote = 2400;

// Opens a call for "John Smith" with an ANSI terminal and the status line on row 25. Returns
// the simulated time at which the call is open (a remote call waits a second for the driver).
int64_t OpenCall(int32_t baud, int32_t seconds = 3000, uint8_t row = 25) {
  sim::Reset();
  DoorDefaults();
  DoorInit(1, baud, "John Smith", "John Smith", seconds, 1, row);
  sim::ClearEvents();
  sim::LineOutput().clear();
  return sim::Now();
}

std::string IdleField() {
  return sim::ScreenRow(25).substr(64, 4);
}
std::string TimeField() {
  return sim::ScreenRow(25).substr(73, 6);
}

// What the status row showed just before the pass that takes a key.
struct Seen {
  std::string idle;
  uint8_t idle_attr = 0;
};
Seen g_seen;
uint8_t SnapshotFilter(uint8_t key) {
  g_seen = {IdleField(), sim::AttrAt(65, 25)};
  return key;
}

// The status row as it was when the line was flushed at the end of the call (the shutdown
// blanks it right after).
std::string g_row_at_flush;
uint8_t g_time_attr_at_flush = 0;
plat::Ops g_ops;
void (*g_sim_flush)(int) = nullptr;
void FlushWithSnapshot(int port) {
  g_row_at_flush = sim::ScreenRow(25);
  g_time_attr_at_flush = sim::AttrAt(74, 25);
  g_sim_flush(port);
}
void SnapshotRowAtFlush() {
  g_ops = plat::Active();
  g_sim_flush = g_ops.serial_flush;
  g_ops.serial_flush = FlushWithSnapshot;
  plat::Install(&g_ops);
}

// Runs the key reader until the call ends; returns the exit code, or -1 if it returned a key.
int ReadUntilExit() {
  try {
    DoorReadKey();
  } catch (const sim::Exited& e) {
    return e.code;
  }
  return -1;
}

// The row of the text window that holds text, or 0.
int RowWith(const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (sim::ScreenRow(row).find(text) != std::string::npos) return row;
  return 0;
}

TEST(ClockTest, CountsSecondsOfTheMonotonicClock) {
  sim::Reset();
  sim::SetNow(86'399'999);
  EXPECT_EQ(ClockSeconds(), 86'399);
  sim::SetNow(86'400'000);
  EXPECT_EQ(ClockSeconds(), 86'400);
}

TEST(ClockTest, WallClockChangesDoNotMoveTheCallersTime) {
  const int64_t t0 = OpenCall(kLocal, 3000);
  sim::SetLocalTime({1992, 2, 29, 13, 0, 0, 0});
  sim::LocalKeys("a", t0 + 10'500);
  EXPECT_EQ(DoorReadKey(), 'a');
  // The clock set back an hour and the date moved on a day: only 10 more seconds pass.
  sim::SetLocalTime({1992, 3, 1, 12, 0, 0, 0});
  sim::LocalKeys("b", t0 + 20'500);
  EXPECT_EQ(DoorReadKey(), 'b');
  EXPECT_EQ(DoorState.SecondsLeft, 3000 - 20);
}

struct IdleFieldCase {
  int64_t key_at_ms;
  const char* text;
  bool warn_attr;
};

class IdleFieldTest : public ::testing::TestWithParam<IdleFieldCase> {};

TEST_P(IdleFieldTest, ShowsTheIdleTimeInItsZoneColour) {
  const IdleFieldCase& c = GetParam();
  const int64_t t0 = OpenCall(kLocal);
  DoorState.LocalKeyFilter = SnapshotFilter;
  sim::LocalKeys("k", t0 + c.key_at_ms);
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_EQ(g_seen.idle, c.text);
  EXPECT_EQ(g_seen.idle_attr, c.warn_attr ? DoorState.IdleWarnAttr : DoorState.IdleAttr);
  // The pass that took the key shows the idle time reset.
  EXPECT_EQ(IdleField(), "0:00");
  EXPECT_EQ(sim::AttrAt(65, 25), DoorState.IdleAttr);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, IdleFieldTest,
    ::testing::Values(IdleFieldCase{15'500, "0:00", false}, IdleFieldCase{16'500, "0:16", false},
                      IdleFieldCase{119'500, "1:59", false}, IdleFieldCase{120'500, "2:00", true},
                      IdleFieldCase{150'500, "2:30", true}),
    [](const auto& info) { return case_names::Join("key_at", info.param.key_at_ms, "ms"); });

TEST(InactivityTest, WarnsOnceWithTwoBellsAPauseAndABell) {
  const int64_t t0 = OpenCall(kRemote);
  sim::LocalKeys("k", t0 + 170'500);
  EXPECT_EQ(DoorReadKey(), 'k');
  std::vector<std::string> warning;
  for (const std::string& e : sim::Events())
    if (e == "tx \a" || e.rfind("delay", 0) == 0) warning.push_back(e);
  EXPECT_EQ(warning, (std::vector<std::string>{"tx \a", "tx \a", "delay 500", "tx \a"}));
  EXPECT_FALSE(sim::HasEvent("bell"));  // a remote call keeps the local speaker quiet
}

TEST(InactivityTest, EndsTheCallAtTheLimitOnBothSides) {
  OpenCall(kRemote);
  EXPECT_EQ(ReadUntilExit(), 0);
  EXPECT_EQ(DoorState.IdleSeconds, 180);
  EXPECT_NE(sim::LineOutput().find("\r\n* Keyboard inactivity timeout!\r\n"), std::string::npos);
  const int row = RowWith("* Keyboard inactivity timeout!");
  ASSERT_NE(row, 0);
  EXPECT_EQ(sim::AttrAt(1, row) & 0x0F, 12);
}

TEST(InactivityTest, AKeyJustBeforeTheLimitStartsTheCountAgain) {
  const int64_t t0 = OpenCall(kLocal);
  sim::LocalKeys("a", t0 + 179'500);
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(DoorState.IdleSeconds, 0);
  EXPECT_EQ(IdleField(), "0:00");
  EXPECT_EQ(sim::AttrAt(65, 25), DoorState.IdleAttr);
  sim::LocalKeys("b", t0 + 179'500 + 179'000);
  EXPECT_EQ(DoorReadKey(), 'b');
}

TEST(InactivityTest, LimitZeroSwitchesTheWatchAndTheFieldOff) {
  const int64_t t0 = OpenCall(kLocal);
  DoorState.IdleLimit = 0;
  sim::LocalKeys("k", t0 + 400'500);
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_EQ(IdleField(), "    ");
  EXPECT_FALSE(sim::HasEvent("bell"));
  EXPECT_FALSE(sim::HasEvent("delay"));
}

int g_time_low_calls = 0;
int32_t g_left_at_warning = 0;
void CountingTimeLow() {
  ++g_time_low_calls;
  g_left_at_warning = DoorState.SecondsLeft;
  DoorState.TimeLowWarned = true;
}

TEST(TimeLeftTest, WarnsOnceWhenAMinuteIsLeftAndAgainAfterTimeIsAdded) {
  const int64_t t0 = OpenCall(kLocal, 61);
  g_time_low_calls = 0;
  DoorState.OnTimeLow = CountingTimeLow;
  sim::LocalKeys("a", t0 + 30'500);
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(g_time_low_calls, 1);
  EXPECT_EQ(g_left_at_warning, 60);
  EXPECT_EQ(TimeField(), "0:31  ");

  DoorState.SecondsLeft += 600;
  sim::LocalKeys("b", t0 + 31'500);
  EXPECT_EQ(DoorReadKey(), 'b');
  EXPECT_FALSE(DoorState.TimeLowWarned);
  EXPECT_EQ(TimeField(), "10:30 ");
  EXPECT_EQ(sim::AttrAt(74, 25), DoorState.TimeLeftAttr);
}

struct ExpiryCase {
  int32_t seconds;
  int64_t outside_ms;  // time spent outside the key reader before it is called
  bool key_waiting;
  const char* field;
  const char* message_time;
};

class ExpiryTest : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(ExpiryTest, ShowsTheOverdrawnTimeAndEndsTheCall) {
  const ExpiryCase& c = GetParam();
  OpenCall(kRemote, c.seconds);
  SnapshotRowAtFlush();
  sim::Advance(c.outside_ms);
  if (c.key_waiting) sim::LocalKeys("x");
  EXPECT_EQ(ReadUntilExit(), 0);
  EXPECT_EQ(g_row_at_flush.substr(73, 6), c.field);
  EXPECT_EQ(g_time_attr_at_flush, DoorState.TimeOutAttr);
  const std::string expected =
      std::string(c.message_time) + "\r\n\r\n* Daily time limit has been exceeded!\r\n";
  EXPECT_NE(sim::LineOutput().find(expected), std::string::npos) << sim::LineOutput();
  EXPECT_NE(RowWith("* Daily time limit has been exceeded!"), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, ExpiryTest,
                         ::testing::Values(ExpiryCase{5, 0, false, "-0:00 ", "00:00:00"},
                                           ExpiryCase{30, 45'000, true, "-0:15 ", "-00:00:15"}),
                         [](const auto& info) {
                           return case_names::Join(info.param.seconds, "s_left",
                                                   info.param.outside_ms, "ms_outside");
                         });

TEST(TimeLeftTest, TimeSpentOutsideIsChargedButDoesNotCountAsIdleWhenAKeyWaits) {
  OpenCall(kLocal, 1000);
  sim::Advance(200'000);  // longer than the inactivity limit
  sim::LocalKeys("k");
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_EQ(DoorState.SecondsLeft, 800);
  EXPECT_EQ(DoorState.IdleSeconds, 0);
}

// The wait for the first key of an answer: the limits hold there as in the key reader.
int AwaitUntilExit() {
  try {
    DoorAwaitKey();
  } catch (const sim::Exited& e) {
    return e.code;
  }
  return -1;
}

TEST(FirstKeyWaitTest, ACallerWhoNeverTypesIsWarnedAndTimedOut) {
  const int64_t t0 = OpenCall(kRemote);
  EXPECT_EQ(AwaitUntilExit(), 0);
  EXPECT_NE(sim::LineOutput().find("\a\a\a"), std::string::npos);
  EXPECT_NE(sim::LineOutput().find("\r\n* Keyboard inactivity timeout!\r\n"), std::string::npos);
  EXPECT_GE(sim::Now() - t0, 180'000);
  EXPECT_LT(sim::Now() - t0, 182'000);
}

TEST(FirstKeyWaitTest, ACallerWithAMinuteLeftIsWarnedAndEnded) {
  OpenCall(kRemote, 60);
  EXPECT_EQ(AwaitUntilExit(), 0);
  const std::string& line = sim::LineOutput();
  const size_t warned = line.find("\r\n* You have less then 1 minute left online!\r\n");
  const size_t ended = line.find("\r\n* Daily time limit has been exceeded!\r\n");
  ASSERT_NE(warned, std::string::npos) << line;
  ASSERT_NE(ended, std::string::npos) << line;
  EXPECT_LT(warned, ended);
}

TEST(FirstKeyWaitTest, TheTimeFieldsCountAndAKeyEndsTheWaitUntaken) {
  const int64_t t0 = OpenCall(kRemote, 3000);
  sim::LineBytes("j", t0 + 30'500);
  DoorAwaitKey();
  EXPECT_EQ(TimeField(), "49:30 ");
  EXPECT_EQ(IdleField(), "0:30");
  EXPECT_EQ(DoorReadKey(), 'j');
}

TEST(KeyTest, ALocalKeyWinsOverAWaitingLineCharacter) {
  OpenCall(kRemote);
  sim::LineBytes("r");
  sim::LocalKeys("l");
  EXPECT_EQ(DoorReadKey(), 'l');
  EXPECT_EQ(DoorReadKey(), 'r');
}

struct KeyCase {
  std::string local;
  std::string line;
  uint8_t expected;
};

class KeyFormTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyFormTest, ExtendedKeysGiveTheirScanCodeAndNulIsSwallowed) {
  const KeyCase& c = GetParam();
  OpenCall(kRemote);
  sim::LocalKeys(c.local);
  sim::LineBytes(c.line);
  EXPECT_EQ(DoorReadKey(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, KeyFormTest,
                         ::testing::Values(KeyCase{std::string("\0H", 2), "", 72},
                                           KeyCase{std::string("\0;", 2), "", 59},
                                           KeyCase{"", std::string("\0a", 2), 'a'}),
                         [](const auto& info) {
                           return case_names::Join("local", info.param.local, "line",
                                                   info.param.line);
                         });

TEST(KeyFormTest, ALocalExtendedKeyIsMarkedAndALetterIsNot) {
  OpenCall(kRemote);
  sim::LocalKeys(std::string("\0HH", 3));
  EXPECT_EQ(DoorReadKey(), 72);
  EXPECT_TRUE(DoorState.LastKeyExtended);
  EXPECT_EQ(DoorReadKey(), 'H');
  EXPECT_FALSE(DoorState.LastKeyExtended);
}

// The lone-Esc pause is measured by when the caller's bytes came, not by when the door got to
// them: an Esc, then "Olaf" typed half a second later while the door was busy, is the Esc key
// and the name (ESC O l would otherwise be one sequence, and no key).
TEST(KeyTest, TheEscPauseCountsFromWhenTheBytesCame) {
  const int64_t t0 = OpenCall(kRemote);
  sim::LineBytes("\x1b", t0 + 100);
  sim::LineBytes("Olaf", t0 + 600);
  sim::Advance(5'000);
  std::string keys;
  for (int i = 0; i < 4; ++i) keys.push_back(static_cast<char>(DoorReadKey()));
  EXPECT_EQ(keys, "Olaf");
}

// A code page 437 caller who types a lone box-drawing lead byte gets it as a key soon after,
// without typing another key: the wait for keys ends when the byte is due.
TEST(KeyTest, ALoneLeadByteOnCodePage437ComesWithoutAnotherKey) {
  const int64_t t0 = OpenCall(kRemote);
  DoorState.CallerCharset = kCharsetCp437;
  sim::LineBytes("\xc9", t0 + 100);
  EXPECT_EQ(DoorReadKey(), 0xC9);
  EXPECT_LT(sim::Now(), t0 + 100 + 1000) << "taken within a fraction of a second";
  sim::LineBytes("\xc3\xb6", sim::Now() + 50);
  EXPECT_EQ(DoorReadKey(), 0x94) << "UTF-8 o-umlaut is the letter";
}

// The serial driver knows when the caller's time ends, so that a wait for room to send on a
// stalled line ends then (the door acts on the time at its next look).
TEST(TimeLeftTest, TheDriverIsToldWhenTheTimeEnds) {
  sim::Reset();
  sim::SetNow(7'300);
  DoorDefaults();
  DoorInit(1, kRemote, "John Smith", "John Smith", 600, 1, 25);
  // The caller's time starts after the driver's wait of a second.
  EXPECT_EQ(sim::SerialGiveUp(), (8 + 600) * 1000);
  sim::LineBytes("a", 20'500);
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(sim::SerialGiveUp(), (8 + 600) * 1000) << "the end does not move as time is used";
  DoorState.SecondsLeft += 60;
  sim::LineBytes("b");
  EXPECT_EQ(DoorReadKey(), 'b');
  EXPECT_EQ(sim::SerialGiveUp(), (8 + 660) * 1000) << "time added moves the end";
  DoorState.CountTime = false;
  sim::LineBytes("c");
  EXPECT_EQ(DoorReadKey(), 'c');
  EXPECT_EQ(sim::SerialGiveUp(), 0) << "time not counted never ends a wait";
}

TEST(StatusRowTest, NoStatusLineDrawsNothingButTheWatchesRun) {
  const int64_t t0 = OpenCall(kLocal, 3000, 0);
  sim::LocalKeys("k", t0 + 130'500);
  EXPECT_EQ(DoorReadKey(), 'k');
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(sim::ScreenRow(row), std::string(80, ' '));
  EXPECT_EQ(sim::CountEvents("bell"), 3);
  EXPECT_EQ(DoorState.SecondsLeft, 3000 - 130);
}

struct HangupCase {
  int32_t baud;
  bool drop_carrier;  // else a hang-up signal
};

class CallGoneTest : public ::testing::TestWithParam<HangupCase> {};

TEST_P(CallGoneTest, EndsTheCallThroughTheLostCarrierPath) {
  const HangupCase& c = GetParam();
  const int64_t t0 = OpenCall(c.baud);
  if (c.drop_carrier)
    sim::DropCarrier(t0 + 5'000);
  else
    sim::Hangup(t0 + 5'000);
  EXPECT_EQ(ReadUntilExit(), 0);
  EXPECT_FALSE(DoorState.Online);
  EXPECT_NE(RowWith("* Lost Carrier!"), 0);
  EXPECT_FALSE(sim::HasEvent("flush"));
  EXPECT_FALSE(sim::HasEvent("deinit"));
  if (c.baud == kLocal) {
    EXPECT_FALSE(sim::HasEvent("status"));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, CallGoneTest,
                         ::testing::Values(HangupCase{kLocal, false}, HangupCase{kRemote, false},
                                           HangupCase{kRemote, true}),
                         [](const auto& info) {
                           return case_names::Join(
                               info.param.baud == 0 ? "local" : "remote",
                               info.param.drop_carrier ? "carrier_dropped" : "hangup_signal");
                         });

TEST(CallGoneTest, NotReportedBeforeTheDoorIsOpen) {
  sim::Reset();
  DoorDefaults();
  sim::Hangup(0);
  EXPECT_FALSE(DoorCarrierGone());
  DoorInit(1, kLocal, "John Smith", "John Smith", 3000, 1, 25);
  EXPECT_TRUE(DoorCarrierGone());
}

TEST(CallGoneTest, ALiveLineIsNotGone) {
  const int64_t t0 = OpenCall(kRemote);
  sim::DropCarrier(t0 + 1);
  EXPECT_FALSE(DoorCarrierGone());
  sim::Advance(1);
  EXPECT_TRUE(DoorCarrierGone());
}

struct SliceCase {
  uint8_t multitasker;
  std::vector<std::string> events;
};

class TimeSliceTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(TimeSliceTest, CallsTheMultitaskerAndSleepsToTheNextSecond) {
  sim::Reset();
  DoorState.Multitasker = GetParam().multitasker;
  sim::SetNow(1'250);
  GiveTimeSlice();
  EXPECT_EQ(sim::Events(), GetParam().events);
  EXPECT_EQ(sim::Now(), 2'000);
  GiveTimeSlice();
  EXPECT_EQ(sim::Now(), 3'000);
}

INSTANTIATE_TEST_SUITE_P(Taskers, TimeSliceTest,
                         ::testing::Values(SliceCase{kTaskerNone, {"slice"}},
                                           SliceCase{kTaskerDesqview, {"dv-slice", "slice"}},
                                           SliceCase{kTaskerOs2, {"2f-slice", "slice"}},
                                           SliceCase{kTaskerWindows, {"2f-slice", "slice"}},
                                           SliceCase{9, {"slice"}}),
                         [](const auto& info) {
                           return case_names::Join("tasker", info.param.multitasker);
                         });

TEST(TimeSliceTest, ALongWaitSleepsASecondAtATime) {
  const int64_t t0 = OpenCall(kRemote);
  sim::LineBytes("k", t0 + 100'500);
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_LE(sim::CountEvents("slice"), 101);
}

// A door whose screen nobody sees (no local screen) sleeps until the next thing due instead of
// every second; the caller sees the same at the same moments as with a screen.
struct HeadlessCase {
  int32_t seconds;          // the caller's time
  int64_t key_at_ms;        // a key then (-1: none; the call ends at a limit)
  int max_slices_headless;  // waits asked for without a screen
};

struct CallRecord {
  std::string line;                  // what the caller got
  std::vector<std::string> effects;  // bytes sent, pauses and bells in order
  int64_t ended_at = 0;
  int exit_code = -1;
  int slices = 0;
  int time_low_calls = 0;
};

CallRecord RunCall(const HeadlessCase& c, bool screen) {
  const int64_t t0 = OpenCall(kRemote, c.seconds);
  sim::SetInteractive(screen);
  g_time_low_calls = 0;
  DoorState.OnTimeLow = CountingTimeLow;
  if (c.key_at_ms >= 0) sim::LocalKeys("k", t0 + c.key_at_ms);
  CallRecord r;
  r.exit_code = ReadUntilExit();
  r.line = sim::LineOutput();
  for (const std::string& e : sim::Events())
    if (e.rfind("tx ", 0) == 0 || e.rfind("delay", 0) == 0 || e == "bell") r.effects.push_back(e);
  r.ended_at = sim::Now() - t0;
  r.slices = sim::CountEvents("slice");
  r.time_low_calls = g_time_low_calls;
  return r;
}

class HeadlessWaitTest : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(HeadlessWaitTest, WakesOnlyWhenSomethingIsDueAndTheCallerSeesTheSame) {
  const CallRecord seen = RunCall(GetParam(), true);
  const CallRecord headless = RunCall(GetParam(), false);
  EXPECT_EQ(headless.exit_code, seen.exit_code);
  EXPECT_EQ(headless.line, seen.line);
  EXPECT_EQ(headless.effects, seen.effects);
  EXPECT_EQ(headless.ended_at, seen.ended_at);
  EXPECT_EQ(headless.time_low_calls, seen.time_low_calls);
  EXPECT_LE(headless.slices, GetParam().max_slices_headless);
  EXPECT_GT(seen.slices, 100) << "with a screen the clock fields run every second";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HeadlessWaitTest,
    ::testing::Values(HeadlessCase{3000, -1, 6},            // inactivity: warning, then the end
                      HeadlessCase{150, -1, 7},             // a minute left, then time is up
                      HeadlessCase{3000, 130'250, 6},       // a key after the warning
                      HeadlessCase{100'000, 175'000, 6}));  // a key just before the limit

TEST(DoorClosedTest, ReadersAnswerAtOnce) {
  sim::Reset();
  DoorDefaults();
  sim::LocalKeys("k");
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_EQ(DoorState.DoorError, kDoorNotOpen);
  EXPECT_FALSE(RemoteKeyWaiting());
  EXPECT_TRUE(sim::Events().empty());
}

}  // namespace
