/*
 * Redraws a text screen on an ANSI terminal by sending just the cells that differ from what it
 * already shows. TermDrawFrame compares the new cells with the record in TermScreen, appends
 * cursor moves, colours and UTF-8 glyphs to a string and updates the record as it goes. Nothing
 * here writes to a descriptor, so the record holds true only if the caller sends each string whole
 * and in order.
 */
#include "platform/linux/term_draw.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

namespace plat::linux_platform {

namespace {

// PC colour order (blue, green, cyan, red, magenta, brown, grey) to the ANSI order (red,
// green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const std::string& Glyph(uint8_t ch) {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> g;
    for (int b = 0; b < 256; ++b) g[b] = Cp437ToUtf8(static_cast<uint8_t>(b));
    return g;
  }();
  return glyphs[ch];
}

void MoveTo(TermScreen* t, int row, int col, std::string* out) {
  // A run of changed cells needs one move, since each glyph leaves the cursor on the next column;
  // column 0, set after the last column, matches no target and forces a move.
  if (t->row == row && t->col == col) return;
  *out += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
  t->row = row;
  t->col = col;
}

void SetCursorVisible(TermScreen* t, bool visible, std::string* out) {
  if (t->cursor_visible == static_cast<int>(visible)) return;
  *out += visible ? "\x1b[?25h" : "\x1b[?25l";
  t->cursor_visible = visible;
}

bool SameCell(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

}  // namespace

// For 0x1E the result is ESC[0;93;44m: colour 14 is bright 6, so 90 + 3, and background 1 gives 40
// + 4. The leading 0 ends a blink left by the previous attribute.
std::string TermSgr(uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  s += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  s += ';';
  s += std::to_string(40 + kAnsiColour[bg]);
  if (attr & 0x80) s += ";5";
  s += 'm';
  return s;
}

void TermDrawFrame(TermScreen* t, const Cell* cells, int cur_col, int cur_row, bool cursor_on,
                   std::string* out) {
  int rows = std::min(t->rows, kScreenRows);
  int cols = std::min(t->cols, kScreenCols);
  bool hidden_for_draw = false;
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      // The stride stays kScreenCols on a narrower terminal, so columns that do not fit are cut
      // off, not wrapped.
      const int i = (row - 1) * kScreenCols + (col - 1);
      const Cell& c = cells[i];
      if (t->valid && SameCell(t->shown[i], c)) continue;
      if (!hidden_for_draw) {
        SetCursorVisible(t, false, out);  // no cursor flying over the screen while drawing
        hidden_for_draw = true;
      }
      MoveTo(t, row, col, out);
      if (t->attr != c.attr) {
        *out += TermSgr(c.attr);
        t->attr = c.attr;
      }
      *out += Glyph(c.ch);
      t->shown[i] = c;
      // At the terminal's last column the cursor waits for the next character to wrap.
      t->col = col < t->cols ? col + 1 : 0;
    }
  }
  t->valid = true;
  bool inside = cur_row >= 1 && cur_row <= rows && cur_col >= 1 && cur_col <= cols;
  if (inside) MoveTo(t, cur_row, cur_col, out);
  SetCursorVisible(t, cursor_on && inside, out);
}

int TermLastUsedRow(const TermScreen& t) {
  if (!t.valid) return 0;
  int rows = std::min(t.rows, kScreenRows);
  int cols = std::min(t.cols, kScreenCols);
  for (int row = rows; row >= 1; --row) {
    for (int col = 1; col <= cols; ++col) {
      const Cell& c = t.shown[(row - 1) * kScreenCols + (col - 1)];
      // A blank on a coloured background still counts as used, because it is visible.
      bool blank_glyph = c.ch == ' ' || c.ch == 0 || c.ch == 0xFF;
      if (!blank_glyph || (c.attr & 0x70) != 0) return row;
    }
  }
  return 0;
}

}  // namespace plat::linux_platform
