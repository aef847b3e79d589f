// The services of the PC that the door and the host program are written against: the BIOS
// keyboard and video answers, the DOS clock, environment and version, the multitasker probes,
// the files on the disk, the serial driver on the caller's line and the end of the process.
//
// Every service goes through one small table of functions (Ops). The Linux table lives in
// platform/linux, a scripted one for unit tests in platform/sim. The text console over the
// 80x25 cells (console.h) and the DOS file services (dosfile.h) are shared by both tables and
// written over the table's slots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "userbase/user_info.h"

namespace plat {

// DOS date and time as the DOS services report it.
struct DosDateTime {
  uint16_t year = 1980;
  uint8_t month = 1, day = 1;
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Answer of the DESQview probe (set-date with CX:DX = 'DESQ'): DOS answers al = 0xFF.
struct DesqviewAnswer {
  uint8_t al = 0xFF, bh = 0, bl = 0;
};

// What the DOS, BIOS and multitasker probes answer, fixed for a run: the Linux table answers as
// a plain DOS 7.10 with SHARE and a colour text screen, the simulated PC as a test sets it.
struct DosAnswers {
  uint16_t dos_version = 0;  // major in the low byte, minor in the high byte (as AX of 30h)
  DesqviewAnswer desqview{};
  uint16_t windows_ax = 0;  // AX after int 2Fh AX=1600h: AL major, AH minor
  uint8_t share_al = 0;     // AL after int 2Fh AX=1000h: 0xFF when installed
  uint8_t shift_state = 0;  // BIOS extended shift state, bit 0 right Shift
  uint8_t video_mode = 0;
  uint8_t bios_columns = 0;      // 0040:004A
  uint8_t bios_rows_minus1 = 0;  // 0040:0084
  // Country information, unless DOS refuses it (country_ok false). The upper-case table (when
  // upper_table_ok) is 2 bytes of count (128) and the upper-case forms of 80h..FFh.
  bool country_ok = false;
  uint16_t country = 0, codepage = 0;
  bool upper_table_ok = false;
  uint8_t upper_table[130] = {};
};

// What the serial driver's information call gives the door: the revision of the standard it
// follows and its identification text.
struct SerialInfo {
  uint8_t spec_version = 0;
  std::string ident;
};

// Bits of the serial status word: high byte line status, low byte modem status.
constexpr uint16_t kStatusRxReady = 0x0100;  // AH bit 0: a received character is waiting
constexpr uint16_t kStatusCarrier = 0x0080;  // AL bit 7: carrier detected
constexpr uint16_t kSerialSignature = 0x1954;

// What a path on the host's file system names (links followed).
enum class FileKind : uint8_t { kMissing, kRegular, kDirectory, kOther };

// A line named by a drop file rather than by the sysop's settings: the handle the board gave
// the door (-1 when it gave none that is open: then the door's standard input and output may
// be the line, spoken to in plain bytes), whether the handle's line speaks telnet, and whether
// the file calls it a local call.
struct LineChoice {
  int port = 0;  // the driver's index (COM1 is 0)
  int descriptor = -1;
  bool telnet = false;
  bool local = false;  // DOOR32.SYS comm type 0
};
// What became of a choice: the call has a line (the choice's, or the sysop's setting for the
// port), it is a local call, or the choice is refused (a handle that may not be the line).
enum class LineAnswer : uint8_t { kLine, kLocal, kRefused };

// A board's user base other than Telegard's (userbase/), as the user-base slots found it.
struct UserBase {
  userbase::Kind kind = userbase::Kind::kSynchronet;
  std::string file;  // the base's main file as a host path (.../user/user.tab, .../user.lst)
  std::string dir;   // the directory the board's configuration is looked for in ("" for none)
};
// The answer to a name asked of a user base. kLocked: the board holds the record (or the
// file) locked at this moment; asking again later may succeed.
enum class UserLookup : uint8_t { kFound, kNotFound, kLocked, kError };
// Why a user base could not be read: the runtime's error number (the DOS error of the open or
// read, 100 for a file cut short, 106 for a field of the wrong form) and a text that names the
// file, and the record where there is one.
struct UserBaseError {
  int code = 0;
  std::string text;
};

// The table's slots come in groups, each under its heading; both tables (platform/linux's
// table.cpp, platform/sim) fill them in this order under the same headings.
struct Ops {
  // --- Keyboard ---
  // Local keyboard. read_key blocks until a key is there; extended keys come as 0 then the
  // scan code. break_pending is true once Ctrl-Break was noted (Ctrl-C, SIGINT) and not yet
  // acted on; clear_keyboard empties the type-ahead.
  bool (*key_pressed)();
  uint8_t (*read_key)();
  bool (*break_pending)();
  void (*clear_keyboard)();
  // A hang-up was signalled (SIGHUP, SIGTERM): the call is to end through its lost-carrier
  // path. Also reported as a lost carrier by the line.
  bool (*hangup_pending)();

  // --- Clock ---
  // monotonic_ms never jumps with the wall clock; local_time is the DOS date and time.
  int64_t (*monotonic_ms)();
  DosDateTime (*local_time)();
  void (*delay_ms)(uint32_t ms);
  // Release of a time slice: sleep until a local key, a line event (a byte, a hang-up) or
  // max_ms have passed, whichever comes first. Queued line output is sent first.
  void (*release_time_slice)(int32_t max_ms);

  // --- Console ---
  // The console's side effects: the bell, and "the cells changed" (a real terminal is redrawn
  // before the next wait).
  void (*bell)();
  void (*screen_changed)();
  // Plain text that the console writes while no interactive screen exists (see console.h).
  void (*plain_text)(const char* bytes, size_t len);
  bool (*interactive_screen)();
  // The local screen is shown somewhere: on the sysop's terminal (interactive_screen) or to a
  // watcher of the node. While it is, the status line's clock is kept up to the second.
  bool (*screen_shown)();
  // The cursor's shape (as int 10h AH=01h/03h keep it: start and end lines, 2000h hidden).
  uint16_t (*cursor_shape)();
  void (*set_cursor_shape)(uint16_t shape);

  // --- Probes ---
  // The DOS, multitasker and BIOS answers (the table's own, valid for the whole run), and the
  // multitasker calls the door makes: the DESQview API level and the time slices given back.
  const DosAnswers* dos;
  void (*desqview_api_level)(uint16_t bx);
  void (*time_slice_desqview)();  // int 15h AX=1000h
  void (*time_slice_int2f)();     // int 2Fh AX=1680h

  // --- Process ---
  // Environment and command line. get_env returns false when the variable is unset; it is
  // the one way the program reads its environment.
  bool (*get_env)(const std::string& name, std::string* value);
  int (*arg_count)();
  std::string (*arg)(int i);  // 1-based; 0 is the program

  // --- Files ---
  // The host's file system, reached by host paths. The DOS file services (dosfile.h) turn
  // board paths into host paths and keep the DOS rules; these slots only reach the files.
  // Files are opened for reading only; a handle is the slots' own number for an open file.
  // kMissing when nothing can be found there; *error is then 0 when the path names nothing,
  // and the DOS error number when the system could not tell (access denied, a read fault).
  FileKind (*file_kind)(const std::string& path, int* error);
  // The names in a directory, "." and ".." included, in the directory's own order. Returns 0
  // or the DOS error number of the failure (3 when there is no such directory, 4 with too
  // many files open, 5 when it may not be read).
  int (*list_directory)(const std::string& dir, std::vector<std::string>* names);
  // Opens without ever blocking (on a pipe or a device); *kind and *size describe what was
  // opened. Returns 0 or the DOS error number of the refusal (2, 3, 4, 5, 8 or 161).
  int (*file_open)(const std::string& path, int* handle, FileKind* kind, uint64_t* size);
  // A shared lock over the whole file, however long it grows; false while another process
  // holds a write lock on any part of it. Where the file system keeps no locks it succeeds.
  bool (*file_lock_shared)(int handle);
  // Reads up to len bytes at byte position pos; *got is the count, short only at the end of
  // the file. False for a read error.
  bool (*file_read)(int handle, uint64_t pos, void* buf, size_t len, size_t* got);
  bool (*file_close)(int handle);  // also lets go of the lock; false when the close failed
  // The system's own words for the last failure of a file slot ("Too many open files").
  std::string (*file_error_reason)();

  // --- User bases ---
  // The user bases of the boards other than Telegard (whose files the host reads through the
  // DOS file services). userbase_locate looks at place (a board's directory, a data directory
  // or a base's main file, as a host path) for a base of the given kind, or of any kind when
  // none is given; false when there is none, *looked_for then says what was looked for (left
  // empty when no kind was given and the place shows no sign of any board).
  bool (*userbase_locate)(const std::string& place, std::optional<userbase::Kind> kind,
                          UserBase* base, std::string* looked_for);
  // Opens the base to see that it may be read and counts its user records; false with *error.
  bool (*userbase_open)(const UserBase& base, uint32_t* users, UserBaseError* error);
  // The active user whose name matches name (as the board matches names), read under the
  // board's own lock, never waiting for it: kLocked while the board holds it. Times are
  // local on return. Deleted and inactive users are never found.
  UserLookup (*userbase_find)(const UserBase& base, const std::string& name,
                              userbase::UserInfo* info, UserBaseError* error);
  // The board's name as its own configuration gives it; empty when it gives none.
  std::string (*userbase_board_name)(const UserBase& base);

  // --- Serial ---
  // The serial driver on the caller's line; port is the driver's index (COM1 is 0).
  uint16_t (*serial_init)(int port);  // kSerialSignature when a driver serves the port
  void (*serial_deinit)(int port);
  void (*serial_transmit)(int port, uint8_t ch);  // queued; waits while the queue is full
  uint8_t (*serial_receive)(int port);
  uint16_t (*serial_status)(int port);
  void (*serial_flush)(int port);  // returns once everything queued has been sent
  SerialInfo (*serial_info)(int port);
  // When the character serial_receive last gave came off the line (monotonic ms).
  int64_t (*serial_received_at)(int port);
  // A wait for room to send gives up at at_ms on the monotonic clock (the end of the caller's
  // time), as it does once the line is gone: the door then acts on the time at its next look.
  // 0: at no set time.
  void (*serial_give_up_at)(int port, int64_t at_ms);
  // The door names the port of its call before it opens the line (-1 for a local call): until
  // then any port's line may be standard input and output.
  void (*line_port)(int port);
  // The caller's line as a drop file names it, and what the call log shows of the line.
  // choose_line is given the line a drop file names (DOOR32.SYS: a handle and a comm type)
  // before the door opens; the sysop's own setting for that port, where there is one, wins
  // and the choice is then not looked at. *reason says why a choice is refused.
  // line_description is the call's line as the sysop would name it
  // ("FOSSIL_COM1=telnet:fd:3"), port being the driver's index.
  LineAnswer (*choose_line)(const LineChoice& choice, std::string* reason);
  std::string (*line_description)(int port);
  // line_failure says why the last serial_init found no line, in the system's words
  // ("Connection refused"), empty when it found one or a hang-up stopped it.
  std::string (*line_failure)();

  // --- Sysop ---
  // append_log adds one whole line to the call log that target names (a file, or "syslog"),
  // false when it cannot (the platform tells the sysop why).
  bool (*append_log)(const std::string& target, const std::string& line);
  // A diagnostic line for the sysop (diagnostics.h) goes to sysop_diagnostic; full_path gives
  // a host path as the system would find it (a relative one below the working directory), for
  // the sysop's messages.
  void (*sysop_diagnostic)(const std::string& text);
  std::string (*full_path)(const std::string& path);
  // End of the process, after the exit chain ran. Never returns (clang does not take
  // [[noreturn]] on a pointer member; Halt states it).
  void (*exit_process)(int code);
};

// The table in force. Install happens once at start (the Linux table in main, the simulated
// one in each unit test).
void Install(const Ops* ops);
const Ops& Active();
bool Installed();

// Whether the door is open (set by the door when it opens). A hang-up signal before that ends
// the process at once (exit code 1); after it the door ends the call itself.
void SetDoorOpen(bool open);
bool DoorIsOpen();

// Thin wrappers, so that callers read as calls of a service.
inline bool KeyPressed() {
  return Active().key_pressed();
}
inline int64_t MonotonicMs() {
  return Active().monotonic_ms();
}
inline DosDateTime LocalTime() {
  return Active().local_time();
}
inline void ReleaseTimeSlice(int32_t max_ms) {
  Active().release_time_slice(max_ms);
}

// The end-of-run chain. AddExitProc puts a routine at the head of the chain; Halt runs the
// chain, head first, then ends the process. RemoveExitProc takes a routine out (a routine
// that hands the chain back).
using ExitProc = void (*)();
void AddExitProc(ExitProc proc);
void RemoveExitProc(ExitProc proc);
[[noreturn]] void Halt(int code);

}  // namespace plat

namespace plat {
// The exit code of the Halt in progress (0 before any), for the routines of the chain; and
// whether a Halt is in progress.
int HaltCode();
bool Halting();
// Empties the end-of-run chain (tests).
void ResetExitChain();
}  // namespace plat
