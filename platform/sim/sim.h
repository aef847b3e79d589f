// A scripted PC for unit tests: a settable clock, local keys and line bytes that become
// available at given times, the serial driver's traffic and calls recorded, and settable
// probe answers and environment (Probes::env, which get_env reads; the DOS drives too). The
// screen is the shared console cells (platform/console.h); the files are the real disk's.
// The door's own record is the door's to reset (the test fixtures do).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace sim {

// Thrown where the simulated process ends (Halt): the test catches it.
struct Exited {
  int code;
};
// Thrown when the program waits for input that the script will never give (no key or line
// byte is left to come, or a wait has gone on for a week of simulated time).
struct ScriptRanOut {};

// The PC's answers (the table's DosAnswers, read as the test leaves them) and the rest of what
// the PC is.
struct Probes : plat::DosAnswers {
  Probes() {
    dos_version = 0x1606;  // 6.22: major low byte, minor high byte
    windows_ax = 0x1600;   // int 2Fh unchanged: no Windows
    share_al = 0xFF;
    video_mode = 3;
    bios_columns = 80;
    bios_rows_minus1 = 24;
    country_ok = upper_table_ok = true;
    country = 1;
    codepage = 437;
    // upper_table: filled with code page 437 by Reset
  }
  uint16_t cursor_shape = 0x0607;
  std::map<std::string, std::string> env;
  std::vector<std::string> args;  // args[0] is the program name
  bool log_fails = false;         // append_log refuses every line
  std::string line_failure;       // line_failure's answer (with SetDriverPresent(false))
  // choose_line: a handle of 0 and up is an open descriptor the board handed over (unless
  // line_refusal is not empty: then it is refused so); none (-1) means standard input and
  // output when stdio_is_stream, else a local call or a refusal.
  std::string line_refusal;
  bool stdio_is_stream = false;
};

// Installs the simulated platform and resets everything: clock 0, no keys, no line traffic,
// probes as above (an empty environment), console cells blank, exit chain empty, the door not
// open, file mode 2.
void Reset();
Probes& probe();

// Clock.
int64_t Now();
void SetNow(int64_t ms);
void Advance(int64_t ms);
void SetLocalTime(const plat::DosDateTime& t);

// Local keyboard: every byte becomes pressed at time at_ms (default: now).
void LocalKeys(std::string_view bytes, int64_t at_ms = -1);
void LocalBreak(int64_t at_ms = -1);  // Ctrl-Break noted at that time
void Hangup(int64_t at_ms = -1);      // SIGHUP/SIGTERM at that time

// The caller's line.
void LineBytes(std::string_view bytes, int64_t at_ms = -1);
void DropCarrier(int64_t at_ms = -1);
void SetDriverPresent(bool present);  // whether serial_init answers 1954h
void SetDriverInfo(uint8_t spec_version, std::string ident);
std::string& LineOutput();  // every byte transmitted, in order

// Everything observable, in order, one entry each:
//   "con X" a byte written by the console (X the byte), "tx X" a byte transmitted,
//   "bell", "delay N", "slice", "init P", "deinit P", "flush P", "status P", "rx P", "info P",
//   "dv-api B", "dv-slice", "2f-slice", "cursor S".
std::vector<std::string>& Events();
void ClearEvents();
bool HasEvent(std::string_view prefix);  // some entry starts with prefix
// Count of entries starting with prefix.
int CountEvents(std::string_view prefix);

// Screen reading helpers.
std::string ScreenRow(int row);  // the 80 characters of a row (1-based)
uint8_t CharAt(int col, int row);
uint8_t AttrAt(int col, int row);

// Every line given to append_log, in order, as "TARGET: LINE".
std::vector<std::string>& LogLines();

// Plain text the console echoed while no interactive screen is drawn.
std::string& PlainText();
void SetInteractive(bool interactive);  // default true: no plain echo

// Every line given to sysop_diagnostic, in order; the port the door named (line_port, -2
// before it did).
std::vector<std::string>& Diagnostics();
int LinePort();
// The line a drop file chose, as the sysop would set it ("telnet:fd:3", "stdio"), or empty
// when none was chosen (or the sysop's setting won).
std::string ChosenLine();
// The time the door last gave serial_give_up_at (0 before it did).
int64_t SerialGiveUp();

// The exit report (RuntimeError) that the process left, if any.
std::string ExitReport();

}  // namespace sim
