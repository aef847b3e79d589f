// The status line layout, the information line, the text window and FastWrite.
#include <cstring>

#include "door/status.h"
#include "tests/unit/case_names.h"
#include "tests/unit/door/door_fixture.h"

namespace door_test {
namespace {

// Checks what DrawStatusLine and FastWrite put on the simulated screen, cell by cell with colours,
// and how the status row changes the text window and the cursor. Each test fills fields of the
// shared DoorState, calls one of the two and reads the screen back. DrawStatusLine compares
// StatusRow with StatusRowDrawn, so tests that move or remove the row first draw it once. The
// set-up makes handle and name equal, which hides the handle until a test changes it.
class StatusTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    DoorState.UserName = "Jane Doe";
    DoorState.UserHandle = "Jane Doe";
    DoorState.BaudRate = 2400;
  }
  static std::string Row25() { return sim::ScreenRow(25); }
};

TEST_F(StatusTest, FixedItemsOfTheStatusLine) {
  DoorState.UserHandle = "Lady J";
  DoorState.Multitasker = kTaskerDesqview;
  DoorState.GraphicsMode = 1;
  DrawStatusLine();
  const DoorStateRecord& d = DoorState;
  // Column 1 stays a blank in the bar's colour, and the items start at column 2.
  EXPECT_EQ(Cols(25, 1, 1), " ");
  EXPECT_EQ(sim::AttrAt(1, 25), d.StatusBarAttr);
  // The two blanks after the handle belong to it and have its colour. "Lady J" takes columns 2 to
  // 7, the blanks 8 and 9, so the name starts at 10.
  EXPECT_EQ(Cols(25, 2, 9), "Lady J  ");
  EXPECT_TRUE(AttrRun(25, 2, 9, d.HandleAttr));
  EXPECT_EQ(Cols(25, 10, 17), "Jane Doe");
  EXPECT_TRUE(AttrRun(25, 10, 17, d.NameAttr));
  // No node text is shown, so the bar runs from the end of the name up to the multitasker tag.
  EXPECT_TRUE(AttrRun(25, 18, 43, d.StatusBarAttr));
  EXPECT_EQ(Cols(25, 44, 47), "  DV");
  EXPECT_TRUE(AttrRun(25, 44, 47, d.TaskerAttr));
  EXPECT_EQ(Cols(25, 50, 53), "2400");
  EXPECT_TRUE(AttrRun(25, 50, 53, d.BaudAttr));
  EXPECT_EQ(Cols(25, 55, 58), "Ansi");
  EXPECT_TRUE(AttrRun(25, 55, 58, d.EmulationAttr));
  EXPECT_EQ(Cols(25, 61, 73), "KP:      TL: ");
  EXPECT_TRUE(AttrRun(25, 61, 73, d.StatusLabelAttr));
  // DrawStatusLine writes the two labels but no time value, so the columns after "TL: " are plain
  // bar.
  EXPECT_EQ(Cols(25, 74, 80), "       ");
  EXPECT_TRUE(AttrRun(25, 74, 80, d.StatusBarAttr));
  // Remembering the drawn row is what tells later calls that nothing is pending and which row to
  // blank on a move.
  EXPECT_EQ(d.StatusRowDrawn, 25);
}

// The comparison ignores case, so the name takes the handle's place at column 2.
TEST_F(StatusTest, HandleEqualToNameApartFromCaseIsNotShown) {
  DoorState.UserHandle = "JANE doe";
  DrawStatusLine();
  EXPECT_EQ(Cols(25, 2, 9), "Jane Doe");
  EXPECT_TRUE(AttrRun(25, 2, 9, DoorState.NameAttr));
  EXPECT_EQ(DoorState.StatusText.str(), "");
}

// An empty handle differs from the name and therefore counts as shown: no characters, then its two
// blanks, which moves the name to column 4.
TEST_F(StatusTest, EmptyHandleLeavesTwoBlanksInHandleAttr) {
  DoorState.UserHandle = "";
  DrawStatusLine();
  EXPECT_EQ(Cols(25, 2, 3), "  ");
  EXPECT_TRUE(AttrRun(25, 2, 3, DoorState.HandleAttr));
  EXPECT_EQ(Cols(25, 4, 11), "Jane Doe");
}

TEST_F(StatusTest, LongHandleAndNameAreCutAndCoveredByLaterItems) {
  DoorState.UserHandle = "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHH";  // 30
  DoorState.UserName = "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNN";
  DoorState.ShowNode = true;
  DoorState.NodeNumber = 1;
  DoorState.BaudRate = 115200;
  DrawStatusLine();
  // 30 characters are cut to 21, columns 2 to 22. With the two blanks the name starts at 25.
  EXPECT_EQ(Cols(25, 2, 22), std::string(21, 'H'));
  EXPECT_EQ(Cols(25, 23, 24), "  ");
  EXPECT_TRUE(AttrRun(25, 2, 24, DoorState.HandleAttr));
  // The name runs from 25 to 45; the node text (38..42) and the tag (44..47) cover it.
  EXPECT_EQ(Cols(25, 25, 37), std::string(13, 'N'));
  EXPECT_EQ(Cols(25, 38, 42), "Node1");
  // The one column between node text and tag. The N here shows that the name was drawn first and
  // the later items went over it.
  EXPECT_EQ(Cols(25, 43, 43), "N");
  EXPECT_EQ(sim::AttrAt(43, 25), DoorState.NameAttr);
  // Without a multitasker the tag is four written blanks, which wipe the name's last two
  // characters in columns 44 and 45.
  EXPECT_EQ(Cols(25, 44, 47), "    ");
  EXPECT_TRUE(AttrRun(25, 44, 47, DoorState.TaskerAttr));
  // Six digits reach back to column 48, directly after the tag.
  EXPECT_EQ(Cols(25, 48, 53), "115200");
}

struct RightAligned {
  bool show_node;
  uint8_t node;
  int32_t baud;
  // Column 43 minus the length of the text: "Node255" has 7 characters and starts at 36.
  int node_from;  // 0: no node text
  const char* node_text;
  // Column 54 minus the length of the text: "2400" starts at 50.
  int baud_from;
  const char* baud_text;
};

class StatusRightAligned : public StatusTest, public ::testing::WithParamInterface<RightAligned> {};

TEST_P(StatusRightAligned, NodeEndsAt42AndSpeedAt53) {
  const RightAligned& c = GetParam();
  DoorState.ShowNode = c.show_node;
  DoorState.NodeNumber = c.node;
  DoorState.BaudRate = c.baud;
  DrawStatusLine();
  if (c.node_from != 0) {
    EXPECT_EQ(Cols(25, c.node_from, 42), c.node_text);
    EXPECT_TRUE(AttrRun(25, c.node_from, 42, DoorState.NodeAttr));
    // The cell before the text keeps the bar's colour, so the text is not padded on the left in
    // its own colour.
    EXPECT_EQ(sim::AttrAt(c.node_from - 1, 25), DoorState.StatusBarAttr);
  } else {
    EXPECT_EQ(Cols(25, 30, 43), std::string(14, ' '));
  }
  EXPECT_EQ(Cols(25, c.baud_from, 53), c.baud_text);
  EXPECT_TRUE(AttrRun(25, c.baud_from, 53, DoorState.BaudAttr));
  // A text starting at 48 has the multitasker tag as its left neighbour, not the bar, so that case
  // is left out.
  if (c.baud_from > 48) {
    EXPECT_EQ(sim::AttrAt(c.baud_from - 1, 25), DoorState.StatusBarAttr);
  }
}

INSTANTIATE_TEST_SUITE_P(Layout, StatusRightAligned,
                         ::testing::Values(RightAligned{true, 1, 2400, 38, "Node1", 50, "2400"},
                                           RightAligned{true, 12, 14400, 37, "Node12", 49, "14400"},
                                           RightAligned{true, 255, 115200, 36, "Node255", 48,
                                                        "115200"},
                                           RightAligned{false, 12, 0, 0, "", 49, "Local"}),
                         [](const auto& info) {
                           return case_names::Join(info.param.show_node ? "node" : "no_node",
                                                   info.param.node, "baud", info.param.baud);
                         });

struct Tags {
  uint8_t tasker, mode;
  const char* tasker_text;  // nullptr: nothing written (bar blanks)
  const char* mode_text;
};

class StatusTags : public StatusTest, public ::testing::WithParamInterface<Tags> {};

TEST_P(StatusTags, TaskerAndEmulationTags) {
  const Tags& c = GetParam();
  DoorState.Multitasker = c.tasker;
  DoorState.GraphicsMode = c.mode;
  DrawStatusLine();
  EXPECT_EQ(Cols(25, 44, 47), c.tasker_text ? c.tasker_text : "    ");
  // Tasker 0 writes four blanks and tasker 4 writes nothing. The characters are the same, so only
  // the colour tells the two apart.
  EXPECT_TRUE(AttrRun(25, 44, 47, c.tasker_text ? DoorState.TaskerAttr : DoorState.StatusBarAttr));
  EXPECT_EQ(Cols(25, 55, 58), c.mode_text ? c.mode_text : "    ");
  EXPECT_TRUE(AttrRun(25, 55, 58, c.mode_text ? DoorState.EmulationAttr : DoorState.StatusBarAttr));
}

// Tasker 4 and modes 3 and 255 have no tag, and their columns stay bare bar.
INSTANTIATE_TEST_SUITE_P(Layout, StatusTags,
                         ::testing::Values(Tags{0, 0, "    ", "Mono"}, Tags{1, 1, "  DV", "Ansi"},
                                           Tags{2, 2, "OS/2", "Avt0"}, Tags{3, 3, " Win", nullptr},
                                           Tags{4, 255, nullptr, nullptr}),
                         [](const auto& info) {
                           return case_names::Join("tasker", info.param.tasker, "mode",
                                                   info.param.mode);
                         });

struct InfoCase {
  const char* name;
  const char* version;
  const char* author;
  const char* extra;
  // The full text before it is cut to 80 characters and filled with blanks.
  const char* text;
};

class InfoLine : public StatusTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoLine, BuiltOnRow24) {
  const InfoCase& c = GetParam();
  DoorState.ShowInfoLine = true;
  DoorState.ProgName = c.name;
  DoorState.ProgVersion = c.version;
  DoorState.ProgAuthor = c.author;
  DoorState.StatusExtra = c.extra;
  DrawStatusLine();
  // Cut first, then pad: the row is covered to column 80 whatever the length of the text.
  std::string want = std::string(c.text).substr(0, 80);
  want.resize(80, ' ');
  EXPECT_EQ(sim::ScreenRow(24), want);
  EXPECT_TRUE(AttrRun(24, 1, 80, DoorState.InfoLineAttr));
}

// The text is a blank, the name, " v" and version, "  by " and author, two blanks, then the extra
// text. Version "0.00" drops the version part, while an empty version still leaves " v". An empty
// author drops the "by" part. The last case adds up to 1 + 25 + 10 + 25 + 2 + 21 = 84, so four
// characters are lost.
INSTANTIATE_TEST_SUITE_P(
    Texts, InfoLine,
    ::testing::Values(
        InfoCase{"Quillscan", "1.00", "A. Writer", "", " Quillscan v1.00  by A. Writer  "},
        InfoCase{"Quillscan", "0.00", "A. Writer", "x", " Quillscan  by A. Writer  x"},
        InfoCase{"Quillscan", "", "", "", " Quillscan v  "}, InfoCase{"", "0.00", "", "", "   "},
        // 84 characters before the cut at 80.
        InfoCase{"PPPPPPPPPPPPPPPPPPPPPPPPP", "12345678", "AAAAAAAAAAAAAAAAAAAA",
                 "EEEEEEEEEEEEEEEEEEEEE",
                 " PPPPPPPPPPPPPPPPPPPPPPPPP v12345678  by AAAAAAAAAAAAAAAAAAAA  "
                 "EEEEEEEEEEEEEEEEEEEEE"}),
    [](const auto& info) {
      const auto& c = info.param;
      // The texts hold blanks and dots, which a test name may not contain, so their lengths tell
      // the cases apart.
      return case_names::Join("name", std::strlen(c.name), "version", std::strlen(c.version),
                              "author", std::strlen(c.author), "extra", std::strlen(c.extra));
    });

// With the status line on row 24 the information line would belong on row 23, which must stay
// blank.
TEST_F(StatusTest, InfoLineOnlyWithARow25StatusLine) {
  DoorState.ShowInfoLine = true;
  DoorState.StatusRow = 24;
  DrawStatusLine();
  EXPECT_EQ(sim::ScreenRow(23), std::string(80, ' '));
  EXPECT_EQ(Cols(24, 61, 73), "KP:      TL: ");
}

// --- the window ---

struct WindowRect {
  // Screen columns and rows counted from 1, with both corners inside the window.
  int x1, y1, x2, y2;
};

WindowRect Window() {
  WindowRect r{};
  plat::ConWindowRect(&r.x1, &r.y1, &r.x2, &r.y2);
  return r;
}

// Gives the cursor's place on the screen, whereas ConWhereX and ConWhereY count from the window's
// corner.
void CursorScreen(int* col, int* row) {
  plat::ConCursorScreen(col, row);
}

TEST_F(StatusTest, OpeningRow25WithTheCursorAtTheBottomScrollsTwoRows) {
  plat::ConGotoXY(1, 25);
  plat::ConWrite("last line");  // cursor now at column 10, row 25
  plat::ConGotoXY(1, 1);
  plat::ConWrite("first line");
  // Writing the first line moved the cursor, so it is put back to where "last line" ended.
  plat::ConGotoXY(10, 25);
  sim::ClearEvents();
  DrawStatusLine();
  // The new window ends at row 23, two rows above the cursor, so two line feeds scroll the text up
  // before the window shrinks. Without them the last line would be lost under the status line.
  EXPECT_EQ(ConsoleBytes(), "\n\r\n");
  EXPECT_EQ(Cols(23, 1, 9), "last line");
  EXPECT_EQ(Cols(1, 1, 10), std::string(10, ' '));  // scrolled away
  const WindowRect w = Window();
  EXPECT_EQ(w.y1, 1);
  EXPECT_EQ(w.y2, 23);
  EXPECT_EQ(w.x2, 80);
  // The CR sends the cursor to column 1, so DrawStatusLine has to restore the column itself.
  EXPECT_EQ(plat::ConWhereX(), 10);
  EXPECT_EQ(plat::ConWhereY(), 23);
  EXPECT_EQ(Cols(25, 61, 73), "KP:      TL: ");
}

TEST_F(StatusTest, OpeningRow25WithTheCursorHighDoesNotScroll) {
  plat::ConGotoXY(1, 10);
  plat::ConWrite("row ten");
  sim::ClearEvents();
  DrawStatusLine();
  EXPECT_EQ(ConsoleBytes(), "");
  EXPECT_EQ(Cols(10, 1, 7), "row ten");
  EXPECT_EQ(Window().y2, 23);
  // "row ten" has 7 characters, so the cursor stands at column 8 and must stay there.
  EXPECT_EQ(plat::ConWhereX(), 8);
  EXPECT_EQ(plat::ConWhereY(), 10);
}

TEST_F(StatusTest, ExtraRowsWidenTheGapAndTheScroll) {
  DoorState.StatusExtraRows = 3;
  plat::ConGotoXY(4, 25);
  sim::ClearEvents();
  DrawStatusLine();
  // The window ends at 24 - StatusExtraRows = 21. A cursor on row 25 is four rows too low, hence
  // four line feeds, with the CR before the last one.
  EXPECT_EQ(ConsoleBytes(), "\n\n\n\r\n");
  EXPECT_EQ(Window().y2, 21);
  EXPECT_EQ(plat::ConWhereX(), 4);
  EXPECT_EQ(plat::ConWhereY(), 21);
}

TEST_F(StatusTest, RemovingTheStatusLineBlanksItsRowAndFreesTheScreen) {
  DrawStatusLine();
  plat::ConGotoXY(5, 7);
  DoorState.StatusRow = 0;
  DrawStatusLine();
  EXPECT_EQ(sim::ScreenRow(25), std::string(80, ' '));
  // The freed row is blanked in light grey on black, not in the bar's colour.
  EXPECT_TRUE(AttrRun(25, 1, 80, 7));
  const WindowRect w = Window();
  EXPECT_EQ(w.y1, 1);
  EXPECT_EQ(w.y2, 25);
  EXPECT_EQ(plat::ConWhereX(), 5);
  EXPECT_EQ(plat::ConWhereY(), 7);
  EXPECT_EQ(DoorState.StatusRowDrawn, 0);
}

TEST_F(StatusTest, TopStatusLineKeepsTheRowBelowItOutOfTheWindow) {
  DrawStatusLine();  // on row 25 first
  plat::ConGotoXY(3, 4);
  DoorState.StatusRow = 5;
  DrawStatusLine();
  EXPECT_EQ(sim::ScreenRow(25), std::string(80, ' '));
  EXPECT_TRUE(AttrRun(25, 1, 80, 7));
  EXPECT_EQ(Cols(5, 61, 73), "KP:      TL: ");
  const WindowRect w = Window();
  // Row 6 stays free between the status line on row 5 and the text.
  EXPECT_EQ(w.y1, 7);
  // Moving the line to the top gives the bottom rows back to the text window.
  EXPECT_EQ(w.y2, 25);
  int col = 0, row = 0;
  CursorScreen(&col, &row);
  EXPECT_EQ(col, 3);
  // The position within the window is kept, not the one on the screen: 7 + 4 - 1 = 10.
  EXPECT_EQ(row, 10);  // row 4 of the new window
}

TEST_F(StatusTest, CursorOutsideTheNewWindowGoesToItsCorner) {
  plat::ConGotoXY(6, 22);
  DoorState.StatusRow = 5;  // window rows 7..25 hold only 19 rows
  DrawStatusLine();
  // Row 22 does not fit into 19 rows, and then the column is reset as well, although column 6
  // would fit.
  EXPECT_EQ(plat::ConWhereX(), 1);
  EXPECT_EQ(plat::ConWhereY(), 1);
}

TEST_F(StatusTest, TooManyExtraRowsKeepTheOldWindow) {
  DoorState.StatusExtraRows = 24;  // bottom would be row 0
  plat::ConGotoXY(1, 3);
  DrawStatusLine();
  const WindowRect w = Window();
  // An impossible window is not applied, yet the status line itself is still drawn on row 25.
  EXPECT_EQ(w.y1, 1);
  EXPECT_EQ(w.y2, 25);
  EXPECT_EQ(Cols(25, 61, 73), "KP:      TL: ");
}

TEST_F(StatusTest, RowBeyondTheScreenDrawsNothingAndKeepsTheWindow) {
  // An unusual window height, so that a reset to the full screen or to 23 rows would show.
  plat::ConWindow(1, 1, 80, 20);
  plat::ConGotoXY(2, 3);
  const auto before = ScreenSnapshot();
  // 26 is the first row past the screen and 255 the largest value the field can hold.
  for (uint8_t row : {26, 255}) {
    DoorState.StatusRow = row;
    DoorState.ShowInfoLine = true;
    DrawStatusLine();
    EXPECT_TRUE(SameScreen(before, ScreenSnapshot())) << int(row);
    EXPECT_EQ(Window().y2, 20);
    EXPECT_EQ(plat::ConWhereX(), 2);
    EXPECT_EQ(plat::ConWhereY(), 3);
    // The row is recorded although nothing was drawn, so it does not stay pending.
    EXPECT_EQ(DoorState.StatusRowDrawn, row);
  }
}

TEST_F(StatusTest, MovingOffTheScreenBlanksTheOldRow) {
  DrawStatusLine();
  // The row to blank comes from the earlier draw, so it is cleaned up even though the new row is
  // off the screen.
  DoorState.StatusRow = 40;
  DrawStatusLine();
  EXPECT_EQ(sim::ScreenRow(25), std::string(80, ' '));
  EXPECT_TRUE(AttrRun(25, 1, 80, 7));
}

// --- FastWrite ---

TEST_F(StatusTest, FastWriteLeavesCursorWindowAndAttributeAlone) {
  // Cell (1, 1) lies outside this window, which shows that FastWrite counts from the screen's
  // corner.
  plat::ConWindow(5, 5, 60, 20);
  plat::ConGotoXY(3, 4);
  plat::ConSetTextAttr(0x4E);
  FastWrite(1, 1, "abc", 0x1F);
  EXPECT_EQ(Cols(1, 1, 3), "abc");
  EXPECT_TRUE(AttrRun(1, 1, 3, 0x1F));
  EXPECT_EQ(plat::ConWhereX(), 3);
  EXPECT_EQ(plat::ConWhereY(), 4);
  EXPECT_EQ(Window().x1, 5);
  EXPECT_EQ(plat::ConTextAttr(), 0x4E);
  EXPECT_TRUE(ConsoleBytes().empty());
}

TEST_F(StatusTest, FastWriteRunsOnToTheNextRow) {
  // Columns 75 to 80 take six characters, and the other four continue at column 1 of row 4.
  FastWrite(75, 3, "0123456789", 0x20);
  EXPECT_EQ(Cols(3, 75, 80), "012345");
  EXPECT_EQ(Cols(4, 1, 4), "6789");
  EXPECT_TRUE(AttrRun(4, 1, 4, 0x20));
  EXPECT_EQ(sim::AttrAt(5, 4), 7);
}

TEST_F(StatusTest, FastWriteOf80FillsExactlyTheLastRow) {
  // Ends exactly in the screen's last cell. If writing there scrolled the screen, the text would
  // show up on row 24.
  FastWrite(1, 25, std::string(80, '#'), 0x70);
  EXPECT_EQ(sim::ScreenRow(25), std::string(80, '#'));
  EXPECT_EQ(sim::ScreenRow(24), std::string(80, ' '));
}

struct OutOfBounds {
  uint8_t col, row;
  size_t len;
  // The screen has 80 * 25 = 2000 cells, and a write stops at the last one or after 255
  // characters, whichever comes first.
  int written;  // cells that land on the screen, from (col,row)
};

class FastWriteBounds : public StatusTest, public ::testing::WithParamInterface<OutOfBounds> {};

TEST_P(FastWriteBounds, NothingOutsideTheScreen) {
  const OutOfBounds& c = GetParam();
  FastWrite(c.col, c.row, std::string(c.len, '@'), 0x5A);
  int count = 0;
  // Counts over the whole screen, so a character that landed in a wrong place is counted too. It
  // relies on the screen holding no '@' beforehand.
  for (const plat::Cell& cell : ScreenSnapshot()) count += cell.ch == '@';
  EXPECT_EQ(count, c.written);
}

// A write starts at cell (row - 1) * 80 + col - 1, counted from 0. For {79, 25} that is 1998,
// which leaves two cells. {200, 1} starts at 199, on row 3, and all 255 characters fit. Column 0
// or row 0 writes nothing, and neither does a start at cell 2000 or later.
INSTANTIATE_TEST_SUITE_P(
    Cases, FastWriteBounds,
    ::testing::Values(OutOfBounds{0, 5, 10, 0}, OutOfBounds{5, 0, 10, 0},
                      OutOfBounds{1, 25, 255, 80}, OutOfBounds{79, 25, 10, 2},
                      OutOfBounds{81, 25, 10, 0},  // column 81 of row 25 is past the last cell
                      OutOfBounds{255, 25, 255, 0}, OutOfBounds{1, 26, 10, 0},
                      OutOfBounds{255, 255, 255, 0}, OutOfBounds{1, 1, 5000, 255},
                      OutOfBounds{200, 1, 255, 255}),
    [](const auto& info) {
      return case_names::Join("col", info.param.col, "row", info.param.row, "len", info.param.len);
    });

}  // namespace
}  // namespace door_test
