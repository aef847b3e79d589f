// The caller's character set: the keys decoded from the caller's bytes, the text encoded for
// the caller, and the probe in the driver's wait at the start of a call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/charset.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/startup.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"

namespace {

std::string Decoded(uint8_t charset, std::string_view bytes) {
  LineDecoder d;
  for (char c : bytes) LineDecode(&d, charset, static_cast<uint8_t>(c), 0);
  return d.keys;
}

struct DecodeCase {
  const char* name;
  uint8_t charset;
  std::string bytes;
  std::string keys;
};

TEST(LineDecodeTest, KeysFromTheCallersBytes) {
  const DecodeCase kCases[] = {
      {"DEL is Backspace", kCharsetCp437, "a\x7f", "a\b"},
      {"Left and Delete are Backspace", kCharsetCp437, "\x1b[D\x1bOD\x1b[3~\x1b[1;5D", "\b\b\b\b"},
      {"cursor, function and editing keys are nothing", kCharsetCp437,
       "\x1b[A\x1bOP\x1b[11~\x1b[H\x1b[1~\x1b[2~\x1b[6~\x1b[[A\x1b[C\x1bOA\x1b[24;1R", ""},
      {"an ESC before another key is nothing", kCharsetCp437, "\x1bx\x1b\x1b[Ay", "xy"},
      {"an overlong sequence is skipped whole", kCharsetCp437,
       "\x1b[" + std::string(40, '1') + "Dz", "z"},
      {"a control byte ends a sequence and counts", kCharsetCp437, "\x1b[1\rq", "\rq"},
      {"NUL is nothing", kCharsetCp437, std::string("\r\0a", 3), "\ra"},
      {"a LF alone is Enter", kCharsetCp437, "ab\ncd\n\n", "ab\rcd\r\r"},
      {"CR LF is one Enter", kCharsetUtf8, "ab\r\n\r\ncd\r\r\n", "ab\r\rcd\r\r"},
      {"after a CR a LF is no key", kCharsetCp437, "a\nb\rc\nd\n", "a\rb\rcd"},
      {"a LF ends a sequence as Enter", kCharsetCp437, "\x1b[1\nq", "\rq"},
      {"code page 437 bytes as they are", kCharsetCp437, "\x94\xc4\xb3", "\x94\xc4\xb3"},
      // A UTF-8 caller behind a board that reads the door as code page 437.
      {"UTF-8 letters on a code page 437 call are those letters", kCharsetCp437,
       "bj\xc3\xb6rn \xc3\xa5str\xc3\xb6m \xc3\xa9\xc3\x9f\xc3\x91",
       "bj\x94rn \x86str\x94m \x82\xe1\xa5"},
      {"UTF-8 of a character that is no letter stays as typed", kCharsetCp437,
       "\xe2\x94\x9c\xc3\x97\xc2\xb0\xe2\x82\xac", "\xe2\x94\x9c\xc3\x97\xc2\xb0\xe2\x82\xac"},
      {"a lead byte that no continuation follows stays as typed", kCharsetCp437,
       "\xc3z\xc3\xc3\xb6\xe2\x94y", "\xc3z\xc3\x94\xe2\x94y"},
      {"an overlong form on code page 437 stays as typed", kCharsetCp437, "\xe0\x83\xa9\xc0\xa9",
       "\xe0\x83\xa9\xc0\xa9"},
      {"UTF-8 letters as code page 437", kCharsetUtf8, "\xc3\xb6\xc3\x85\xc3\xb1\xc3\x9f",
       "\x94\x8f\xa4\xe1"},
      {"UTF-8 without a code page 437 glyph is nothing", kCharsetUtf8,
       "a\xe2\x82\xac\xf0\x9f\x98\x80"
       "b",
       "ab"},
      {"an overlong form is no letter", kCharsetUtf8,
       "a\xe0\x83\xa9\xf0\x80\x83\xa9\xe0\x81\x81"
       "b",
       "ab"},
      {"a broken UTF-8 character is dropped", kCharsetUtf8,
       "\xc3z\x80\xff"
       "y",
       "zy"},
  };
  for (const DecodeCase& c : kCases) EXPECT_EQ(Decoded(c.charset, c.bytes), c.keys) << c.name;
}

TEST(LineDecodeTest, AnEscFollowedByAPauseIsALoneEsc) {
  LineDecoder d;
  LineDecode(&d, kCharsetCp437, 0x1B, 1000);
  LineDecode(&d, kCharsetCp437, '[', 1000 + kLineEscapeMs + 1);
  LineDecode(&d, kCharsetCp437, 'A', 1000 + kLineEscapeMs + 1);
  EXPECT_EQ(d.keys, "[A");
  // A sequence whose bytes come within the pause is one key.
  LineDecoder quick;
  for (char c : std::string("\x1b[D")) LineDecode(&quick, kCharsetCp437, c, 50);
  EXPECT_EQ(quick.keys, "\b");
  // ESC O then a late letter: the Esc key, then what was typed.
  LineDecoder late;
  LineDecode(&late, kCharsetCp437, 0x1B, 0);
  for (char c : std::string("Olaf")) LineDecode(&late, kCharsetCp437, c, 500);
  EXPECT_EQ(late.keys, "Olaf");
}

// A code page 437 caller's lone lead byte (a box-drawing character) is held for a UTF-8
// continuation only as long as an escape sequence would be, then it is the key it was.
TEST(LineDecodeTest, ALoneLeadByteOnCodePage437IsAKeyOnceLate) {
  LineDecoder d;
  EXPECT_EQ(LineHeldDueMs(d, kCharsetCp437, 0), -1);
  LineDecode(&d, kCharsetCp437, 0xC9, 1000);  // the corner of a double frame
  EXPECT_EQ(LineHeldDueMs(d, kCharsetCp437, 1000), kLineEscapeMs + 1);
  LineDecodeLate(&d, kCharsetCp437, 1000 + kLineEscapeMs);
  EXPECT_TRUE(d.keys.empty());
  LineDecodeLate(&d, kCharsetCp437, 1000 + kLineEscapeMs + 1);
  EXPECT_EQ(d.keys, "\xc9");
  EXPECT_EQ(LineHeldDueMs(d, kCharsetCp437, 2000), -1);
  // A continuation that comes late does not make a letter of it.
  LineDecoder late;
  LineDecode(&late, kCharsetCp437, 0xC3, 0);
  LineDecode(&late, kCharsetCp437, 0xB6, 500);
  EXPECT_EQ(late.keys, "\xc3\xb6");
  // On UTF-8 nothing is held for a code page 437 key: a lone lead byte stays no key.
  LineDecoder utf8;
  LineDecode(&utf8, kCharsetUtf8, 0xC3, 0);
  EXPECT_EQ(LineHeldDueMs(utf8, kCharsetUtf8, 0), -1);
  LineDecodeLate(&utf8, kCharsetUtf8, 500);
  EXPECT_TRUE(utf8.keys.empty());
}

TEST(LineDecodeTest, ACursorReportSplitByAPauseIsDroppedWhole) {
  for (size_t cut = 2; cut < 8; ++cut) {
    const std::string report = "\x1b[12;40R";
    LineDecoder d;
    for (size_t i = 0; i < report.size(); ++i)
      LineDecode(&d, kCharsetCp437, report[i], i < cut ? 0 : 300);
    for (char c : std::string("john")) LineDecode(&d, kCharsetCp437, c, 300);
    EXPECT_EQ(d.keys, "john") << "cut after " << cut << " bytes";
  }
}

TEST(LineDecodeTest, KeysAreTakenInOrderAndTheQueueEmpties) {
  LineDecoder d;
  for (char c : std::string("abc")) LineDecode(&d, kCharsetCp437, c, 0);
  EXPECT_EQ(LineKeyTake(&d), 'a');
  LineDecode(&d, kCharsetCp437, 'd', 0);
  EXPECT_EQ(LineKeyTake(&d), 'b');
  EXPECT_EQ(LineKeyTake(&d), 'c');
  EXPECT_TRUE(LineKeysWaiting(d));
  EXPECT_EQ(LineKeyTake(&d), 'd');
  EXPECT_FALSE(LineKeysWaiting(d));
  EXPECT_TRUE(d.keys.empty()) << "taken keys are not kept";
  EXPECT_EQ(LineKeyTake(&d), 0);
}

TEST(CharsetEncodeTest, UpperHalfAsUtf8OnAUtf8Call) {
  std::string cp437, utf8;
  for (uint8_t ch : {uint8_t{'a'}, uint8_t{0x1B}, uint8_t{0xC4}, uint8_t{0x8F}, uint8_t{0x16}}) {
    CharsetEncode(kCharsetCp437, ch, &cp437);
    CharsetEncode(kCharsetUtf8, ch, &utf8);
  }
  EXPECT_EQ(cp437, "a\x1b\xc4\x8f\x16");
  EXPECT_EQ(utf8, "a\x1b\xe2\x94\x80\xc3\x85\x16");
}

TEST(ProbeTest, AnswersGiveTheCharsetAndTheErase) {
  struct Case {
    const char* name;
    std::string answer;
    uint8_t charset;
    std::string erase;
    std::string rest;
  };
  const Case kCases[] = {
      {"one column", "\x1b[5;1R\x1b[5;2R", kCharsetUtf8, "\b \b", ""},
      {"two columns", "\x1b[5;7R\x1b[5;9R", kCharsetCp437, "\b\b  \b\b", ""},
      {"no answer", "", kCharsetCp437, "\b\b  \b\b", ""},
      {"one answer only", "\x1b[5;1R", kCharsetCp437, "\b\b  \b\b", ""},
      {"keys typed around the answers", "j\x1b[?5;1Ro\x1b[5;2Rhn", kCharsetUtf8, "\b \b", "john"},
      {"a wrapped character", "\x1b[5;80R\x1b[6;2R", kCharsetCp437, "\b\b  \b\b", ""},
      {"a broken answer is kept for the key reader", "\x1b[5;xR", kCharsetCp437, "\b\b  \b\b",
       "\x1b[5;xR"},
  };
  for (const Case& c : kCases) {
    const ProbeAnswer a = ProbeRead(c.answer);
    EXPECT_EQ(ProbeCharset(a), c.charset) << c.name;
    EXPECT_EQ(ProbeErase(a), c.erase) << c.name;
    EXPECT_EQ(a.rest, c.rest) << c.name;
  }
}

// The probe in the driver's wait, on the simulated PC.
class ProbeCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    DoorDefaults();
  }
  // Opens a call with the given emulation; the terminal's answer comes after 40 ms.
  static void Open(uint8_t emulation, std::string_view answer) {
    if (!answer.empty()) sim::LineBytes(answer, 40);
    DoorInit(1, 38400, "Jane Doe", "Jane Doe", 600, emulation, 25);
  }
};

TEST_F(ProbeCallTest, AUtf8TerminalIsFoundWithinTheWait) {
  Open(1, "b\x1b[3;1R\x1b[3;2R");
  EXPECT_EQ(DoorState.CallerCharset, kCharsetUtf8);
  EXPECT_STREQ(CallerCharsetName(), "utf8");
  EXPECT_EQ(sim::LineOutput(), std::string(CharsetProbe()) + "\b \b");
  EXPECT_EQ(sim::Now(), 1000) << "the call takes no longer than the driver's wait";
  EXPECT_EQ(DoorState.LineKeys.keys, "b") << "a key typed in the wait is kept";
  // From now on the upper half goes out as UTF-8.
  sim::LineOutput().clear();
  DoorWrite("\xc4\x94");
  EXPECT_EQ(sim::LineOutput(), "\xe2\x94\x80\xc3\xb6");
}

TEST_F(ProbeCallTest, ATerminalThatDoesNotAnswerIsCp437) {
  Open(2, "");
  EXPECT_EQ(DoorState.CallerCharset, kCharsetCp437);
  EXPECT_EQ(sim::LineOutput(), std::string(CharsetProbe()) + "\b\b  \b\b");
  EXPECT_EQ(sim::Now(), 1000);
  sim::LineOutput().clear();
  DoorWrite("\xc4");
  EXPECT_EQ(sim::LineOutput(), "\xc4");
}

TEST_F(ProbeCallTest, PlainCallsAndTheSettingMakeNoProbe) {
  struct Case {
    const char* setting;  // nullptr: unset
    uint8_t emulation;
    uint8_t charset;
  };
  // Emulation 3 (RIP) and 255 (-1 in a drop file) are shown as plain text: no escape
  // sequence goes to them.
  const Case kCases[] = {{nullptr, 0, kCharsetCp437},   {nullptr, 3, kCharsetCp437},
                         {nullptr, 255, kCharsetCp437}, {"utf8", 1, kCharsetUtf8},
                         {"cp437", 1, kCharsetCp437},   {"utf8", 0, kCharsetUtf8}};
  for (const Case& c : kCases) {
    SetUp();
    if (c.setting) sim::probe().env["QSCAN_CHARSET"] = c.setting;
    Open(c.emulation, "");
    EXPECT_EQ(DoorState.CallerCharset, c.charset) << (c.setting ? c.setting : "unset");
    EXPECT_EQ(sim::LineOutput(), "");
    EXPECT_EQ(sim::Now(), 1000);
  }
}

// What the caller sends in the wait is kept up to 4 KiB, as the line's own input queue is; the
// rest is not read in the wait (an answer behind it is not seen: code page 437).
TEST_F(ProbeCallTest, TypeAheadInTheWaitIsBounded) {
  Open(1, std::string(10000, 'x') + "\x1b[3;1R\x1b[3;2R");
  EXPECT_EQ(DoorState.CallerCharset, kCharsetCp437);
  EXPECT_EQ(DoorState.LineKeys.keys, std::string(4096, 'x'));
  EXPECT_EQ(sim::Now(), 1000);
  int left = 0;
  while ((FossilStatus() & plat::kStatusRxReady) != 0) {
    FossilReceive();
    ++left;
  }
  EXPECT_EQ(left, 10000 - 4096 + 12) << "the rest stays on the line";
}

// The lone-Esc pause counts from when the bytes came: an Esc, then a name typed a while later,
// both read only after the wait, leave the name whole.
TEST_F(ProbeCallTest, EscThenANameTypedInTheWaitKeepsTheName) {
  sim::LineBytes("\x1b", 100);
  sim::LineBytes("Olaf", 600);
  Open(1, "");
  std::string keys;
  while (uint8_t k = LineKeyTake(&DoorState.LineKeys)) keys.push_back(static_cast<char>(k));
  EXPECT_EQ(keys, "Olaf");
}

TEST_F(ProbeCallTest, TheSettingIsReadInAnyLetterCase) {
  struct Case {
    const char* setting;
    uint8_t charset;
  };
  const Case kCases[] = {{"UTF8", kCharsetUtf8},   {"utf-8", kCharsetUtf8}, {"Utf-8", kCharsetUtf8},
                         {"CP437", kCharsetCp437}, {"AUTO", kCharsetAuto},  {"", kCharsetAuto}};
  for (const Case& c : kCases) EXPECT_EQ(CharsetSetting(c.setting), c.charset) << c.setting;
  sim::probe().env["QSCAN_CHARSET"] = "Auto";
  Open(1, "\x1b[3;1R\x1b[3;2R");
  EXPECT_EQ(DoorState.CallerCharset, kCharsetUtf8) << "auto probes";
}

// An unknown setting is the sysop's mistake: the start ends (exit 1) naming it, before
// anything reaches the line.
TEST_F(ProbeCallTest, AnUnknownSettingEndsTheStart) {
  for (const char* setting : {"latin9", "utf16", "cp 437", "utf8 "}) {
    SetUp();
    sim::probe().env["QSCAN_CHARSET"] = setting;
    int code = -1;
    try {
      Open(1, "\x1b[3;1R\x1b[3;2R");
    } catch (const sim::Exited& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 1) << setting;
    EXPECT_EQ(sim::Diagnostics(),
              std::vector<std::string>{"qscan: QSCAN_CHARSET=" + std::string(setting) +
                                       ": unknown character set (auto, cp437 or utf8)"});
    EXPECT_EQ(sim::LineOutput(), "") << setting;
    EXPECT_FALSE(DoorState.Online) << setting;
  }
}

}  // namespace
