// The line editor against the simulated PC: what each key does to the line and what the
// caller sees of it.
#include <gtest/gtest.h>

#include <string>

#include "door/charset.h"
#include "door/colour.h"
#include "door/door_state.h"
#include "door/editor.h"
#include "door/startup.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "tests/unit/case_names.h"

namespace {

// Opens a remote call with an ANSI terminal. Returns the time at which it is open.
int64_t OpenCall(int32_t seconds = 3000) {
  sim::Reset();
  DoorDefaults();
  DoorInit(1, 2400, "John Smith", "John Smith", seconds, 1, 25);
  sim::ClearEvents();
  sim::LineOutput().clear();
  return sim::Now();
}

// What erasing n characters sends: n BS, n spaces, n BS.
std::string Erased(int n) {
  return std::string(n, '\b') + std::string(n, ' ') + std::string(n, '\b');
}

// What erasing n characters one at a time sends.
std::string OneByOne(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Erased(1);
  return s;
}

const std::string k33(33, 'A');
const std::string k36 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct EditCase {
  const char* name;
  std::string keys;  // from the caller's line
  std::string line;  // what DoorReadLine returns
  std::string echo;  // what the caller is sent
  bool upper = false;
  int16_t max_len = 36;
};

class LineEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditTest, KeysActOnTheLineAndTheEcho) {
  const EditCase& c = GetParam();
  OpenCall();
  sim::LineBytes(c.keys);
  EXPECT_EQ(DoorReadLine(c.max_len, c.upper), c.line);
  EXPECT_EQ(sim::LineOutput(), c.echo);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditTest,
    ::testing::Values(
        EditCase{"EnterOnEmpty", "\r", "", ""},
        EditCase{"FullLineDropsTextAndTab", k36 + "XYZ\t\r", k36, k36},
        EditCase{"FullLineStillErases", k36 + "Q\bZ\r", k36.substr(0, 35) + "Z",
                 k36 + Erased(1) + "Z"},
        EditCase{"FullLineStillErasesAWord", "AB " + k36.substr(3) + "\x19\r", "AB",
                 "AB " + k36.substr(3) + OneByOne(34)},
        EditCase{"TabFillsToTheLimit", k33 + "\t\r", k33 + "   ", k33 + "   "},
        EditCase{"TabInsertsFive", "ABCDEFGHIJ\t\r", "ABCDEFGHIJ     ", "ABCDEFGHIJ     "},
        EditCase{"CtrlYErasesTheLastWord", "JOHN SMITH\x19\r", "JOHN", "JOHN SMITH" + OneByOne(6)},
        EditCase{"CtrlYAfterASpace", "JOHN \x19\r", "JOHN", "JOHN " + Erased(1)},
        EditCase{"CtrlYOnOneWord", "JOHN\x19\r", "", "JOHN" + OneByOne(4)},
        EditCase{"CtrlYOnEmpty", "\x19\r", "", ""},
        EditCase{"CtrlXInOneText", "ABCDEFGHIJKL\x18\r", "", "ABCDEFGHIJKL" + Erased(12)},
        EditCase{"CtrlXOnEmpty", "\x18\r", "", ""}, EditCase{"BackspaceOnEmpty", "\b\r", "", ""},
        EditCase{"UpperCasesLetters", "bob 1\r", "BOB 1", "BOB 1", true},
        EditCase{"KeepsCaseWhenNotAsked", "bob\r", "bob", "bob"},
        EditCase{"DropsEscControlAndHighCodes",
                 "a\x1b\x01\x80\xff"
                 "b\r",
                 "ab", "ab"},
        EditCase{"DelErasesLikeBackspace",
                 "ab\x7f\x7f"
                 "c\r",
                 "c", "ab" + Erased(1) + Erased(1) + "c"},
        EditCase{"LeftArrowAndDeleteErase", "ab\x1b[Dc\x1b[3~d\x1bOD\r", "a",
                 "ab" + Erased(1) + "c" + Erased(1) + "d" + Erased(1)},
        EditCase{"CursorFunctionAndEditingKeysLeaveNothing",
                 "\x1b[Aa\x1bOP\x1b[11~\x1b[H\x1b[1~\x1b[1;5Cb\x1b[[A\r", "ab", "ab"},
        EditCase{"LimitAbove80IsTaken80", std::string(85, 'x') + "\r", std::string(80, 'x'),
                 std::string(80, 'x'), false, 200},
        EditCase{"LimitZeroTakesOnlyEnter", "ab\t\r", "", "", false, 0}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// An extended key of the sysop's keyboard (0, then the scan code; a watcher's keys come the
// same way): Left and Delete erase as on the caller's line, the others leave nothing. Their scan
// codes are letters and punctuation (Up 'H', Left 'K', Delete 'S', F1 ';') or code page 437
// letters (F11 85h, F12 86h), none of which may reach the line.
TEST(LineEditTest, LocalExtendedKeysEraseOrLeaveNothing) {
  const std::string ext("\0", 1);
  struct {
    std::string keys;
    std::string line;
  } cases[] = {
      {"ab" + ext + "K" + "c", "ac"},                   // Left
      {"ab" + ext + "S" + ext + "S", ""},               // Delete twice
      {"a" + ext + "H" + ext + "G" + "b", "ab"},        // Up, Home
      {"a" + ext + ";" + ext + "D" + "b", "ab"},        // F1, F10
      {"a" + ext + "\x85" + ext + "\x86" + "b", "ab"},  // F11, F12
      {ext + "M" + ext + "O" + ext + "P", ""},          // Right, End, Down
  };
  for (const auto& c : cases) {
    OpenCall();
    DoorState.AllowedChars = DoorState.AllowedChars.str() + Cp437Letters();
    sim::LocalKeys(c.keys + "\r");
    EXPECT_EQ(DoorReadLine(36, false), c.line) << c.line;
    // Only the letters typed and the erasing reach the caller.
    EXPECT_EQ(sim::LineOutput().find_first_not_of(std::string("abc \b", 6)), std::string::npos)
        << c.line;
  }
}

TEST(LineEditTest, Utf8LettersOfAUtf8CallerAreTakenAndEchoedAsUtf8) {
  OpenCall();
  DoorState.CallerCharset = kCharsetUtf8;
  DoorState.AllowedChars = DoorState.AllowedChars.str() + Cp437Letters();
  sim::LineBytes("bj\xc3\xb6rn \xc3\x85str\xe2\x82\xac\xc3\xb6m\r");
  EXPECT_EQ(DoorReadLine(36, false), "bj\x94rn \x8fstr\x94m");
  EXPECT_EQ(sim::LineOutput(), "bj\xc3\xb6rn \xc3\x85str\xc3\xb6m");
}

TEST(LineEditTest, EchoCharStandsInForTheTypedKeys) {
  OpenCall();
  DoorState.EchoChar = '*';
  sim::LineBytes("abc\r");
  EXPECT_EQ(DoorReadLine(36, false), "abc");
  EXPECT_EQ(sim::LineOutput(), "***");
}

struct PresetCase {
  std::string preset;
  std::string keys;
  std::string line;
  std::string echo;
};

class PresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetTest, TheLineStartsWithThePresetWhichIsUsedOnce) {
  const PresetCase& c = GetParam();
  OpenCall();
  DoorState.PresetInput = c.preset;
  sim::LineBytes(c.keys);
  EXPECT_EQ(DoorReadLine(36, false), c.line);
  EXPECT_EQ(sim::LineOutput(), c.echo);
  EXPECT_TRUE(DoorState.PresetInput.empty());
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetTest,
                         ::testing::Values(PresetCase{"JO", "HN\r", "JOHN", "HN"},
                                           // Longer than the limit: cut to it, and full.
                                           PresetCase{std::string(40, 'p'), "q\r",
                                                      std::string(36, 'p'), ""},
                                           PresetCase{std::string(40, 'p'), "\bq\r",
                                                      std::string(35, 'p') + "q", Erased(1) + "q"}),
                         [](const auto& info) {
                           return case_names::Join("preset", info.param.preset.size(), "keys",
                                                   info.param.keys);
                         });

TEST(LineEditTest, TheOneMinuteWarningInterruptsTypingAndKeepsTheText) {
  const int64_t t0 = OpenCall(70);
  DoorSetColour(11);
  sim::LineOutput().clear();
  sim::LineBytes("JOHN", t0 + 1'000);
  sim::LineBytes(" SMITH\r", t0 + 20'000);
  EXPECT_EQ(DoorReadLine(36, false), "JOHN SMITH");

  const std::string& out = sim::LineOutput();
  const auto bells = out.find("JOHN\a\a");
  const auto message = out.find("\r\n* You have less then 1 minute left online!\r\n");
  const auto rest = out.find(" SMITH");
  ASSERT_NE(bells, std::string::npos) << out;
  ASSERT_NE(message, std::string::npos) << out;
  ASSERT_NE(rest, std::string::npos) << out;
  EXPECT_LT(bells, message);
  EXPECT_LT(message, rest);
  // Typing goes on in the colour it had.
  EXPECT_EQ(plat::ConTextAttr(), 11);
  const std::string after_message = out.substr(message, rest - message);
  EXPECT_NE(after_message.find("\x1b["), std::string::npos);
}

void LineGoneButCallGoesOn() {
  DoorState.Online = false;
}

TEST(LineEditTest, ALostCallReturnsWhatTheLineHoldsNeverMoreThanTheLimit) {
  const int64_t t0 = OpenCall();
  DoorState.OnCarrierLost = LineGoneButCallGoesOn;
  sim::LineBytes(k36, t0 + 1'000);
  sim::DropCarrier(t0 + 2'000);
  sim::LocalKeys("Z", t0 + 3'000);
  EXPECT_EQ(DoorReadLine(36, false), k36);
}

TEST(BackspaceTest, WritesNothingForZero) {
  OpenCall();
  DoorBackspace(0);
  DoorBackspace(-3);
  EXPECT_EQ(sim::LineOutput(), "");
  DoorBackspace(3);
  EXPECT_EQ(sim::LineOutput(), Erased(3));
}

}  // namespace
