// Colour changes: the sequences put on the caller's line and the local attribute.
#include "door/colour.h"
#include "tests/unit/door/door_fixture.h"

namespace door_test {
namespace {

// Each test compares the exact bytes DoorSetColour sends with the local attribute and with
// SentForeground and BlinkOn in DoorState. Those two carry over from one call to the next within a
// test, so the order of calls matters.
class ColourTest : public DoorTest {
 protected:
  // A remote call in the given emulation, with the line output emptied.
  static void Open(uint8_t mode, int32_t baud = 2400) {
    OpenDoor(baud);
    DoorState.GraphicsMode = mode;
    sim::LineOutput().clear();
  }
  // What one call put on the line.
  static std::string Sent(uint8_t attr) {
    sim::LineOutput().clear();
    DoorSetColour(attr);
    return sim::LineOutput();
  }
};

struct AnsiStep {
  uint8_t attr;
  const char* after_esc;
};

TEST_F(ColourTest, AnsiSequencesFromTheDefaults) {
  // One call after the other: the foreground is sent only when it changed, a blinking
  // colour is followed by a reset.
  const AnsiStep steps[] = {
      {7, "[0;40m"},     {15, "[1;37;40m"}, {15, "[40m"}, {142, "[1;33;40;5m"}, {14, "[0;1;33;40m"},
      {31, "[1;37;44m"}, {0, "[0;30;40m"},  {128, "[m"},  {3, "[0;36;40m"},     {128, "[0;30;m"},
  };
  Open(1);
  // A row's expected bytes depend on the rows before it, so adding or moving one changes those
  // that follow: 31 has to send 1;37 again because 14 came before it.
  for (const AnsiStep& s : steps) {
    EXPECT_EQ(Sent(s.attr), std::string("\x1b") + s.after_esc) << int(s.attr);
    EXPECT_EQ(plat::ConTextAttr(), s.attr) << int(s.attr);
  }
  EXPECT_EQ(ConsoleBytes(), "");  // sequences never reach the local console
}

TEST_F(ColourTest, AnsiFirstBlackSendsOnlyTheBackground) {
  Open(1);
  // SentForeground starts at 0, so black counts as already sent and only the background goes out.
  EXPECT_EQ(Sent(0), "\x1b[40m");
}

TEST_F(ColourTest, AnsiLongestSequenceIsFourteenBytes) {
  Open(1);
  // This call leaves blinking on, so the next one needs the leading 0 and must then send 1;37
  // again, although the colour is the same.
  Sent(0xFF);
  EXPECT_EQ(Sent(0xFF), "\x1b[0;1;37;47;5m");
  EXPECT_EQ(DoorState.SentForeground, 15 + 128);
  EXPECT_TRUE(DoorState.BlinkOn);
  EXPECT_EQ(plat::ConTextAttr(), 0xFF);
}

TEST_F(ColourTest, AnsiBackgroundsInAnsiOrder) {
  const char* codes[] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  Open(1);
  // The attribute keeps the background in bits 4 to 6 with blue as 1 and red as 4, while ANSI has
  // them the other way round: 16 gives 44 and 64 gives 41.
  for (int bg = 0; bg < 8; ++bg)
    EXPECT_EQ(Sent(static_cast<uint8_t>(bg * 16)), std::string("\x1b[") + codes[bg] + "m") << bg;
}

TEST_F(ColourTest, AvatarSendsTheAttributeEveryTime) {
  Open(2);
  // 159 is 0x9F: 0x1F goes out as the attribute and the blink bit follows as a separate 16 02.
  EXPECT_EQ(Sent(159), std::string("\x16\x01\x1f\x16\x02", 5));
  EXPECT_EQ(plat::ConTextAttr(), 159);
  EXPECT_EQ(DoorState.SentForeground, 15 + 128);
  EXPECT_EQ(Sent(128), std::string("\x16\x01\x80", 3));
  EXPECT_FALSE(DoorState.BlinkOn);
  EXPECT_EQ(Sent(7), std::string("\x16\x01\x07", 3));
  EXPECT_EQ(Sent(7), std::string("\x16\x01\x07", 3));
  EXPECT_EQ(plat::ConTextAttr(), 7);
}

TEST_F(ColourTest, PlainModeKeepsTheLocalAttributeByDefault) {
  Open(0);
  plat::ConSetTextAttr(0x1E);
  DoorSetColour(159);
  EXPECT_EQ(plat::ConTextAttr(), 0x1E);
  EXPECT_EQ(DoorState.DoorError, kDoorPlainColour);
  EXPECT_TRUE(Traffic().empty());
  EXPECT_EQ(DoorState.SentForeground, 0);
  EXPECT_FALSE(DoorState.BlinkOn);
}

TEST_F(ColourTest, PlainModeWithKeepLocalAttrClearSetsTheWholeByte) {
  Open(0);
  DoorState.KeepLocalAttr = false;
  DoorSetColour(159);
  EXPECT_EQ(plat::ConTextAttr(), 159);
  EXPECT_EQ(DoorState.DoorError, kDoorPlainColour);
  EXPECT_TRUE(sim::LineOutput().empty());
}

TEST_F(ColourTest, UnknownEmulationDoesNothing) {
  Open(3);
  plat::ConSetTextAttr(0x1E);
  // A stale error is planted to show that the call resets DoorError even when it sends nothing.
  DoorState.DoorError = kDoorNoFossil;
  DoorSetColour(15);
  EXPECT_EQ(DoorState.DoorError, kDoorOk);
  EXPECT_EQ(plat::ConTextAttr(), 0x1E);
  EXPECT_TRUE(sim::LineOutput().empty());
}

TEST_F(ColourTest, ClosedDoorChangesNothing) {
  // Mode and speed are set by hand, without opening, so that only the closed door can be the cause
  // of the refusal.
  DoorState.GraphicsMode = 1;
  DoorState.BaudRate = 2400;
  plat::ConSetTextAttr(0x1E);
  DoorSetColour(15);
  EXPECT_EQ(DoorState.DoorError, kDoorNotOpen);
  EXPECT_EQ(plat::ConTextAttr(), 0x1E);
  EXPECT_TRUE(sim::LineOutput().empty());
  EXPECT_EQ(DoorState.SentForeground, 0);
}

TEST_F(ColourTest, LocalCallUpdatesTheStateAsIfSent) {
  for (uint8_t mode : {1, 2}) {
    Open(mode, 0);
    // The first pass leaves colour 142 in the state; without this reset the second mode could pass
    // on old values.
    DoorState.SentForeground = 0;
    DoorState.BlinkOn = false;
    EXPECT_EQ(Sent(142), "") << int(mode);
    EXPECT_EQ(DoorState.SentForeground, 14 + 128);
    EXPECT_TRUE(DoorState.BlinkOn);
    EXPECT_EQ(plat::ConTextAttr(), 142);
  }
}

}  // namespace
}  // namespace door_test
