// Drawing the 80x25 text cells on a real terminal: UTF-8 code page 437 glyphs, the 16 PC
// colours and blink as SGR sequences, and only the cells that changed since the last frame.
#pragma once

#include <cstdint>
#include <string>

#include "codec/screen_cell.h"

namespace plat::linux_platform {

// What the terminal shows, as far as our own output put it there.
struct TermScreen {
  Cell shown[kScreenRows * kScreenCols];
  bool valid = false;  // false: the terminal's content is unknown, every cell is drawn
  int rows = kScreenRows, cols = kScreenCols;  // the terminal's size: larger is fine, less clips
  int row = 0, col = 0;                        // where the terminal's cursor is, 0 unknown
  int attr = -1;                               // attribute in force, -1 unknown
  int cursor_visible = -1;                     // -1 unknown
  // On a terminal of fewer than 25 rows: the first screen row shown (the view follows the
  // cursor; the status row, the screen's last, stays on the terminal's last row).
  int top = 1;
  std::string notice;  // the size notice shown in place of the screen on a too small terminal
};

// The smallest terminal the screen is drawn on: 80 columns, and 24 rows (the status row then
// takes the terminal's last row and the view of the rows above follows the cursor).
inline constexpr int kTermMinCols = kScreenCols;
inline constexpr int kTermMinRows = kScreenRows - 1;

// The one line shown on a smaller terminal.
std::string TermSizeNotice(int rows, int cols);

// The SGR sequence that selects a PC attribute.
std::string TermSgr(uint8_t attr);

// Appends to *out the bytes that bring the terminal from what it shows to cells, with the cursor
// at the screen position (cur_col, cur_row) and shown when cursor_on (hidden when it lies
// outside the terminal). A terminal smaller than kTermMinCols x kTermMinRows gets the size
// notice instead; one of fewer than 25 rows the view described at TermScreen::top.
void TermDrawFrame(TermScreen* t, const Cell* cells, int cur_col, int cur_row, bool cursor_on,
                   std::string* out);

// The last row (1-based) with something on it within the terminal, 0 when all are blank.
int TermLastUsedRow(const TermScreen& t);

}  // namespace plat::linux_platform
