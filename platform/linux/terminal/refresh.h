// When the sysop's screen is drawn: the refresh policy, pure (the screen, screen.cpp, is the
// I/O around it). A wait draws changed cells at most once each kFrameMs; while the console
// keeps writing, a screen that has changed for kStreamDrawMs is drawn between writes.
#pragma once

#include <cstdint>

namespace plat::linux_platform {

constexpr int kFrameMs = 10;       // a wait draws the screen at most this often
constexpr int kStreamDrawMs = 30;  // while output streams, the screen is drawn this often

// What a wait does with the cells: draw them now, or wait due_ms for the frame (-1: nothing
// is to be drawn).
struct FrameChoice {
  bool draw = false;
  int due_ms = -1;
};
// now and last_wait_draw (the last draw a wait made) on the monotonic clock; dirty: the cells
// changed since the last draw.
FrameChoice FrameAtWait(int64_t now, bool dirty, int64_t last_wait_draw);
// A change while the console writes: true when the screen, changed since dirty_since, is due
// to be drawn now.
bool DrawWhileStreaming(int64_t now, int64_t dirty_since);

}  // namespace plat::linux_platform
