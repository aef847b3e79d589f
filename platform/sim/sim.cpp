#include "platform/sim/sim.h"

#include <algorithm>
#include <deque>

#include "codec/cp437.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/dosfile.h"
#include "platform/linux/base/files.h"
#include "platform/linux/userbase/userbase_access.h"
#include "platform/runtime.h"

namespace sim {

namespace {

constexpr int64_t kScriptWaitLimitMs = 7LL * 24 * 3600 * 1000;  // a week of simulated time

struct Timed {
  int64_t at;
  uint8_t byte;
};

// The default values are the state every test starts from: Reset assigns a fresh object, so a new
// field needs a default here and then cannot carry over from one test to the next.
struct SimState {
  int64_t now = 0;
  int64_t wait_start = 0;
  plat::DosDateTime local{};
  std::deque<Timed> keys;
  std::deque<Timed> line;
  // In this time and the two below, -1 means not scheduled; 0 is a real time, the start of the
  // clock.
  int64_t break_at = -1;
  int64_t carrier_drop_at = -1;
  int64_t hangup_at = -1;
  bool driver_present = true;
  bool line_open = false;  // the driver was initialised: line bytes can wake a wait
  uint8_t spec_version = 5;
  std::string ident = "Simulated line driver";
  std::string line_out;
  std::vector<std::string> events;
  std::string plain;
  std::vector<std::string> log;  // call log lines
  std::vector<std::string> diagnostics;
  int line_port = -2;
  std::string chosen;  // the drop file's line (choose_line)
  // Kept beside chosen so that LineDescription shows the choice only for the port it was made for.
  int chosen_port = -1;
  int64_t received_at = 0;
  // Only stored for the test to read; no wait in the simulation is shortened by it.
  int64_t give_up_at = 0;
  bool interactive = true;
  Probes probes;
};
SimState g;

// A negative time means now, fixed when the script call is made: at clock 500, -1 gives 500, and a
// later Advance does not shift it.
int64_t At(int64_t at) {
  return at < 0 ? g.now : at;
}

void Log(std::string e) {
  g.events.push_back(std::move(e));
}

// The byte is appended raw, so a zero or control byte stays in the entry as one character after
// the space.
void Byte(const char* what, uint8_t b) {
  std::string e(what);
  e.push_back(' ');
  e.push_back(static_cast<char>(b));
  Log(std::move(e));
}

// Looks at the front alone, which is enough because LocalKeys and LineBytes keep their queues
// sorted by time.
bool Ready(const std::deque<Timed>& q) {
  return !q.empty() && q.front().at <= g.now;
}

void CheckScriptRanOut() {
  if (g.now - g.wait_start > kScriptWaitLimitMs) throw ScriptRanOut{};
}

// The time of the next scripted event after now, or -1.
int64_t NextEvent() {
  int64_t next = -1;
  auto consider = [&](int64_t t) {
    // Strictly later than now, so past events and the -1 of an unscheduled one drop out. At 100,
    // with a key at 250 and a carrier drop at 180, the result is 180.
    if (t > g.now && (next < 0 || t < next)) next = t;
  };
  if (!g.keys.empty()) consider(g.keys.front().at);
  if (!g.line.empty()) consider(g.line.front().at);
  consider(g.break_at);
  consider(g.carrier_drop_at);
  consider(g.hangup_at);
  return next;
}

bool HangupPending() {
  return g.hangup_at >= 0 && g.hangup_at <= g.now;
}
// The carrier is lost at the drop time itself: for a drop at 300 it is up at 299 and down at 300.
// A hang-up takes it down too.
bool CarrierUp() {
  return (g.carrier_drop_at < 0 || g.now < g.carrier_drop_at) && !HangupPending();
}

// --- the table ---

uint8_t ReadKeyOp() {
  if (!Ready(g.keys)) {
    if (g.keys.empty()) throw ScriptRanOut{};
    // Waiting is a jump to the key's time: at 100, a key due at 250 sets the clock to 250. A
    // Ctrl-Break scheduled in between is then pending, which is why plat::ReadKey asks for one
    // again after the read.
    g.now = std::max(g.now, g.keys.front().at);
  }
  uint8_t k = g.keys.front().byte;
  g.keys.pop_front();
  return k;
}

// Asking does not use the break up; it stays pending until ClearKeyboard or Reset removes it or
// LocalBreak moves it.
bool BreakPending() {
  return g.break_at >= 0 && g.break_at <= g.now;
}
// A noted Ctrl-Break counts as a key press, so that the next key read acts on it.
bool KeyPressed() {
  return Ready(g.keys) || BreakPending();
}
// Removes keys and a break scheduled for later as well, so script those after the program has
// cleared the keyboard.
void ClearKeyboard() {
  g.keys.clear();
  g.break_at = -1;
}

int64_t MonotonicMs() {
  return g.now;
}
// Does not run with the simulated clock: it stays at the value from SetLocalTime however far the
// clock moves.
plat::DosDateTime LocalTimeOp() {
  return g.local;
}

void DelayOp(uint32_t ms) {
  Log("delay " + std::to_string(ms));
  g.now += ms;
}

void ReleaseTimeSlice(int32_t max_ms) {
  Log("slice");
  // Input already there ends the slice with the clock unmoved, though the event is still logged.
  // Line bytes count only after serial_init.
  if (Ready(g.keys) || (g.line_open && Ready(g.line))) return;
  // At least 1 ms passes even for a zero or negative limit, so that a polling loop cannot stand
  // still in time.
  int64_t until = g.now + std::max<int32_t>(max_ms, 1);
  int64_t next = NextEvent();
  // Stops at the next scripted event so that the program sees it on time: at 1000 with a limit of
  // 500, a key due at 1200 ends the slice at 1200, not 1500.
  if (next >= 0 && next < until) until = next;
  g.now = until;
  CheckScriptRanOut();
}

void Bell() {
  Log("bell");
}
void ScreenChangedOp() {}
void TraceConsole(uint8_t ch) {
  Byte("con", ch);
}
void PlainTextOp(const char* bytes, size_t len) {
  g.plain.append(bytes, len);
}
bool Interactive() {
  return g.interactive;
}

void DesqviewApi(uint16_t bx) {
  Log("dv-api " + std::to_string(bx));
}
uint16_t CursorShape() {
  return g.probes.cursor_shape;
}
void SetCursorShape(uint16_t s) {
  g.probes.cursor_shape = s;
  Log("cursor " + std::to_string(s));
}
void SliceDv() {
  Log("dv-slice");
}
void Slice2f() {
  Log("2f-slice");
}
bool GetEnv(const std::string& name, std::string* value) {
  auto it = g.probes.env.find(name);
  if (it == g.probes.env.end()) return false;
  *value = it->second;
  return true;
}
int ArgCount() {
  return g.probes.args.empty() ? 0 : static_cast<int>(g.probes.args.size()) - 1;
}
std::string Arg(int i) {
  if (i < 0 || i >= static_cast<int>(g.probes.args.size())) return {};
  return g.probes.args[i];
}

// There is one simulated line whatever the port; the number shows only in the event.
uint16_t SerialInit(int port) {
  Log("init " + std::to_string(port));
  g.line_open = true;
  return g.driver_present ? plat::kSerialSignature : 0;
}
void SerialDeinit(int port) {
  Log("deinit " + std::to_string(port));
}
void SerialTransmit(int, uint8_t ch) {
  Byte("tx", ch);
  g.line_out.push_back(static_cast<char>(ch));
}
uint8_t SerialReceive(int port) {
  Log("rx " + std::to_string(port));
  if (!Ready(g.line)) {
    if (g.line.empty()) throw ScriptRanOut{};
    g.now = std::max(g.now, g.line.front().at);
  }
  uint8_t b = g.line.front().byte;
  // The scripted arrival, not the moment of reading: a byte due at 200 and read at 900 gives 200.
  g.received_at = std::max(g.line.front().at, int64_t{0});
  g.line.pop_front();
  return b;
}
// The two bits are independent, so bytes that have arrived can still be read after the carrier is
// lost.
uint16_t SerialStatus(int port) {
  Log("status " + std::to_string(port));
  uint16_t s = 0;
  if (Ready(g.line)) s |= plat::kStatusRxReady;
  if (CarrierUp()) s |= plat::kStatusCarrier;
  return s;
}
void SerialFlush(int port) {
  Log("flush " + std::to_string(port));
}
int64_t SerialReceivedAt(int) {
  return g.received_at;
}
void SerialGiveUpAt(int, int64_t at_ms) {
  g.give_up_at = at_ms;
}
plat::SerialInfo SerialInfoOp(int port) {
  Log("info " + std::to_string(port));
  return plat::SerialInfo{g.spec_version, g.ident};
}

// Ports count from 0 and the variables from 1: port 1 is FOSSIL_COM2.
std::string ComName(int port) {
  return "FOSSIL_COM" + std::to_string(port + 1);
}
// The order of the tests is the order of precedence: the sysop's variable, a descriptor, standard
// input and output, a local call, then refusal. The old choice is cleared first, so it cannot
// outlive a refusal; reason is written only when refusing.
plat::LineAnswer ChooseLine(const plat::LineChoice& choice, std::string* reason) {
  g.chosen.clear();
  g.chosen_port = choice.port;
  if (g.probes.env.count(ComName(choice.port)) != 0) return plat::LineAnswer::kLine;
  const std::string telnet = choice.telnet ? "telnet:" : "";
  if (choice.descriptor >= 0) {
    // Comes before the refusal test, so a local call with a descriptor is never refused.
    if (choice.local) return plat::LineAnswer::kLocal;
    if (!g.probes.line_refusal.empty()) {
      *reason = g.probes.line_refusal;
      return plat::LineAnswer::kRefused;
    }
    g.chosen = telnet + "fd:" + std::to_string(choice.descriptor);
    return plat::LineAnswer::kLine;
  }
  if (g.probes.stdio_is_stream) {
    g.chosen = "stdio";
    return plat::LineAnswer::kLine;
  }
  if (choice.local) return plat::LineAnswer::kLocal;
  *reason = "no descriptor and no stdio";
  return plat::LineAnswer::kRefused;
}
std::string LineDescription(int port) {
  auto it = g.probes.env.find(ComName(port));
  if (it != g.probes.env.end()) return ComName(port) + "=" + it->second;
  if (!g.chosen.empty() && g.chosen_port == port) return ComName(port) + "=" + g.chosen;
  return ComName(port) + "=(not set)";
}
bool AppendLog(const std::string& target, const std::string& line) {
  if (g.probes.log_fails) return false;
  g.log.push_back(target + ": " + line);
  return true;
}

void LinePortOp(int port) {
  g.line_port = port;
}
void SysopDiagnostic(const std::string& text) {
  g.diagnostics.push_back(text);
}
std::string LineFailure() {
  return g.driver_present ? std::string() : g.probes.line_failure;
}
// The simulated PC's files are the test's own paths, shown as given.
std::string FullPath(const std::string& path) {
  return path;
}

// Throwing keeps the promise not to return, and unwinding runs the destructors of the frames up to
// the test's catch.
[[noreturn]] void ExitProcess(int code) {
  throw Exited{code};
}

// The files are the real disk's (the tests write their board trees below /tmp).
const plat::Ops kOps = {
    // --- Keyboard ---
    .key_pressed = KeyPressed,
    .read_key = ReadKeyOp,
    .break_pending = BreakPending,
    .clear_keyboard = ClearKeyboard,
    .hangup_pending = HangupPending,
    // --- Clock ---
    .monotonic_ms = MonotonicMs,
    .local_time = LocalTimeOp,
    .delay_ms = DelayOp,
    .release_time_slice = ReleaseTimeSlice,
    // --- Console ---
    .bell = Bell,
    .screen_changed = ScreenChangedOp,
    .plain_text = PlainTextOp,
    .interactive_screen = Interactive,
    .screen_shown = Interactive,
    .cursor_shape = CursorShape,
    .set_cursor_shape = SetCursorShape,
    // --- Probes ---
    .dos = &g.probes,
    .desqview_api_level = DesqviewApi,
    .time_slice_desqview = SliceDv,
    .time_slice_int2f = Slice2f,
    // --- Process ---
    .get_env = GetEnv,
    .arg_count = ArgCount,
    .arg = Arg,
    // --- Files ---
    .file_kind = plat::files::Kind,
    .list_directory = plat::files::ListDirectory,
    .file_open = plat::files::Open,
    .file_lock_shared = plat::files::LockShared,
    .file_read = plat::files::Read,
    .file_close = plat::files::Close,
    .file_error_reason = plat::files::LastReason,
    // --- User bases ---
    .userbase_locate = plat::userbases::Locate,
    .userbase_open = plat::userbases::Open,
    .userbase_find = plat::userbases::Find,
    .userbase_board_name = plat::userbases::BoardName,
    // --- Serial ---
    .serial_init = SerialInit,
    .serial_deinit = SerialDeinit,
    .serial_transmit = SerialTransmit,
    .serial_receive = SerialReceive,
    .serial_status = SerialStatus,
    .serial_flush = SerialFlush,
    .serial_info = SerialInfoOp,
    .serial_received_at = SerialReceivedAt,
    .serial_give_up_at = SerialGiveUpAt,
    .line_port = LinePortOp,
    .choose_line = ChooseLine,
    .line_description = LineDescription,
    .line_failure = LineFailure,
    // --- Sysop ---
    .append_log = AppendLog,
    .sysop_diagnostic = SysopDiagnostic,
    .full_path = FullPath,
    .exit_process = ExitProcess,
};

}  // namespace

void Reset() {
  g = SimState{};
  // Has to follow the assignment above, which zeroes the table. The copy takes the source's
  // length, so the source must fit the 130 bytes of the probe.
  std::copy(std::begin(plat::kCp437UpperTable), std::end(plat::kCp437UpperTable),
            std::begin(g.probes.upper_table));
  g.probes.args = {"qscan"};
  plat::Install(&kOps);
  plat::ResetExitChain();
  plat::ClearPendingReport();
  plat::SetDiagnosticLog(nullptr);
  plat::ConReset();
  plat::SetConsoleTap(TraceConsole);
  plat::SetFileMode(plat::kModeCompat);
  plat::SetDoorOpen(false);
}

// A live reference into the global state: changes act on the next call, and after Reset it refers
// to the fresh values.
Probes& probe() {
  return g.probes;
}

int64_t Now() {
  return g.now;
}
void SetNow(int64_t ms) {
  g.now = ms;
}
// Scripted events passed over are not lost; they are simply due. The call log test's 3,725,000 ms
// is 1 hour, 2 minutes and 5 seconds.
void Advance(int64_t ms) {
  g.now += ms;
}
void SetLocalTime(const plat::DosDateTime& t) {
  g.local = t;
}

void LocalKeys(std::string_view bytes, int64_t at_ms) {
  for (char c : bytes) g.keys.push_back(Timed{At(at_ms), static_cast<uint8_t>(c)});
  // The stable sort keeps bytes of equal time in the order given, so a text at one time is read as
  // typed, while a later call may still insert earlier keys.
  std::stable_sort(g.keys.begin(), g.keys.end(),
                   [](const Timed& a, const Timed& b) { return a.at < b.at; });
}
void LocalBreak(int64_t at_ms) {
  g.break_at = At(at_ms);
}
void Hangup(int64_t at_ms) {
  g.hangup_at = At(at_ms);
}

void LineBytes(std::string_view bytes, int64_t at_ms) {
  for (char c : bytes) g.line.push_back(Timed{At(at_ms), static_cast<uint8_t>(c)});
  std::stable_sort(g.line.begin(), g.line.end(),
                   [](const Timed& a, const Timed& b) { return a.at < b.at; });
}
void DropCarrier(int64_t at_ms) {
  g.carrier_drop_at = At(at_ms);
}
void SetDriverPresent(bool present) {
  g.driver_present = present;
}
void SetDriverInfo(uint8_t spec_version, std::string ident) {
  g.spec_version = spec_version;
  g.ident = std::move(ident);
}
std::string& LineOutput() {
  return g.line_out;
}

std::vector<std::string>& Events() {
  return g.events;
}
void ClearEvents() {
  g.events.clear();
}
bool HasEvent(std::string_view prefix) {
  return CountEvents(prefix) > 0;
}
// Matches by prefix alone: "delay 5" also counts "delay 50", and an empty prefix counts every
// entry.
int CountEvents(std::string_view prefix) {
  return static_cast<int>(std::count_if(g.events.begin(), g.events.end(), [&](const auto& e) {
    return std::string_view(e).substr(0, prefix.size()) == prefix;
  }));
}

// Returns the raw cell bytes, trailing blanks included. The row is not checked, so it must lie on
// the screen.
std::string ScreenRow(int row) {
  std::string s;
  const plat::Cell* cells = plat::ScreenCells();
  for (int col = 1; col <= plat::kScreenCols; ++col)
    s.push_back(static_cast<char>(cells[(row - 1) * plat::kScreenCols + col - 1].ch));
  return s;
}
// Both coordinates start at 1: with 80 columns, column 5 of row 3 is cell 2 * 80 + 4 = 164.
uint8_t CharAt(int col, int row) {
  return plat::ScreenCells()[(row - 1) * plat::kScreenCols + col - 1].ch;
}
uint8_t AttrAt(int col, int row) {
  return plat::ScreenCells()[(row - 1) * plat::kScreenCols + col - 1].attr;
}

std::vector<std::string>& LogLines() {
  return g.log;
}

std::vector<std::string>& Diagnostics() {
  return g.diagnostics;
}
int LinePort() {
  return g.line_port;
}
std::string ChosenLine() {
  return g.chosen;
}

int64_t SerialGiveUp() {
  return g.give_up_at;
}

std::string& PlainText() {
  return g.plain;
}
void SetInteractive(bool interactive) {
  g.interactive = interactive;
}
// The report is held by the runtime, not in the simulated state, so Reset clears it with a call of
// its own.
std::string ExitReport() {
  return plat::PendingReport();
}

}  // namespace sim
