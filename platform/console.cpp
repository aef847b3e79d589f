#include "platform/console.h"

#include <algorithm>
#include <string>

#include "codec/cp437.h"
#include "platform/platform.h"

namespace plat {

namespace {

Cell g_cells[kScreenRows * kScreenCols];

struct ConsoleState {
  int x1 = 1, y1 = 1, x2 = kScreenCols, y2 = kScreenRows;  // window, screen coordinates
  int cx = 1, cy = 1;                                      // cursor, screen coordinates
  uint8_t attr = 7;
  bool plain_echo = true;
};
ConsoleState g_con;
ConsoleTap g_tap = nullptr;

// Turns 1-based coordinates into a row-major index: (1,1) is 0 and (80,25) is 1999. There is no
// range check, so callers must stay on the screen.
Cell& At(int col, int row) {
  return g_cells[(row - 1) * kScreenCols + (col - 1)];
}

// Copies from the top down, so each row is read before it is overwritten. Cells outside the window
// stay put, and a one-row window is just blanked.
void ScrollUp() {
  for (int row = g_con.y1; row < g_con.y2; ++row)
    for (int col = g_con.x1; col <= g_con.x2; ++col) At(col, row) = At(col, row + 1);
  for (int col = g_con.x1; col <= g_con.x2; ++col) At(col, g_con.y2) = Cell{' ', g_con.attr};
}

void LineFeed() {
  if (g_con.cy < g_con.y2) {
    ++g_con.cy;
  } else {
    ScrollUp();
  }
}

// The plain echo of one write: gathered while the write puts its bytes through, and told to
// the table once, at the end of the write (or before a bell, which the bytes before it precede).
struct PlainEcho {
  PlainEcho() : on(g_con.plain_echo && !Active().interactive_screen()) {}
  ~PlainEcho() { Flush(); }
  void Add(char b) {
    if (on) bytes.push_back(b);
  }
  void Flush() {
    if (!bytes.empty()) Active().plain_text(bytes.data(), bytes.size());
    bytes.clear();
  }
  bool on;
  std::string bytes;
};

// A glyph into the cell at the cursor, which moves on (to the next line at the window's edge).
void PutGlyph(uint8_t ch) {
  At(g_con.cx, g_con.cy) = Cell{ch, g_con.attr};
  // The wrap comes right after the last column is filled, so a glyph in the window's bottom right
  // corner scrolls at once.
  if (++g_con.cx > g_con.x2) {
    g_con.cx = g_con.x1;
    LineFeed();
  }
}

// One byte into the window, no Ctrl-Break test; false when the cells and the cursor stay as
// they were (a bell). The write it is part of tells the screen once, at its end.
bool PutRaw(uint8_t ch, PlainEcho* plain) {
  if (g_tap) g_tap(ch);
  plain->Add(static_cast<char>(ch));
  switch (ch) {
    case 7:
      plain->Flush();
      Active().bell();
      return false;
    case 8:
      if (g_con.cx > g_con.x1) --g_con.cx;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      g_con.cx = g_con.x1;
      break;
    default:
      PutGlyph(ch);
      break;
  }
  return true;
}

void CheckBreak() {
  const Ops& o = Active();
  if (!o.break_pending()) return;
  o.clear_keyboard();
  {
    PlainEcho plain;
    for (uint8_t ch : {'^', 'C', '\r', '\n'}) PutRaw(ch, &plain);
  }
  o.screen_changed();
  Halt(255);
}

}  // namespace

void SetConsoleTap(ConsoleTap tap) {
  g_tap = tap;
}

Cell* ScreenCells() {
  return g_cells;
}

void ScreenChanged() {
  Active().screen_changed();
}

// The current attribute and the echo flag are left as they are.
void ClearScreenCells() {
  std::fill(std::begin(g_cells), std::end(g_cells), Cell{' ', 7});
  g_con.x1 = 1;
  g_con.y1 = 1;
  g_con.x2 = kScreenCols;
  g_con.y2 = kScreenRows;
  g_con.cx = 1;
  g_con.cy = 1;
}

void ConWrite(uint8_t ch) {
  CheckBreak();
  bool changed = false;
  {
    PlainEcho plain;
    changed = PutRaw(ch, &plain);
  }
  if (changed) Active().screen_changed();
}

void ConWrite(std::string_view text) {
  CheckBreak();
  bool changed = false;
  {
    PlainEcho plain;
    for (char c : text) changed = PutRaw(static_cast<uint8_t>(c), &plain) || changed;
  }
  if (changed) Active().screen_changed();
}

void ConLineEnd() {
  CheckBreak();
  {
    PlainEcho plain;
    PutRaw(13, &plain);
    PutRaw(10, &plain);
  }
  Active().screen_changed();
}

void ConWriteGlyphs(std::string_view text) {
  CheckBreak();
  {
    PlainEcho plain;
    for (char c : text) {
      const auto ch = static_cast<uint8_t>(c);
      if (g_tap) g_tap(ch);
      // The plain echo is a terminal's text as well: a control byte goes there as a '?'.
      plain.Add(IsControlByte(ch) ? '?' : c);
      PutGlyph(ch);
    }
  }
  Active().screen_changed();
}

uint8_t ConTextAttr() {
  return g_con.attr;
}
void ConSetTextAttr(uint8_t attr) {
  g_con.attr = attr;
}
void ConSetForeground(uint8_t colour) {
  // Keeps the background and replaces the blink bit with the colour's: 1Fh with colour 8Ch gives
  // 9Ch.
  g_con.attr = static_cast<uint8_t>((g_con.attr & 0x70) | (colour & 0x8F));
}

bool ConWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows || x1 > x2 || y1 > y2) return false;
  g_con.x1 = x1;
  g_con.y1 = y1;
  g_con.x2 = x2;
  g_con.y2 = y2;
  g_con.cx = x1;
  g_con.cy = y1;
  return true;
}

void ConWindowRect(int* x1, int* y1, int* x2, int* y2) {
  *x1 = g_con.x1;
  *y1 = g_con.y1;
  *x2 = g_con.x2;
  *y2 = g_con.y2;
}

void ConSetWindowMax(int x2, int y2) {
  // Clamping to the upper-left corner keeps the window from becoming empty; 132 columns become 80.
  g_con.x2 = std::clamp(x2, g_con.x1, kScreenCols);
  g_con.y2 = std::clamp(y2, g_con.y1, kScreenRows);
  g_con.cx = std::min(g_con.cx, g_con.x2);
  g_con.cy = std::min(g_con.cy, g_con.y2);
}

int ConWhereX() {
  return g_con.cx - g_con.x1 + 1;
}
int ConWhereY() {
  return g_con.cy - g_con.y1 + 1;
}

void ConGotoXY(int x, int y) {
  int col = g_con.x1 + x - 1;
  int row = g_con.y1 + y - 1;
  if (x < 1 || y < 1 || col > g_con.x2 || row > g_con.y2) return;
  g_con.cx = col;
  g_con.cy = row;
  Active().screen_changed();
}

void ConCursorScreen(int* col, int* row) {
  *col = g_con.cx;
  *row = g_con.cy;
}

void ConPlainEcho(bool on) {
  g_con.plain_echo = on;
}

void ConReset() {
  g_con = ConsoleState{};
  ClearScreenCells();
}

}  // namespace plat
