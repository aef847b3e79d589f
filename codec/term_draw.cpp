#include "codec/term_draw.h"

#include <algorithm>
#include <array>

#include "codec/cp437.h"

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

std::string TermSizeNotice(int rows, int cols) {
  return "Terminal too small: " + std::to_string(cols) + "x" + std::to_string(rows) + ", needs " +
         std::to_string(kTermMinCols) + "x" + std::to_string(kTermMinRows);
}

namespace {

// The notice alone on a cleared terminal, drawn again only when the terminal changed.
void DrawNotice(TermScreen* t, std::string* out) {
  const std::string text = TermSizeNotice(t->rows, t->cols).substr(0, static_cast<size_t>(t->cols));
  SetCursorVisible(t, false, out);
  if (t->valid && t->notice == text) return;
  *out += "\x1b[0m\x1b[2J\x1b[1;1H" + text;
  t->notice = text;
  t->valid = true;
  t->attr = 7;
  t->row = 1;
  t->col = static_cast<int>(text.size()) + 1;
}

// The screen row that a terminal row shows.
int ScreenRowAt(const TermScreen& t, int rows, int row) {
  if (rows < kScreenRows && row == rows) return kScreenRows;
  return t.top + row - 1;
}

// Moves the view of a short terminal so that the cursor's row is in it.
void FollowCursor(TermScreen* t, int rows, int cur_row) {
  if (rows >= kScreenRows) {
    t->top = 1;
    return;
  }
  const int text_rows = rows - 1;
  if (cur_row >= 1 && cur_row < kScreenRows) {
    if (cur_row < t->top) t->top = cur_row;
    if (cur_row >= t->top + text_rows) t->top = cur_row - text_rows + 1;
  }
  t->top = std::clamp(t->top, 1, kScreenRows - text_rows);
}

}  // namespace

void TermDrawFrame(TermScreen* t, const Cell* cells, int cur_col, int cur_row, bool cursor_on,
                   std::string* out) {
  if (t->rows < kTermMinRows || t->cols < kTermMinCols) {
    DrawNotice(t, out);
    return;
  }
  if (!t->notice.empty()) {  // the terminal grew: the notice goes, everything is drawn
    t->notice.clear();
    *out += "\x1b[0m\x1b[2J";
    t->valid = false;
    t->attr = -1;
  }
  const int rows = std::min(t->rows, kScreenRows);
  const int cols = std::min(t->cols, kScreenCols);
  FollowCursor(t, rows, cur_row);
  bool hidden_for_draw = false;
  for (int row = 1; row <= rows; ++row) {
    const int from = (ScreenRowAt(*t, rows, row) - 1) * kScreenCols;
    for (int col = 1; col <= cols; ++col) {
      const int i = (row - 1) * kScreenCols + (col - 1);
      const Cell& c = cells[from + col - 1];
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
  int term_row = 0;
  for (int row = 1; row <= rows && term_row == 0; ++row)
    if (ScreenRowAt(*t, rows, row) == cur_row) term_row = row;
  const bool inside = term_row != 0 && cur_col >= 1 && cur_col <= cols;
  if (inside) MoveTo(t, term_row, cur_col, out);
  SetCursorVisible(t, cursor_on && inside, out);
}

int TermLastUsedRow(const TermScreen& t) {
  if (!t.valid) return 0;
  if (!t.notice.empty()) return 1;
  int rows = std::min(t.rows, kScreenRows);
  int cols = std::min(t.cols, kScreenCols);
  for (int row = rows; row >= 1; --row) {
    for (int col = 1; col <= cols; ++col) {
      const Cell& c = t.shown[(row - 1) * kScreenCols + (col - 1)];
      bool blank_glyph = c.ch == ' ' || c.ch == 0 || c.ch == 0xFF;
      if (!blank_glyph || (c.attr & 0x70) != 0) return row;
    }
  }
  return 0;
}

}  // namespace plat::linux_platform
