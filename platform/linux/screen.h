// The sysop's local screen on standard output: when the 80x25 cells are drawn (the refresh
// policy), the drawing itself (term_draw.h), the bell, the cursor shape, and the plain text
// the console writes while there is no interactive screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/term_out.h"

namespace plat::linux_platform {

// Set-up, once standard output is known not to be the caller's line: interactive when the
// cells are drawn there (a terminal). Clears the terminal and draws the first frame (the
// cells hold what the console wrote before). Plain text goes where sysop_out.h says.
void ScreenStart(bool interactive);
bool ScreenInteractive();
// Shown on the terminal or to a watcher of the node.
bool ScreenShown();

// Before a wait: the plain text out, and the cells drawn when a frame is due (at most one
// frame each kFrameMs; at once after a new terminal size). Returns the milliseconds until a
// frame falls due, -1 when nothing waits to be drawn.
int ScreenBeforeWait();
// The terminal's descriptor while it has not taken all that was written (-1 otherwise): the
// wait polls it for room, and ScreenWritable goes on writing (and draws what waited).
int ScreenPollFd();
void ScreenWritable();
// Everything the console wrote goes out now (the exit chain).
void ScreenFlush();
// The last frame, the terminal's colours and cursor back, the cursor below the last row used;
// what the terminal does not take within a quarter of a second is dropped. The screen draws
// nothing after this.
void ScreenFinish();
// From a signal handler (a crash, a stop): colours and cursor back (async-signal-safe; never
// blocks, but on a terminal that could not be opened afresh).
void ScreenResetInSignal();

// The table's console services.
void ScreenChangedOp();
void BellOp();
void PlainTextOp(const char* bytes, size_t len);
uint16_t CursorShapeOp();
void SetCursorShapeOp(uint16_t shape);

}  // namespace plat::linux_platform
