// The PC environment over the simulated PC: window size, cursor shape over the run, the
// country case tables and the file-sharing test.
#include "pcenv/pcenv.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "codec/cp437.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/sim/sim.h"

namespace {

class PcEnvTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override { PcEnvExit(); }
  // Sets the upper-case form of one character in the table the simulated DOS hands out.
  static void SetUpper(uint8_t ch, uint8_t upper) {
    sim::probe().upper_table[2 + ch - 0x80] = upper;
  }
  static void IdentityTable() {
    for (int c = 0x80; c <= 0xFF; ++c) SetUpper(static_cast<uint8_t>(c), static_cast<uint8_t>(c));
  }
};

TEST_F(PcEnvTest, CodePage437Tables) {
  PcEnvInit();
  struct Pair {
    uint8_t lower, upper;
  } pairs[] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
               {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  for (const Pair& p : pairs) {
    EXPECT_EQ(UpCaseChar(p.lower), p.upper) << int(p.lower);
    EXPECT_EQ(LowCaseChar(p.upper), p.lower) << int(p.upper);
    EXPECT_EQ(UpCaseChar(p.upper), p.upper) << int(p.upper);
    EXPECT_EQ(LowCaseChar(p.lower), p.lower) << int(p.lower);
  }
  EXPECT_EQ(UpCaseChar(0xE1), 0xE1);  // ß has no capital in the code page
  EXPECT_EQ(LowCaseChar(0xC4), 0xC4);
}

TEST_F(PcEnvTest, AsciiCaseIgnoresTheTable) {
  IdentityTable();
  SetUpper(0xA0, 'A');  // an upper-case form below 80h changes no lower-case entry
  PcEnvInit();
  for (int c = 0; c < 0x80; ++c) {
    uint8_t ch = static_cast<uint8_t>(c);
    EXPECT_EQ(UpCaseChar(ch), (c >= 'a' && c <= 'z') ? c - 0x20 : c) << c;
    EXPECT_EQ(LowCaseChar(ch), (c >= 'A' && c <= 'Z') ? c + 0x20 : c) << c;
  }
  EXPECT_EQ(UpCaseChar(0xA0), 'A');
  EXPECT_EQ(LowCaseChar('A'), 'a');
  EXPECT_EQ(LowCaseChar(0xA0), 0xA0);
}

TEST_F(PcEnvTest, LowerTableTakesTheHighestCharacterOfAnUpperForm) {
  IdentityTable();
  SetUpper(0x84, 0x8E);
  SetUpper(0x81, 0x9A);
  SetUpper(0x96, 0x9A);
  PcEnvInit();
  EXPECT_EQ(UpCaseChar(0x84), 0x8E);
  EXPECT_EQ(LowCaseChar(0x8E), 0x84);
  EXPECT_EQ(LowCaseChar(0x84), 0x84);
  EXPECT_EQ(UpCaseChar(0x81), 0x9A);
  EXPECT_EQ(UpCaseChar(0x96), 0x9A);
  EXPECT_EQ(LowCaseChar(0x9A), 0x96);
}

// Without tables (DOS before 3, or a refused country call) 80h..FFh are their own case.
TEST_F(PcEnvTest, NoTablesLeaveHighCharactersAlone) {
  enum What { kOldDos, kNoCountry, kNoTable };
  for (What what : {kOldDos, kNoCountry, kNoTable}) {
    sim::Reset();
    if (what == kOldDos) sim::probe().dos_version = 0x1E02;  // 2.30
    if (what == kNoCountry) sim::probe().country_ok = false;
    if (what == kNoTable) sim::probe().upper_table_ok = false;
    PcEnvInit();
    for (int c = 0x80; c <= 0xFF; ++c) {
      EXPECT_EQ(UpCaseChar(static_cast<uint8_t>(c)), c) << what << " " << c;
      EXPECT_EQ(LowCaseChar(static_cast<uint8_t>(c)), c) << what << " " << c;
    }
    EXPECT_EQ(UpCaseChar('q'), 'Q');
    EXPECT_EQ(LowCaseChar('Q'), 'q');
    PcEnvExit();
  }
  // A table that DOS 3.0 hands out is taken (only the major number counts).
  sim::Reset();
  sim::probe().dos_version = 0x0003;
  PcEnvInit();
  EXPECT_EQ(UpCaseChar(0x87), 0x80);
}

TEST_F(PcEnvTest, CaseTexts) {
  PcEnvInit();
  EXPECT_EQ(UpCaseText(""), "");
  EXPECT_EQ(UpCaseText("abc xyz"), "ABC XYZ");
  EXPECT_EQ(LowCaseText("ABC XYZ"), "abc xyz");
  EXPECT_EQ(UpCaseText("j\x94rg \x84"), "J\x99RG \x8E");
  EXPECT_EQ(LowCaseText("J\x99RG \x8E"), "j\x94rg \x84");
  EXPECT_EQ(UpCaseText(std::string(300, 'a')), std::string(255, 'A'));
}

// The console's cells are fixed at 80x25 and the window is clamped to them: a BIOS that
// reports 50 rows gets a window over all 25 rows of the cells.
TEST_F(PcEnvTest, WindowCoversTheScreenTheBiosReports) {
  struct Case {
    uint8_t columns, rows_minus1;
    int x2, y2;
  } cases[] = {
      {80, 24, 80, 25}, {80, 49, 80, 25}, {40, 24, 40, 25},
      {80, 19, 80, 20}, {80, 0, 80, 25},  // an adapter that keeps no row count: 25 rows, not one
  };
  for (const Case& c : cases) {
    sim::Reset();
    sim::probe().bios_columns = c.columns;
    sim::probe().bios_rows_minus1 = c.rows_minus1;
    PcEnvInit();
    int x1, y1, x2, y2;
    plat::ConWindowRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y1, 1);
    EXPECT_EQ(x2, c.x2) << int(c.columns) << "x" << int(c.rows_minus1);
    EXPECT_EQ(y2, c.y2) << int(c.columns) << "x" << int(c.rows_minus1);
    PcEnvExit();
  }
}

// The routine that headed the end-of-run chain before: notes the cursor shape it sees.
std::vector<uint16_t> g_order;
void EarlierExitProc() {
  g_order.push_back(sim::probe().cursor_shape);
}

TEST_F(PcEnvTest, CursorShapeComesBackHoweverTheRunEnds) {
  enum How { kHalt, kRuntimeError };
  for (How how : {kHalt, kRuntimeError}) {
    sim::Reset();
    g_order.clear();
    sim::probe().cursor_shape = 0x0B0C;
    plat::AddExitProc(EarlierExitProc);
    PcEnvInit();
    plat::Active().set_cursor_shape(0x2000);  // the program hides the cursor
    sim::ClearEvents();
    int code = -1;
    try {
      if (how == kHalt) plat::Halt(0);
      plat::RuntimeError(2, 0x12345678);
    } catch (const sim::Exited& e) {
      code = e.code;
    }
    EXPECT_EQ(code, how == kHalt ? 0 : 2);
    EXPECT_EQ(sim::probe().cursor_shape, 0x0B0C) << how;
    EXPECT_EQ(sim::CountEvents("cursor "), 1) << how;
    // The routine registered before runs after the cursor is put back.
    EXPECT_EQ(g_order, std::vector<uint16_t>{0x0B0C});
  }
}

TEST_F(PcEnvTest, ExitRoutineHandsTheChainBack) {
  g_order.clear();
  plat::AddExitProc(EarlierExitProc);
  PcEnvInit();
  PcEnvExit();  // out of the chain now
  sim::ClearEvents();
  try {
    plat::Halt(0);
  } catch (const sim::Exited&) {
  }
  EXPECT_EQ(sim::CountEvents("cursor "), 0);
  EXPECT_EQ(g_order.size(), 1u);
}

TEST_F(PcEnvTest, ShareAnswer) {
  struct Case {
    uint8_t al;
    bool installed;
  } cases[] = {{0xFF, true}, {0x00, false}, {0x01, false}, {0xFE, false}};
  for (const Case& c : cases) {
    sim::Reset();
    sim::probe().share_al = c.al;
    PcEnvInit();
    EXPECT_EQ(ShareInstalled, c.installed) << int(c.al);
    PcEnvExit();
  }
}

TEST(Cp437Test, UpperTableMapsSmallLettersAsDosDoes) {
  EXPECT_EQ(plat::kCp437UpperTable[0], 0x80);
  EXPECT_EQ(plat::kCp437UpperTable[1], 0x00);
  // Small letters with a capital of their own map to it; accented small letters without one
  // map to the plain ASCII capital. Every other byte is its own upper case.
  const std::map<int, int> changed = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 'A'}, {0x84, 0x8E}, {0x85, 'A'},
      {0x86, 0x8F}, {0x87, 0x80}, {0x88, 'E'}, {0x89, 'E'},  {0x8A, 'E'},
      {0x8B, 'I'},  {0x8C, 'I'},  {0x8D, 'I'}, {0x91, 0x92}, {0x93, 'O'},
      {0x94, 0x99}, {0x95, 'O'},  {0x96, 'U'}, {0x97, 'U'},  {0x98, 'Y'},
      {0xA0, 'A'},  {0xA1, 'I'},  {0xA2, 'O'}, {0xA3, 'U'},  {0xA4, 0xA5},
  };
  for (int c = 0x80; c <= 0xFF; ++c) {
    auto it = changed.find(c);
    int want = it == changed.end() ? c : it->second;
    EXPECT_EQ(plat::kCp437UpperTable[2 + c - 0x80], want) << std::hex << c;
  }
}

TEST(Cp437Test, GlyphsAsUtf8) {
  struct Case {
    uint8_t b;
    const char* utf8;
  } cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x03, "\u2665"}, {0x0A, "\u25D9"},
      {0x1B, "\u2190"}, {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"},
      {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB3, "\u2502"}, {0xC4, "\u2500"},
      {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::Cp437ToUtf8(c.b), c.utf8) << int(c.b);
  // Every byte has a glyph of its own.
  std::vector<char32_t> all(std::begin(plat::kCp437Unicode), std::end(plat::kCp437Unicode));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin() + 1, all.end()), all.end());  // 00h and 20h share
}

// The C library's own code page 437 converter as a second opinion on 80h..FFh.
TEST(Cp437Test, HighHalfAgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
  for (int c = 0x80; c <= 0xFF; ++c) {
    char in[1] = {static_cast<char>(c)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << c;
    EXPECT_EQ(std::string(out, op), plat::Cp437ToUtf8(static_cast<uint8_t>(c))) << c;
  }
  iconv_close(cd);
}

}  // namespace
