// Drawing the text cells on a terminal: the colour sequences, and that a frame sends only the
// cells that changed since the one before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/term_draw.h"

namespace {

using plat::Cell;
using plat::kScreenCols;
using plat::kScreenRows;
using plat::linux_platform::TermDrawFrame;
using plat::linux_platform::TermLastUsedRow;
using plat::linux_platform::TermScreen;
using plat::linux_platform::TermSgr;

TEST(TermSgr, PcColoursInAnsiOrder) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  };
  const Case kCases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x01, "\x1b[0;34;40m"},    // blue
      {0x03, "\x1b[0;36;40m"},    // cyan
      {0x04, "\x1b[0;31;40m"},    // red
      {0x06, "\x1b[0;33;40m"},    // brown
      {0x08, "\x1b[0;90;40m"},    // dark grey
      {0x0B, "\x1b[0;96;40m"},    // light cyan
      {0x1E, "\x1b[0;93;44m"},    // yellow on blue
      {0x70, "\x1b[0;30;47m"},    // black on light grey
      {0x8C, "\x1b[0;91;40;5m"},  // blinking light red
      {0xFF, "\x1b[0;97;47;5m"},
  };
  for (const Case& c : kCases) EXPECT_EQ(TermSgr(c.attr), c.sgr) << int(c.attr);
}

struct Screen {
  std::vector<Cell> cells = std::vector<Cell>(kScreenRows * kScreenCols);
  TermScreen term;
  Cell& at(int col, int row) { return cells[(row - 1) * kScreenCols + (col - 1)]; }
  std::string Frame(int cur_col = 1, int cur_row = 1, bool cursor_on = true) {
    std::string out;
    TermDrawFrame(&term, cells.data(), cur_col, cur_row, cursor_on, &out);
    return out;
  }
};

TEST(TermDrawFrame, FirstFrameDrawsEveryCellThenNothingChanges) {
  Screen s;
  s.at(1, 1) = Cell{0x01, 0x07};
  s.at(80, 25) = Cell{0xC4, 0x1E};
  std::string first = s.Frame();
  EXPECT_EQ(first.rfind("\x1b[?25l\x1b[1;1H\x1b[0;37;40m\xE2\x98\xBA", 0), 0u) << first;
  EXPECT_NE(first.find("\x1b[0;93;44m\xE2\x94\x80"), std::string::npos);
  EXPECT_EQ(s.Frame(), "");  // same cells, same cursor: not a byte
}

TEST(TermDrawFrame, OnlyChangedCellsAreSent) {
  struct Change {
    int col, row;
    Cell cell;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::string bytes;  // the frame, cursor left at 1,1
  };
  const Case kCases[] = {
      {"one cell", {{5, 3, {'X', 0x1E}}}, "\x1b[?25l\x1b[3;5H\x1b[0;93;44mX\x1b[1;1H\x1b[?25h"},
      {"a run needs one move",
       {{5, 3, {'a', 0x07}}, {6, 3, {'b', 0x07}}},
       "\x1b[?25l\x1b[3;5Hab\x1b[1;1H\x1b[?25h"},
      {"a gap means a new move",
       {{5, 3, {'a', 0x07}}, {7, 3, {'b', 0x0C}}},
       "\x1b[?25l\x1b[3;5Ha\x1b[3;7H\x1b[0;91;40mb\x1b[1;1H\x1b[?25h"},
      {"a control byte is its glyph",
       {{1, 2, {0x10, 0x07}}},
       "\x1b[?25l\x1b[2;1H\xE2\x96\xBA\x1b[1;1H\x1b[?25h"},
      {"NUL is a blank", {{1, 2, {0x00, 0x07}}}, "\x1b[?25l\x1b[2;1H \x1b[1;1H\x1b[?25h"},
      {"the last column, then the next row",
       {{80, 4, {'e', 0x07}}, {1, 5, {'s', 0x07}}},
       "\x1b[?25l\x1b[4;80He\x1b[5;1Hs\x1b[1;1H\x1b[?25h"},
  };
  for (const Case& c : kCases) {
    Screen s;
    s.Frame();
    for (const Change& ch : c.changes) s.at(ch.col, ch.row) = ch.cell;
    EXPECT_EQ(s.Frame(), c.bytes) << c.name;
    EXPECT_EQ(s.Frame(), "") << c.name;
  }
}

TEST(TermDrawFrame, CursorMovesAndHides) {
  Screen s;
  s.Frame();
  EXPECT_EQ(s.Frame(10, 7), "\x1b[7;10H");
  EXPECT_EQ(s.Frame(10, 7, false), "\x1b[?25l");
  EXPECT_EQ(s.Frame(10, 7, false), "");
  EXPECT_EQ(s.Frame(10, 7, true), "\x1b[?25h");
}

TEST(TermDrawFrame, On24RowsTheStatusRowIsTheLastAndTheViewFollowsTheCursor) {
  Screen s;
  s.term.rows = 24;
  s.at(1, 1) = Cell{'T', 0x07};
  s.at(1, 23) = Cell{'c', 0x07};
  s.at(1, 24) = Cell{'i', 0x07};
  s.at(1, 25) = Cell{'S', 0x1E};
  std::string first = s.Frame(2, 23);
  EXPECT_NE(first.find("\x1b[24;1H\x1b[0;93;44mS"), std::string::npos) << "status on the last row";
  EXPECT_EQ(first.find('i'), std::string::npos) << "row 24 of the screen is out of view";
  EXPECT_EQ(first.substr(first.size() - 13), "\x1b[23;2H\x1b[?25h");
  // The cursor on row 24 moves the view one row down: the top row leaves it.
  const std::string down = s.Frame(2, 24);
  EXPECT_NE(down.find("\x1b[23;1Hi"), std::string::npos) << down;
  EXPECT_NE(down.find("\x1b[22;1Hc"), std::string::npos) << down;
  EXPECT_EQ(down.find('T'), std::string::npos) << down;
  EXPECT_EQ(down.find('S'), std::string::npos) << "the status row stays where it is";
  EXPECT_EQ(s.Frame(2, 24), "");
}

TEST(TermDrawFrame, ASmallerTerminalShowsTheSizeNeededOnce) {
  Screen s;
  s.term.rows = 20;
  s.term.cols = 60;
  s.at(1, 1) = Cell{'x', 0x07};
  EXPECT_EQ(s.Frame(), "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1HTerminal too small: 60x20, needs 80x24");
  s.at(2, 1) = Cell{'y', 0x07};
  EXPECT_EQ(s.Frame(), "");
  EXPECT_EQ(TermLastUsedRow(s.term), 1);
  // Grown to 80x25: the notice goes and every cell is drawn.
  s.term.rows = 25;
  s.term.cols = 80;
  const std::string grown = s.Frame();
  EXPECT_EQ(grown.rfind("\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;37;40mxy", 0), 0u) << grown;
  EXPECT_EQ(s.Frame(), "");
}

TEST(TermDrawFrame, AWiderTallerTerminalDrawsTheScreenAtItsTopLeft) {
  Screen s;
  s.term.rows = 40;
  s.term.cols = 120;
  s.at(80, 25) = Cell{'z', 0x07};
  const std::string first = s.Frame();
  EXPECT_NE(first.find("\x1b[25;1H"), std::string::npos);
  EXPECT_NE(first.find('z'), std::string::npos);
  EXPECT_EQ(first.find("\x1b[26;"), std::string::npos);
}

TEST(TermLastUsedRow, LastRowWithTextOrColour) {
  Screen s;
  s.Frame();
  EXPECT_EQ(TermLastUsedRow(s.term), 0);
  s.at(3, 7) = Cell{'t', 0x07};
  s.Frame();
  EXPECT_EQ(TermLastUsedRow(s.term), 7);
  s.at(1, 9) = Cell{' ', 0x17};  // a blank on blue is still something on the screen
  s.Frame();
  EXPECT_EQ(TermLastUsedRow(s.term), 9);
}

}  // namespace
