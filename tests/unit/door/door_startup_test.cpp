// DoorDefaults' probes and credits, and opening the door with DoorInit and DoorStart.
#include "door/events.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "tests/unit/door/door_fixture.h"

namespace door_test {
namespace {

// The screen as it stood at each wait of the door, so that a message shown only during the
// wait can be seen.
struct Wait {
  uint32_t ms;
  std::vector<plat::Cell> screen;
};
// WatchedDelay has no context argument, so what it shares with the tests lives in globals. SetUp
// empties this list, which lets a test count its own waits.
std::vector<Wait> g_waits;
// Copy of the active table with the delay replaced. It has static storage because Install is
// handed its address.
plat::Ops g_watch_ops;
const plat::Ops* g_sim_ops = nullptr;

// The snapshot is taken before the call is passed on, so it shows the screen as the wait begins.
// Forwarding keeps the simulation's own "delay" event in the log.
void WatchedDelay(uint32_t ms) {
  g_waits.push_back(Wait{ms, ScreenSnapshot()});
  g_sim_ops->delay_ms(ms);
}

// Rows count from 1 and cells are stored row after row, so row 25 starts at index 24 * 80 = 1920.
// The snapshot must hold the whole requested row.
std::string RowOf(const std::vector<plat::Cell>& screen, int row) {
  std::string s;
  for (int col = 0; col < plat::kScreenCols; ++col)
    s.push_back(static_cast<char>(screen[(row - 1) * plat::kScreenCols + col].ch));
  return s;
}

// Gives exactly one screen row: short text is filled with blanks and text beyond 80 characters is
// cut.
std::string Padded(std::string s) {
  s.resize(80, ' ');
  return s;
}

class StartupTest : public DoorTest {
 protected:
  // The base set-up runs first, and the active table is saved before the watching one is
  // installed. If g_sim_ops pointed at g_watch_ops, WatchedDelay would call itself without end.
  void SetUp() override {
    DoorTest::SetUp();
    g_sim_ops = &plat::Active();
    g_watch_ops = *g_sim_ops;
    g_watch_ops.delay_ms = WatchedDelay;
    plat::Install(&g_watch_ops);
    g_waits.clear();
  }
};

// --- DoorDefaults ---

struct EnvCase {
  // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* what;
  uint16_t dos;  // minor in the high byte
  plat::DesqviewAnswer dv;
  // Minor in the high byte here too: 0x0A03 is major 3, minor 10.
  uint16_t windows_ax;
  const char* os_name;
  uint8_t tasker;
};

class Environment : public StartupTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(Environment, OsNameAndMultitasker) {
  const EnvCase& c = GetParam();
  sim::probe().dos_version = c.dos;
  sim::probe().desqview = c.dv;
  sim::probe().windows_ax = c.windows_ax;
  DoorDefaults();
  EXPECT_EQ(DoorState.OsName.str(), c.os_name);
  EXPECT_EQ(DoorState.Multitasker, c.tasker);
  // Only DESQview is told the interface level, and only when it is the answer.
  if (c.tasker == kTaskerDesqview) {
    // Comparing the complete event list also shows that DoorDefaults did nothing else that is
    // logged, such as a wait or console output.
    EXPECT_EQ(sim::Events(), Seq("dv-api 512"));
  } else {
    EXPECT_FALSE(sim::HasEvent("dv-api"));
  }
}

// A first byte of 0xFF means DESQview is absent, and the choice moves on to Windows and then DOS.
constexpr plat::DesqviewAnswer kNoDv{0xFF, 0, 0};
// Both 0x00 and 0x01 in the first byte count as present. The other two are major and minor, and
// the minor is printed with two digits, so 5 becomes "v2.05".
constexpr plat::DesqviewAnswer kDv242{0x00, 2, 42};

// DOS versions read low byte first: 0x1606 is 6 and 0x16 = 22, "v6.22". For OS/2 the low byte is
// ten times the major: 0x1E14 has 0x14 = 20 and 0x1E = 30, "v2.30". The "desqview" case also has a
// valid Windows answer, which shows that DESQview wins. Windows low bytes 0x00, 0x01, 0x80 and
// 0xFF all mean that it is not running, so the DOS version is reported.
INSTANTIATE_TEST_SUITE_P(
    Probes, Environment,
    ::testing::Values(
        // OS/2 decides before the other probes are looked at.
        EnvCase{"os2", 0x1E14, kDv242, 0x0A03, "OS/2 v2.30", kTaskerOs2},
        EnvCase{"os2_1", 0x000A, kNoDv, 0x1600, "OS/2 v1.00", kTaskerOs2},
        EnvCase{"desqview", 0x1606, kDv242, 0x0A03, "DESQview v2.42", kTaskerDesqview},
        EnvCase{"desqview_minor", 0x1606, {0x01, 2, 5}, 0x1600, "DESQview v2.05", kTaskerDesqview},
        EnvCase{"windows", 0x1606, kNoDv, 0x0A03, "Windows v3.10", kTaskerWindows},
        EnvCase{"win_al01", 0x1606, kNoDv, 0x0A01, "DOS v6.22", kTaskerNone},
        EnvCase{"win_alFF", 0x1606, kNoDv, 0x0AFF, "DOS v6.22", kTaskerNone},
        EnvCase{"win_al80", 0x1606, kNoDv, 0x0A80, "DOS v6.22", kTaskerNone},
        EnvCase{"win_al00", 0x1606, kNoDv, 0x0A00, "DOS v6.22", kTaskerNone},
        EnvCase{"dos5", 0x0005, kNoDv, 0x1600, "DOS v5.00", kTaskerNone}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(StartupTest, ShareProbe) {
  sim::probe().share_al = 0xFF;
  DoorDefaults();
  EXPECT_TRUE(DoorState.ShareLoaded);
  // ShareLoaded is still true from the first run, so this shows that the probe result is assigned
  // both ways.
  sim::probe().share_al = 0x00;
  DoorDefaults();
  EXPECT_FALSE(DoorState.ShareLoaded);
}

TEST_F(StartupTest, CreditsWhileRightShiftIsHeld) {
  // An attribute other than 7, so that the colour check at the end cannot pass by accident.
  plat::ConSetTextAttr(0x1E);
  // Bit 0 of the keyboard shift state is the right Shift key.
  sim::probe().shift_state = 0x01;
  DoorDefaults();
  const std::string credits =
      "\r\nThis program uses software from Ironmoat Systems...\r\n\r\n"
      "Driver: Ironmoat Fossil/Door Driver Unit v1.02\r\n"
      "Author: Maren Holloway\r\n";
  std::string expected;
  // Each event ends in \x01, which does not occur in the text. The list can then be compared as
  // one string without losing the event boundaries, even though the characters include CR and LF.
  for (char c : credits) expected += std::string("con ") + c + '\x01';
  // The wait comes after the last credit line, and one more line end follows it.
  expected += "delay 2500\x01";
  expected += "con \r\x01";
  expected += "con \n\x01";
  std::string got;
  for (const std::string& e : sim::Events()) got += e + '\x01';
  EXPECT_EQ(got, expected);
  // Written after the attribute was set to light grey.
  EXPECT_EQ(Cols(2, 1, 4), "This");
  // AttrAt takes column then row, the reverse of Cols.
  EXPECT_EQ(sim::AttrAt(1, 2), 7);
}

TEST_F(StartupTest, NoCreditsWithoutRightShift) {
  // 0x02 is the left Shift key, and 0xFE has every bit except bit 0 set, so a test for any nonzero
  // state would fail here.
  for (uint8_t shift : {0x00, 0x02, 0xFE}) {
    sim::ClearEvents();
    sim::probe().shift_state = shift;
    DoorDefaults();
    EXPECT_TRUE(sim::Events().empty()) << int(shift);
  }
}

TEST_F(StartupTest, MonochromeScreenGetsMonochromeColours) {
  // Video mode 7 is the monochrome text mode, mode 3 below is 80-column colour text.
  sim::probe().video_mode = 7;
  DoorDefaults();
  EXPECT_TRUE(DoorState.MonoScreen);
  const DoorStateRecord& d = DoorState;
  for (uint8_t a : {d.StatusBarAttr, d.StatusLabelAttr, d.TimeLeftAttr, d.TimeOutAttr, d.IdleAttr,
                    d.IdleWarnAttr, d.NodeAttr, d.NameAttr, d.HandleAttr, d.BaudAttr, d.TaskerAttr,
                    d.EmulationAttr, d.InfoLineAttr})
    EXPECT_EQ(a, 0x70);

  // The second run starts from the monochrome record, so it also proves that the flag and the
  // colours are set back.
  sim::probe().video_mode = 3;
  DoorDefaults();
  EXPECT_FALSE(DoorState.MonoScreen);
  EXPECT_EQ(DoorState.StatusBarAttr, 27);
  // 154 is 0x9A: the colours of 0x1A with the blink bit 0x80 added.
  EXPECT_EQ(DoorState.IdleWarnAttr, 154);
}

TEST_F(StartupTest, DefaultsAndHooks) {
  // Left-over values show that DoorDefaults resets the record instead of filling in gaps.
  DoorState.DoorError = kDoorDropFile;
  DoorState.UserName = "left over";
  plat::ConSetTextAttr(0x1E);
  DoorDefaults();
  const DoorStateRecord& d = DoorState;
  EXPECT_EQ(plat::ConTextAttr(), 7);
  EXPECT_EQ(d.DoorError, kDoorOk);
  EXPECT_EQ(d.UserName.str(), "");
  EXPECT_EQ(d.ProgName.str(), "imFossil Driver Unit");
  EXPECT_EQ(d.ProgVersion.str(), "1.02");
  EXPECT_EQ(d.ProgAuthor.str(), kDriverAuthor);
  EXPECT_EQ(d.StatusRow, 25);
  // The default filters pass each of the 256 key codes through unchanged. The counter is an int
  // because a uint8_t would wrap to 0 and the loop would not end.
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(d.LocalKeyFilter(static_cast<uint8_t>(k)), k);
    EXPECT_EQ(d.RemoteKeyFilter(static_cast<uint8_t>(k)), k);
  }
  EXPECT_EQ(d.OnTimeLow, &TimeLowWarning);
  EXPECT_EQ(d.OnCarrierLost, static_cast<DoorProc>(&CarrierLost));
  sim::ClearEvents();
  // These two hooks get callable defaults that leave no event, so they can be called here without
  // a null test.
  d.OnShutdown();
  d.OnOpen();
  EXPECT_TRUE(sim::Events().empty());
}

// --- DoorInit and DoorStart ---

TEST_F(StartupTest, LocalCallOpensWithoutTheLine) {
  // Arguments in order: port, speed, user name, handle, seconds left, graphics mode, status row.
  // Speed 0 makes this a local call, so port 2 is not opened.
  DoorInit(2, 0, "Jane Doe", "JD", 600, 1, 25);
  const DoorStateRecord& d = DoorState;
  EXPECT_TRUE(d.DoorReady);
  EXPECT_TRUE(d.Online);
  EXPECT_TRUE(plat::DoorIsOpen());
  // A local call turns the console bell on, a remote call turns it off.
  EXPECT_TRUE(d.LocalBell);
  EXPECT_EQ(d.DoorError, kDoorOk);
  EXPECT_TRUE(sim::Events().empty());  // no driver call, no wait, no console output
  EXPECT_EQ(d.UserName.str(), "Jane Doe");
  EXPECT_EQ(d.UserHandle.str(), "JD");
  EXPECT_EQ(d.GraphicsMode, 1);
  EXPECT_EQ(d.StatusRowDrawn, 25);
  EXPECT_EQ(Cols(25, 2, 5), "JD  ");
  EXPECT_EQ(Cols(25, 49, 53), "Local");
  EXPECT_EQ(sim::LinePort(), -1);  // the platform learns that no port's line is used
}

TEST_F(StartupTest, PortBelowOneBecomesComOne) {
  // ComPort counts from 1 and the driver from 0, so port 4 is opened with "init 3". Values below 1
  // are raised to 1 and become driver port 0.
  for (int32_t port : {0, -3, 1}) {
    sim::ClearEvents();
    DoorInit(port, 2400, "", "", 60, 0, 25);
    EXPECT_EQ(DoorState.ComPort, 1) << port;
    EXPECT_EQ(sim::CountEvents("init 0"), 1) << port;
    EXPECT_EQ(sim::LinePort(), 0) << port;  // named before the driver is asked
  }
  sim::ClearEvents();
  DoorInit(4, 2400, "", "", 60, 0, 25);
  EXPECT_EQ(DoorState.ComPort, 4);
  EXPECT_TRUE(sim::HasEvent("init 3"));
  EXPECT_EQ(sim::LinePort(), 3);
}

TEST_F(StartupTest, SecondsAreCappedAbove60000) {
  // The cap is not its own threshold: 60000 is kept, while 60001 drops to 59999. Negative values
  // pass through unchanged.
  const std::pair<int32_t, int32_t> cases[] = {
      {60001, 59999}, {60000, 60000}, {-120, -120}, {0x7FFFFFFF, 59999}, {59999, 59999}};
  for (auto [given, kept] : cases) {
    DoorInit(1, 0, "", "", given, 0, 25);
    EXPECT_EQ(DoorState.SecondsLeft, kept) << given;
  }
}

TEST_F(StartupTest, RemoteCallWithADriverShowsItsIdentification) {
  sim::SetDriverInfo(5, "Line Driver 2.0");
  // A plain call: no character set probe in the wait.
  DoorInit(2, 14400, "Jane Doe", "Jane Doe", 600, 0, 25);
  const DoorStateRecord& d = DoorState;
  EXPECT_EQ(d.DoorError, kDoorOk);
  EXPECT_FALSE(d.LocalBell);
  EXPECT_EQ(d.FossilId.str(), "Line Driver 2.0");
  EXPECT_EQ(d.FossilVersion, 5);
  // The driver is opened before it is asked for its identification, and the wait that shows the
  // result comes last.
  EXPECT_EQ(sim::Events(), Seq("init 1", "info 1", "delay 1000"));
  ASSERT_EQ(g_waits.size(), 1u);
  EXPECT_EQ(RowOf(g_waits[0].screen, 25), Padded(" Driver: Line Driver 2.0"));
  // The status line covers the message once the wait is over.
  EXPECT_EQ(Cols(25, 61, 73), "KP:      TL: ");
  EXPECT_EQ(Cols(25, 48, 53), " 14400");
}

TEST_F(StartupTest, RemoteCallWithoutADriverShowsTheInitMessageAndLeavesError2) {
  sim::SetDriverPresent(false);
  DoorInit(1, 2400, "Jane Doe", "Jane Doe", 600, 1, 25);
  const DoorStateRecord& d = DoorState;
  // The missing driver does not stop the opening: the error remains set while DoorReady and Online
  // are true.
  EXPECT_EQ(d.DoorError, kDoorNoFossil);
  EXPECT_TRUE(d.DoorReady);
  EXPECT_TRUE(d.Online);
  EXPECT_EQ(d.FossilId.str(), "");
  EXPECT_EQ(d.FossilVersion, 0);
  EXPECT_FALSE(sim::HasEvent("info"));
  ASSERT_EQ(g_waits.size(), 1u);
  EXPECT_EQ(g_waits[0].ms, 1000u);
  const auto& at_wait = g_waits[0].screen;
  // With no identification to show, the earlier initializing message is what stands on the row
  // during the wait.
  EXPECT_EQ(RowOf(at_wait, 25), Padded(" Initializing Fossil Communications Driver... "));
  for (int col = 0; col < 80; ++col)
    EXPECT_EQ(at_wait[24 * 80 + col].attr, DoorState.StatusBarAttr);
  EXPECT_EQ(Cols(25, 61, 73), "KP:      TL: ");

  // The code lasts until the next door operation, which still goes to the line.
  DoorWrite("x");
  EXPECT_EQ(DoorState.DoorError, kDoorOk);
  EXPECT_EQ(sim::LineOutput(), "x");
}

TEST_F(StartupTest, LongIdentificationRunsPastTheRow) {
  const std::string ident(75, 'I');
  sim::SetDriverInfo(5, ident);
  // Status row 24 leaves a row below it, so the overflow lands on the screen and can be checked.
  DoorInit(1, 2400, "", "", 600, 0, 24);
  EXPECT_EQ(DoorState.FossilId.str(), ident);
  ASSERT_EQ(g_waits.size(), 1u);
  // " Driver: " and 75 characters: 84, the last four on the next row.
  const std::string text = " Driver: " + ident;
  EXPECT_EQ(RowOf(g_waits[0].screen, 24), text.substr(0, 80));
  EXPECT_EQ(RowOf(g_waits[0].screen, 25).substr(0, 5), "IIII ");
}

TEST_F(StartupTest, IdentificationIsCutAt80AndAtItsNul) {
  sim::SetDriverInfo(5, std::string(100, 'I'));
  DoorInit(1, 2400, "", "", 600, 0, 25);
  EXPECT_EQ(DoorState.FossilId.str(), std::string(80, 'I'));
  // The explicit length 8 keeps the NUL and the text after it. A plain literal would end at "Drv"
  // and test nothing.
  sim::SetDriverInfo(6, std::string("Drv\0junk", 8));
  DoorInit(1, 2400, "", "", 600, 0, 25);
  EXPECT_EQ(DoorState.FossilId.str(), "Drv");
  EXPECT_EQ(DoorState.FossilVersion, 6);
}

TEST_F(StartupTest, NamesAreCutAt35) {
  const std::string forty(40, 'n');
  // The handle differs from the name only in its 41st character, which the cut removes, so both
  // fields end up equal.
  DoorInit(1, 0, forty, forty + "h", 600, 0, 25);
  EXPECT_EQ(DoorState.UserName.str(), std::string(35, 'n'));
  EXPECT_EQ(DoorState.UserHandle.str(), std::string(35, 'n'));
}

TEST_F(StartupTest, ClockStartsAfreshOnEveryOpen) {
  // A set clock time gives the ClockSeconds call below a known time to agree with, well away from
  // the stale value 1.
  sim::SetLocalTime(plat::DosDateTime{1995, 6, 1, 12, 30, 15, 0});
  DoorState.IdleSeconds = 99;
  DoorState.LastClock = 1;
  DoorInit(1, 0, "", "", 600, 0, 25);
  EXPECT_EQ(DoorState.IdleSeconds, 0);
  EXPECT_EQ(DoorState.LastClock, ClockSeconds());
  EXPECT_NE(DoorState.LastClock, 1);
}

int g_open_calls = 0;
uint8_t g_row_at_open = 0;
void CountOpen() {
  ++g_open_calls;
  // Remembers the row as the hook finds it, to date the call within DoorInit.
  g_row_at_open = DoorState.StatusRow;
}

TEST_F(StartupTest, OnOpenRunsFirst) {
  g_open_calls = 0;
  DoorState.OnOpen = CountOpen;
  // DoorInit is given 25, so seeing 7 in the hook proves that OnOpen runs before the new status
  // row is stored.
  DoorState.StatusRow = 7;
  DoorInit(1, 0, "", "", 600, 0, 25);
  EXPECT_EQ(g_open_calls, 1);
  EXPECT_EQ(g_row_at_open, 7);
}

TEST_F(StartupTest, DoorStartReopensWithTheRecordsValues) {
  DoorState.ComPort = 3;
  DoorState.BaudRate = 9600;
  DoorState.UserName = "Jane Doe";
  DoorState.UserHandle = "Janie";
  // The values taken from the record go through the same limits as DoorInit's arguments: 70000
  // becomes 59999 and port 3 becomes driver port 2.
  DoorState.SecondsLeft = 70000;
  DoorState.GraphicsMode = 2;
  DoorStart(25);
  const DoorStateRecord& d = DoorState;
  EXPECT_TRUE(sim::HasEvent("init 2"));
  EXPECT_EQ(d.ComPort, 3);
  EXPECT_EQ(d.BaudRate, 9600);
  EXPECT_EQ(d.UserName.str(), "Jane Doe");
  EXPECT_EQ(d.UserHandle.str(), "Janie");
  EXPECT_EQ(d.SecondsLeft, 59999);
  EXPECT_EQ(d.GraphicsMode, 2);
  EXPECT_EQ(Cols(25, 2, 8), "Janie  ");
  EXPECT_EQ(Cols(25, 55, 58), "Avt0");
}

TEST_F(StartupTest, DoorStartWithoutAStatusRow) {
  DoorState.BaudRate = 2400;
  // A shortened window, so that the full height checked below must come from DoorStart.
  plat::ConWindow(1, 1, 80, 23);
  DoorStart(0);
  // The wait of a remote call still takes place, but without a status row no message is drawn
  // during it.
  ASSERT_EQ(g_waits.size(), 1u);
  const std::vector<plat::Cell> blank(80 * 25);
  EXPECT_TRUE(SameScreen(g_waits[0].screen, blank));
  EXPECT_TRUE(SameScreen(ScreenSnapshot(), blank));
  int x1, y1, x2, y2;
  plat::ConWindowRect(&x1, &y1, &x2, &y2);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(y2, 25);
  EXPECT_EQ(DoorState.StatusRow, 0);
  EXPECT_TRUE(DoorState.DoorReady);
}

}  // namespace
}  // namespace door_test
