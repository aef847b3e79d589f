// The services table for a real Linux process: the sysop's terminal as the PC's screen and
// keyboard, the clocks, the signals, the probes of a plain single-tasking DOS, and the caller's
// line (serial.cpp).
#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/linux/keyboard.h"
#include "platform/linux/serial.h"
#include "platform/linux/term_draw.h"
#include "platform/linux/watch_server.h"  // watch
#include "platform/platform.h"

namespace plat::linux_platform {

namespace {

constexpr int kStreamDrawMs = 30;  // while output streams, the screen is drawn this often
constexpr int kFrameMs = 10;       // a wait for keys draws the screen at most this often
constexpr uint16_t kCursorHidden = 0x2000;

// Set by the signal handlers; each signal also writes a byte to the wake pipe so that a wait
// in poll() returns.
volatile sig_atomic_t g_sig_break = 0;
volatile sig_atomic_t g_sig_hangup = 0;
volatile sig_atomic_t g_sig_winch = 0;
int g_wake[2] = {-1, -1};

// A terminal we set raw, with its settings as found. A plain array: the crash handler reads it.
struct SavedTerminal {
  int fd;
  termios tio;
};

struct LinuxState {
  int argc = 0;
  char** argv = nullptr;
  bool line_on_stdio = false;
  bool interactive = false;
  int key_fd = -1;  // the sysop's keyboard (standard input when it is a terminal), -1 none
  SavedTerminal saved[2];
  int saved_count = 0;
  bool finished = false;  // the terminal was put back
  bool exiting = false;

  KeyDecoder decoder;
  std::string keys;  // the type-ahead, in the PC's form
  int64_t escape_due = 0;
  bool key_break = false;  // Ctrl-C typed
  bool hangup_noted = false;

  TermScreen term;
  bool dirty = false;
  int64_t dirty_since = 0;         // when the cells first changed after the last draw
  int64_t last_wait_draw = -1000;  // the last draw made by a wait for keys
  uint16_t cursor_shape = 0x0607;

  std::string plain;  // plain console text not yet written
};
LinuxState g;

void OnSignal(int sig) {
  int saved_errno = errno;
  if (sig == SIGINT) {
    g_sig_break = 1;
  } else if (sig == SIGWINCH) {
    g_sig_winch = 1;
  } else {
    g_sig_hangup = 1;
    // Only sets a flag: a send blocked on a caller who stopped reading gives up at once.
    serial::DropCarrier();
  }
  char b = 0;
  ssize_t r = write(g_wake[1], &b, 1);
  static_cast<void>(r);
  errno = saved_errno;
}

// A crash must not leave the sysop's terminal raw.
void OnFatalSignal(int sig) {
  static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  if (g.interactive) {
    ssize_t r = write(1, kReset, sizeof kReset - 1);
    static_cast<void>(r);
  }
  for (int i = 0; i < g.saved_count; ++i) tcsetattr(g.saved[i].fd, TCSANOW, &g.saved[i].tio);
  raise(sig);  // the handler was reset to the default on entry
}

int64_t MonotonicMsOp() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR && !g_sig_hangup) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      poll(&pfd, 1, 1000);
    } else {
      // The terminal is gone or stuck while a hang-up is pending: what it shows is unknown.
      if (fd == 1) g.term.valid = false;
      return;
    }
  }
}

void FlushPlain() {
  if (g.plain.empty()) return;
  const int fd = g.line_on_stdio ? 2 : 1;
  // A terminal set raw for the caller's line does no output processing: give it CR LF.
  termios tio{};
  if (tcgetattr(fd, &tio) == 0 && (tio.c_oflag & OPOST) == 0) {
    std::string crlf;
    crlf.reserve(g.plain.size() + 16);
    for (char c : g.plain) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    WriteAll(fd, crlf);
  } else {
    WriteAll(fd, g.plain);
  }
  g.plain.clear();
}

void QueryTerminalSize() {
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    g.term.rows = ws.ws_row;
    g.term.cols = ws.ws_col;
  } else {
    g.term.rows = kScreenRows;
    g.term.cols = kScreenCols;
  }
}

// Brings the terminal up to date with the cells.
void Draw() {
  if (g.dirty && !g.finished) WatchPublish();  // watch: each frame to the watchers too
  if (!g.interactive) g.dirty = false;         // watch: no terminal, the watchers had it
  if (!g.interactive || g.finished || !g.dirty) return;
  g.dirty = false;
  std::string out;
  if (g_sig_winch) {
    g_sig_winch = 0;
    QueryTerminalSize();
    out = "\x1b[0m\x1b[2J";
    g.term.valid = false;
    g.term.attr = -1;
    g.term.row = 0;
  }
  int col = 0, row = 0;
  ConCursorScreen(&col, &row);
  TermDrawFrame(&g.term, ScreenCells(), col, row, (g.cursor_shape & kCursorHidden) == 0, &out);
  WriteAll(1, out);
}

// Everything the console wrote goes out before a wait.
void Flush() {
  FlushPlain();
  Draw();
}

void DrainWake() {
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

// Acts on the signals seen since the last call. A hang-up before the door is open ends the
// process; once it is open the line counts as gone and the door ends the call itself.
void NoteSignals() {
  if (g.exiting) return;
  if (g_sig_winch) {
    g.dirty = true;
    Draw();  // the terminal's new size: drawn afresh
  }
  if (g_sig_hangup && !g.hangup_noted) {
    if (!DoorIsOpen()) Halt(1);
    g.hangup_noted = true;
    serial::DropCarrier();
  }
}

// Reads what the keyboard has, without waiting, and decodes it.
void PumpKeys() {
  while (g.key_fd >= 0) {
    pollfd p{g.key_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    char buf[256];
    ssize_t n = (p.revents & POLLIN) ? read(g.key_fd, buf, sizeof buf) : 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      g.key_fd = -1;  // the terminal went away
      break;
    }
    if (KeyDecode(&g.decoder, std::string_view(buf, static_cast<size_t>(n)), &g.keys))
      g.key_break = true;
    g.escape_due = MonotonicMsOp() + kEscapeWaitMs;
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  if (KeyDecodeHolding(g.decoder) && MonotonicMsOp() >= g.escape_due)
    KeyDecodeFlush(&g.decoder, &g.keys);
  if (WatchTakeKeys(&g.keys)) g.key_break = true;  // watch: keys typed at a watcher
}

// A wait of timeout_ms (-1: no limit) shortened to when a held escape sequence is due.
int EscapeBound(int timeout_ms) {
  if (!KeyDecodeHolding(g.decoder)) return timeout_ms;
  int64_t left = std::max<int64_t>(g.escape_due - MonotonicMsOp(), 0);
  return timeout_ms < 0 ? static_cast<int>(left)
                        : static_cast<int>(std::min<int64_t>(timeout_ms, left));
}

// Sleeps until a signal, or (with_input) a key or a line event, or timeout_ms have passed.
void Sleep(int timeout_ms, bool with_input) {
  pollfd fds[3 + kWatchPollMax];  // watch: room for the watch sockets
  int n = 0;
  fds[n++] = pollfd{g_wake[0], POLLIN, 0};
  const int watch_n = WatchPollFds(fds + n);  // watch
  n += watch_n;                               // watch
  if (with_input) {
    if (g.key_fd >= 0) fds[n++] = pollfd{g.key_fd, POLLIN, 0};
    int line = serial::PollFd();
    if (line >= 0) fds[n++] = pollfd{line, POLLIN, 0};
  }
  int r = poll(fds, static_cast<nfds_t>(n), timeout_ms);
  if (r < 0 || (fds[0].revents & POLLIN)) DrainWake();
  if (r > 0) WatchOnReady(fds + 1, watch_n);  // watch
  // A caller's byte is taken in at once: the door's next status call then finds it waiting
  // without another read.
  if (r > 0 && with_input && fds[n - 1].fd == serial::PollFd() && fds[n - 1].revents != 0)
    serial::TakeInput();
}

bool BreakPendingOp() {
  return g_sig_break || g.key_break;
}

// A noted Ctrl-Break counts as a key press, so that the next key read acts on it.
bool KeyPressedOp() {
  NoteSignals();
  PumpKeys();
  return !g.keys.empty() || BreakPendingOp();
}

uint8_t ReadKeyOp() {
  Flush();
  for (;;) {
    NoteSignals();
    PumpKeys();
    if (!g.keys.empty()) {
      auto k = static_cast<uint8_t>(g.keys.front());
      g.keys.erase(0, 1);
      return k;
    }
    if (BreakPendingOp()) return 3;
    if (g.hangup_noted) {
      // The call is over: an extended key that means nothing hands control back to the door,
      // whose next look at the line finds the carrier gone.
      g.keys.push_back('\0');
      return 0;
    }
    Sleep(EscapeBound(-1), true);
  }
}

void ClearKeyboardOp() {
  g.keys.clear();
  g.decoder = KeyDecoder{};
  g.key_break = false;
  g_sig_break = 0;
  if (g.key_fd >= 0) tcflush(g.key_fd, TCIFLUSH);
}

bool HangupPendingOp() {
  NoteSignals();
  return g.hangup_noted;
}

DosDateTime LocalTimeOp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  DosDateTime d;
  d.year = static_cast<uint16_t>(t.tm_year + 1900);
  d.month = static_cast<uint8_t>(t.tm_mon + 1);
  d.day = static_cast<uint8_t>(t.tm_mday);
  d.hour = static_cast<uint8_t>(t.tm_hour);
  d.minute = static_cast<uint8_t>(t.tm_min);
  d.second = static_cast<uint8_t>(std::min(t.tm_sec, 59));  // a leap second is not a DOS time
  d.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
  return d;
}

void DelayOp(uint32_t ms) {
  serial::SendQueued();
  Flush();
  const int64_t until = MonotonicMsOp() + ms;
  for (;;) {
    NoteSignals();
    int64_t left = until - MonotonicMsOp();
    if (left <= 0) return;
    Sleep(static_cast<int>(std::min<int64_t>(left, 60000)), false);
  }
}

void ReleaseTimeSliceOp(int32_t max_ms) {
  serial::SendQueued();
  // The local screen is drawn at a frame rate while the door waits for keys: a caller typing
  // fast gets each echo without waiting for the sysop's screen, which follows within a frame.
  FlushPlain();
  if (g.dirty) {
    int64_t now = MonotonicMsOp();
    int64_t since = now - g.last_wait_draw;
    if (since >= kFrameMs) {
      Draw();
      g.last_wait_draw = now;
    } else {
      max_ms = std::min<int32_t>(max_ms, static_cast<int32_t>(kFrameMs - since));
    }
  }
  NoteSignals();
  PumpKeys();
  // A line found gone (a failed send, the peer's end of stream) is no longer polled: without
  // this the wait would sleep out its slice before the carrier watch sees the loss.
  if (!g.keys.empty() || BreakPendingOp() || g.hangup_noted || serial::InputBuffered() ||
      serial::LineLost())
    return;
  Sleep(EscapeBound(std::max<int32_t>(max_ms, 0)), true);
  NoteSignals();
}

void BellOp() {
  if (g.interactive && !g.finished) WriteAll(1, "\a");
}

void ScreenChangedOp() {
  if (!g.interactive && !WatchActive()) return;  // watch: also for watchers
  // Drawn before the next wait; here only once changes have kept coming for a while (a long
  // screen streaming out), so that a key's echo leaves for the line before the screen is drawn.
  int64_t now = MonotonicMsOp();
  if (!g.dirty) {
    g.dirty = true;
    g.dirty_since = now;
    return;
  }
  if (now - g.dirty_since >= kStreamDrawMs) Draw();
}

// Plain console text: CR LF and LF end a line, a lone CR and the bell are dropped, every other
// byte is its code page 437 glyph.
void PlainTextOp(const char* bytes, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 10) {
      g.plain.push_back('\n');
    } else if (b == 13 || b == 7) {
      continue;
    } else if (b >= 0x20 && b < 0x7F) {
      g.plain.push_back(static_cast<char>(b));
    } else {
      g.plain += Cp437ToUtf8(b);
    }
  }
  if (g.plain.find('\n') != std::string::npos || g.plain.size() >= 4096) FlushPlain();
}

bool InteractiveOp() {
  return g.interactive;
}

// The door sees DOS 7.10: a current DOS level with long-standing services. Nothing on Linux
// answers the multitasker probes, so the door takes the machine for a plain DOS of that level.
uint16_t DosVersionOp() {
  return 0x0A07;
}
DesqviewAnswer DesqviewProbeOp() {
  return DesqviewAnswer{};
}
void DesqviewApiOp(uint16_t) {}
uint16_t WindowsProbeOp() {
  return 0x0000;
}
// File sharing is there: the deny-write opens become advisory locks (dosfile.cpp).
uint8_t ShareProbeOp() {
  return 0xFF;
}

// The right Shift key cannot be read from a terminal; QSCAN_CREDITS=1 stands for holding it.
uint8_t ShiftStateOp() {
  const char* v = std::getenv("QSCAN_CREDITS");
  return (v != nullptr && std::string_view(v) == "1") ? 0x01 : 0x00;
}
uint8_t VideoModeOp() {
  return 3;
}
uint8_t BiosColumnsOp() {
  return kScreenCols;
}
uint8_t BiosRowsOp() {
  return kScreenRows - 1;
}
uint16_t CursorShapeOp() {
  return g.cursor_shape;
}
void SetCursorShapeOp(uint16_t shape) {
  g.cursor_shape = shape;
  ScreenChangedOp();
}
void TimeSliceOp() {}

bool CountryInfoOp(uint16_t* country, uint16_t* codepage) {
  *country = 1;
  *codepage = 437;
  return true;
}
const uint8_t* UpperTableOp(uint16_t, uint16_t) {
  return kCp437UpperTable;
}

bool GetEnvOp(const std::string& name, std::string* value) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return false;
  *value = v;
  return true;
}
int ArgCountOp() {
  return std::max(g.argc - 1, 0);
}
std::string ArgOp(int i) {
  return (i >= 0 && i < g.argc) ? std::string(g.argv[i]) : std::string();
}

void RestoreTerminals() {
  for (int i = g.saved_count - 1; i >= 0; --i) tcsetattr(g.saved[i].fd, TCSAFLUSH, &g.saved[i].tio);
  g.saved_count = 0;
}

// The last screen drawn, the terminal's colours and cursor back, the cursor on the line below
// the last one used so that the shell's prompt follows, the terminal settings as found.
void FinishTerminal() {
  if (g.finished) return;
  FlushPlain();
  if (g.interactive) {
    g.dirty = true;
    Draw();
    std::string out = "\x1b[0m\x1b[?25h";
    int last = TermLastUsedRow(g.term);
    out += last == 0 ? std::string("\x1b[1;1H") : "\x1b[" + std::to_string(last) + ";1H\r\n";
    WriteAll(1, out);
  }
  g.finished = true;
  RestoreTerminals();
}

[[noreturn]] void ExitProcessOp(int code) {
  g.exiting = true;
  std::fflush(nullptr);
  serial::SendQueuedWithin(2000);
  FinishTerminal();
  WatchStop();  // watch: the last frame and the end of the call to the watchers
  serial::Restore();
  const std::string& report = PendingReport();
  if (!report.empty()) WriteAll(2, report + "\n");
  std::fflush(nullptr);
  _exit(code);
}

// On the end-of-run chain: the console's last output is shown before the chain's end.
void ExitRoutine() {
  Flush();
}

// A process that ends without Halt (main returning, exit()) puts the terminal back too.
void AtExit() {
  if (g.exiting) return;
  g.exiting = true;
  FinishTerminal();
  WatchStop();  // watch
  serial::Restore();
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Saves a terminal's settings and sets it raw: no echo, no line editing, no signal keys, no
// flow control, no CR/LF translation; with_output also ends output processing (the screen).
void TakeTerminal(int fd, bool with_output) {
  termios tio{};
  if (g.saved_count >= 2 || tcgetattr(fd, &tio) != 0) return;
  g.saved[g.saved_count++] = SavedTerminal{fd, tio};
  tio.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (with_output) tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
}

void InstallSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal ends a wait
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGWINCH}) sigaction(sig, &sa, nullptr);

  // Crash signals, where nothing else (a sanitizer) handles them already.
  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      sigaction(sig, &fatal, nullptr);
  }
}

const Ops kOps = {
    .key_pressed = KeyPressedOp,
    .read_key = ReadKeyOp,
    .break_pending = BreakPendingOp,
    .clear_keyboard = ClearKeyboardOp,
    .hangup_pending = HangupPendingOp,
    .monotonic_ms = MonotonicMsOp,
    .local_time = LocalTimeOp,
    .delay_ms = DelayOp,
    .release_time_slice = ReleaseTimeSliceOp,
    .bell = BellOp,
    .screen_changed = ScreenChangedOp,
    .trace_console_char = nullptr,
    .plain_text = PlainTextOp,
    .interactive_screen = InteractiveOp,
    .dos_version = DosVersionOp,
    .desqview_probe = DesqviewProbeOp,
    .desqview_api_level = DesqviewApiOp,
    .windows_probe = WindowsProbeOp,
    .share_probe = ShareProbeOp,
    .shift_state = ShiftStateOp,
    .video_mode = VideoModeOp,
    .bios_columns = BiosColumnsOp,
    .bios_rows_minus1 = BiosRowsOp,
    .cursor_shape = CursorShapeOp,
    .set_cursor_shape = SetCursorShapeOp,
    .time_slice_desqview = TimeSliceOp,
    .time_slice_int2f = TimeSliceOp,
    .country_info = CountryInfoOp,
    .upper_table = UpperTableOp,
    .get_env = GetEnvOp,
    .arg_count = ArgCountOp,
    .arg = ArgOp,
    .serial_init = serial::Init,
    .serial_deinit = serial::Deinit,
    .serial_transmit = serial::Transmit,
    .serial_receive = serial::Receive,
    .serial_status = serial::Status,
    .serial_flush = serial::Flush,
    .serial_info = serial::Info,
    .exit_process = ExitProcessOp,
};

}  // namespace

void Start(int argc, char** argv) {
  g.argc = argc;
  g.argv = argv;
  Install(&kOps);
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("qscan: pipe");
    _exit(1);
  }
  InstallSignals();

  g.line_on_stdio = serial::LineOnStdio();
  g.interactive = isatty(1) != 0 && !g.line_on_stdio;
  if (isatty(0) != 0 && !g.line_on_stdio) g.key_fd = 0;
  if (g.interactive) TakeTerminal(1, true);
  if (g.key_fd >= 0 && !(g.interactive && SameTerminal(0, 1))) TakeTerminal(0, false);

  AddExitProc(ExitRoutine);
  std::atexit(AtExit);

  if (g.interactive) {
    QueryTerminalSize();
    WriteAll(1, "\x1b[0m\x1b[H\x1b[2J");
    g.dirty = true;
    Draw();
  }
}

}  // namespace plat::linux_platform
