// The sysop's terminal while a node is watched: taken raw, written without blocking on a
// descriptor of its own (a source of the event loop that wants room only while output
// waits), read as a source of the loop, and put back as found at the end. The signal handlers
// put it back too, on a fault or a stop (and take it raw again after the continue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace watcher {

// Output the terminal has not taken yet, at most.
constexpr size_t kTermBound = 256 * 1024;

// Takes the terminal: standard input raw when it is a terminal (on_keys gets what is typed,
// and once with nothing at its end), standard output written without blocking. Installs the
// signal handlers (platform/linux signals: flags and the wake pipe).
void TermTake(void (*on_keys)(std::string_view typed));
// Queues output. False when it would pass the bound: what waited and was not begun is
// dropped for it, and what the terminal shows is behind (to be drawn afresh once TermIdle).
bool TermWrite(std::string_view bytes);
// True when the terminal has taken everything.
bool TermIdle();
// Waits until the deadline (MonotonicMs) at most for the terminal to take what waits; what it
// has not taken by then is forgotten.
void TermDrain(int64_t deadline);
// The terminal's settings as found (what was typed and not read is dropped); no more keys.
void TermPutBack();

}  // namespace watcher
