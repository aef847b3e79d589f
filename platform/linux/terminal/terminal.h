// The sysop's terminal: the local screen on standard output (screen.cpp: when the 80x25 cells
// are drawn, the refresh policy, the drawing itself in term_draw.h, the bell, the cursor shape,
// and the plain text the console writes while there is no interactive screen) and the key pump
// (keys.cpp: the sysop's keyboard, standard input when it is a terminal, read without waiting,
// decoded into the PC's keys by keyboard.h and held as type-ahead; a wait source).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat::linux_platform {

// Set-up, once standard output is known not to be the caller's line: interactive when the
// cells are drawn there (a terminal). Clears the terminal and draws the first frame (the
// cells hold what the console wrote before). Plain text goes where ScreenPlace says.
void ScreenStart(bool interactive);
// Who else sees the cells (set by the process: the node's watchers): whether someone watches
// (the screen is then tracked even without a terminal), and what is told of each frame drawn.
struct ScreenWatch {
  bool (*watched)() = nullptr;
  void (*frame)() = nullptr;
};
void ScreenSetWatch(const ScreenWatch& watch);
// Where the plain text may go (set by the process, from the sysop's side): plain_fd gives 1 or
// 2, kScreenPlainHold while it must wait, -1 when it may go nowhere (unset: standard output);
// on_terminal is told whether the cells are drawn on a terminal.
constexpr int kScreenPlainHold = -2;
struct ScreenPlace {
  int (*plain_fd)() = nullptr;
  void (*on_terminal)(bool on) = nullptr;
};
void ScreenSetPlace(const ScreenPlace& place);
bool ScreenInteractive();
// Shown on the terminal or to a watcher of the node.
bool ScreenShown();

// Adds the screen to the event loop (once, at the start). Before every sleep the plain text
// goes out and the cells are drawn when a frame is due (at most one frame each kFrameMs; at
// once after a new terminal size); the wait is bounded by the next frame due. While the
// terminal has not taken all that was written, the wait wakes when it has room, and the
// screen goes on writing (and draws what waited).
void ScreenAddSource();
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

// The key pump: reads keys from fd from now on (-1: no keyboard).
void KeysStart(int fd);
// Keys typed elsewhere (at a watcher) join the type-ahead; brk: a Ctrl-Break among them.
void KeysTypedElsewhere(std::string_view keys, bool brk);

// The table's keyboard services.
bool KeyPressedOp();
uint8_t ReadKeyOp();
bool BreakPendingOp();
void ClearKeyboardOp();

}  // namespace plat::linux_platform
