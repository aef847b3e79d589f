// The text console: a window over the 80x25 cells of the screen, a cursor and a text
// attribute, and the writes into it (BEL, BS, LF with scrolling inside the window, CR, and
// every other byte as a glyph). The cells stand for the PC's text memory; the platform draws
// them on the sysop's terminal. Shared by the Linux and the simulated platform.
#pragma once

#include <cstdint>
#include <string_view>

#include "codec/screen_cell.h"

namespace plat {

// The text memory: row-major, 80 x 25 cells. Writers outside the console (the status line)
// store into it directly and then call ScreenChanged().
Cell* ScreenCells();
void ScreenChanged();
void ClearScreenCells();  // blanks in attribute 7, window full screen, cursor home

// Console output. Each write first acts on a pending Ctrl-Break (writes ^C and a line end,
// then Halt(255)). While no interactive screen exists and plain echo is on, the bytes also go
// out as plain text (see ConPlainEcho).
void ConWrite(uint8_t ch);
void ConWrite(std::string_view text);
void ConLineEnd();
// Writes text as glyphs only: every byte, control characters included, takes one cell with
// its glyph (text from the board's files, whose bytes are never commands to the screen).
void ConWriteGlyphs(std::string_view text);

uint8_t ConTextAttr();
void ConSetTextAttr(uint8_t attr);
void ConSetForeground(uint8_t colour);  // low four bits and blink bit as TextColor

// The window: 1-based inclusive screen coordinates. Refused (false, nothing changes) when the
// rectangle is empty or does not fit; otherwise the cursor goes to its top left corner.
bool ConWindow(int x1, int y1, int x2, int y2);
void ConWindowRect(int* x1, int* y1, int* x2, int* y2);
// Sets only the lower-right corner of the window (the start-up sizing to the screen).
void ConSetWindowMax(int x2, int y2);
int ConWhereX();  // relative to the window, 1-based
int ConWhereY();
void ConGotoXY(int x, int y);  // ignored outside the window
// The cursor in screen coordinates, for the terminal drawing.
void ConCursorScreen(int* col, int* row);

// Text written to the console is mirrored as plain text (to standard output, or standard error
// when the caller's line is on standard input and output) while on and no interactive screen
// is drawn. On at start; the host turns it off once its start-up report is written.
void ConPlainEcho(bool on);

// Resets the console to its start state (tests).
void ConReset();

// Sees every byte a console write puts through, in order, before it reaches the cells. Set
// only by the simulated platform (platform/sim records the bytes among its events); none is
// set on a real run. ConReset leaves it as it is.
using ConsoleTap = void (*)(uint8_t ch);
void SetConsoleTap(ConsoleTap tap);

}  // namespace plat
