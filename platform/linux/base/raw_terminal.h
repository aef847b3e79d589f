// One way to set a terminal raw and put it back, for the sysop's terminal and for a caller's
// line on a terminal (a pty, a serial device). Every terminal taken is remembered with its
// settings as found, on a descriptor of its own, so that the end of the run, a crash handler and
// a stop (SIGTSTP) can put it back even when the descriptor it was taken on is closed by then.
#pragma once

namespace plat::linux_platform {

// What the terminal is used for. Every kind reads a byte at a time with no echo, no line
// editing, no signal keys, no flow control and no CR/LF translation; the screen and the line
// also end output processing, and the line gets 8 data bits without parity.
enum class RawUse { kKeys, kScreen, kLine };

// Saves fd's settings; -1 when fd is no terminal or no room is left. SetRaw then applies
// the kind's settings (false when the terminal refused them). A terminal taken twice (the
// sysop's terminal named as the line) keeps the settings found the first time, so that putting
// either back, in any order, leaves it as it was before the run.
int TerminalSave(int fd, RawUse use);
bool TerminalSetRaw(int slot);
// Saves and sets raw in one step.
int TerminalTakeRaw(int fd, RawUse use);

// Puts one terminal back as found (flush_input: drop what was typed and not read); a slot
// already put back is left alone. Never waits for output to drain (a terminal that takes no
// output cannot hold the end of the run).
void TerminalPutBack(int slot, bool flush_input);

// From a signal handler (async-signal-safe): every terminal still taken back as found (a crash,
// a stop), and raw again (the continue after a stop).
void TerminalsPutBackInSignal();
void TerminalsSetRawInSignal();

}  // namespace plat::linux_platform
