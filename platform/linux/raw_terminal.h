// One way to set a terminal raw and put it back, for the sysop's terminal and for a caller's
// line on a terminal (a pty, a serial device). Every terminal taken is remembered with its
// settings as found, so that the end of the run and a crash handler can put it back.
#pragma once

namespace plat::linux_platform {

// What the terminal is used for. Every kind reads a byte at a time with no echo, no line
// editing, no signal keys, no flow control and no CR/LF translation; the screen and the line
// also end output processing, and the line gets 8 data bits without parity.
enum class RawUse { kKeys, kScreen, kLine };

// Saves fd's settings; -1 when fd is no terminal or no room is left. SetRaw then applies
// the kind's settings (false when the terminal refused them).
int TerminalSave(int fd, RawUse use);
bool TerminalSetRaw(int slot);
// Saves and sets raw in one step.
int TerminalTakeRaw(int fd, RawUse use);

// Puts one terminal back as found (flush_input: drop what was typed and not read); a slot
// already put back is left alone.
void TerminalPutBack(int slot, bool flush_input);

// From a crash handler: every terminal still taken back as found (async-signal-safe).
void TerminalsPutBackInSignal();

}  // namespace plat::linux_platform
