#include "door/calllog.h"

#include <cstdint>
#include <string>

#include "codec/cp437.h"
#include "door/charset.h"
#include "door/door_state.h"
#include "door/dropfile.h"
#include "door/text.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "platform/runtime.h"
using namespace doortext;

namespace {

struct CallLog {
  std::string target;  // empty: no log
  bool failed = false;
  int64_t started_ms = 0;
  std::string reason;
  std::string reason_detail;  // fields after the reason (a line that could not be reached)
};
CallLog g_log;

// Before the start line: the start-up's report of its failure, and how many diagnostics the
// log was given.
struct EarlyLog {
  bool started = false;  // the start line was written (or tried): the call's end says the rest
  std::string failure;
  int said = 0;
};
EarlyLog g_early;

// In quotes, as UTF-8; a control byte never reaches the log.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : plat::Cp437ShownText(text)) {
    // A quote inside the text would otherwise end the field early: a"b is logged as "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char* EmulationName(uint8_t mode) {
  switch (mode) {
    case kGraphicsAscii:
      return "ASCII";
    case kGraphicsAnsi:
      return "ANSI";
    case kGraphicsAvatar:
      return "AVATAR";
    default:
      return "unknown";
  }
}

std::string LineName() {
  const DoorStateRecord& d = DoorState;
  if (d.BaudRate == 0) return "local";
  return plat::Active().line_description(d.ComPort - 1);
}

void Write(const std::string& event) {
  if (g_log.target.empty() || g_log.failed) return;
  const std::string line = "node " + LongToStr(DoorState.NodeNumber) + ": " + event;
  // Refused once (the platform says why), the call goes on without its log.
  if (!plat::Active().append_log(g_log.target, line)) g_log.failed = true;
}

// The reason for an end that no event named, from the exit code.
std::string ReasonOfCode(int code) {
  if (code == 255) return "Ctrl-Break";
  if (code == 0) return "door shutdown";
  return "exit code " + LongToStr(code);
}

void LogDiagnostic(const std::string& text) {
  Write("diagnostic text=" + Quoted(text));
}

std::string Elapsed() {
  const int64_t used = (plat::MonotonicMs() - g_log.started_ms) / 1000;
  return TwoDigits(static_cast<int32_t>(used / 3600)) + ":" +
         TwoDigits(static_cast<int32_t>(used % 3600 / 60)) + ":" +
         TwoDigits(static_cast<int32_t>(used % 60));
}

void LogEarlyDiagnostic(const std::string& text) {
  ++g_early.said;
  LogDiagnostic(text);
}

// A start that failed before the start line: what was said, then the end with the report.
void LogFailedStart() {
  if (g_early.started) return;
  plat::SetDiagnosticLog(LogEarlyDiagnostic);
  plat::SetDiagnosticLog(nullptr);
  std::string reason = g_early.failure;
  if (!plat::PendingReport().empty()) reason = plat::PendingReport();
  if (reason.empty() && g_early.said == 0) return;  // nothing failed (the help, a signal)
  const int code = plat::HaltCode();
  if (reason.empty()) reason = ReasonOfCode(code);
  Write("end reason=" + Quoted(reason) + " exit=" + LongToStr(code) + " time=" + Elapsed());
}

void LogEnd() {
  plat::SetDiagnosticLog(nullptr);  // the end line is the last
  const int code = plat::HaltCode();
  std::string reason = g_log.reason.empty() ? ReasonOfCode(code) : g_log.reason;
  if (!plat::PendingReport().empty()) {
    reason = plat::PendingReport();
    g_log.reason_detail.clear();
  }
  Write("end reason=" + Quoted(reason) + g_log.reason_detail + " exit=" + LongToStr(code) +
        " time=" + Elapsed());
}

}  // namespace

std::string g_user_base;  // the start line's users field, or empty

void CallLogUserBase(std::string_view base, uint32_t users) {
  if (base.empty()) {
    g_user_base.clear();
    return;
  }
  g_user_base = " users=" + Quoted(base) + " user_count=" + LongToStr(static_cast<int32_t>(users));
}

void CallLogBeforeStart() {
  g_early = EarlyLog{};
  g_log = CallLog{};
  if (!plat::Active().get_env("QSCAN_LOG", &g_log.target)) g_log.target.clear();
  if (g_log.target.empty()) return;
  g_log.started_ms = plat::MonotonicMs();
  plat::AddExitProc(LogFailedStart);
}

void CallLogStartFailed(std::string_view report) {
  g_early.failure = std::string(report);
}

void CallLogStart(std::string_view drop_file) {
  g_early.started = true;
  plat::RemoveExitProc(LogFailedStart);
  g_log = CallLog{};
  if (!plat::Active().get_env("QSCAN_LOG", &g_log.target)) g_log.target.clear();
  if (g_log.target.empty()) return;
  g_log.started_ms = plat::MonotonicMs();
  const DoorStateRecord& d = DoorState;
  std::string line = Quoted(LineName());
  // A line the drop file named, no setting of the sysop's (the log names it as one).
  if (DropFileNamedLine()) line += " line_from=\"drop file\"";
  Write("start caller=" + Quoted(d.UserName.str()) + " line=" + line +
        " speed=" + (d.BaudRate == 0 ? std::string("local") : LongToStr(d.BaudRate)) +
        " emulation=" + EmulationName(d.GraphicsMode) + " charset=" + CharsetName(d.CallerCharset) +
        (drop_file.empty() ? std::string() : " drop=" + Quoted(drop_file)) + g_user_base);
  plat::AddExitProc(LogEnd);
  plat::SetDiagnosticLog(LogDiagnostic);
}

void CallLogLookup(std::string_view name, bool found) {
  Write("lookup name=" + Quoted(name) + (found ? " found" : " not found"));
}

void CallLogEndReason(std::string_view reason) {
  g_log.reason = std::string(reason);
  // Drops the fields an earlier CallLogNoLine left, which would otherwise follow the new reason.
  g_log.reason_detail.clear();
}

void CallLogNoLine(std::string_view why) {
  g_log.reason = "no line";
  g_log.reason_detail = " line=" + Quoted(LineName()) + " error=" + Quoted(why);
}
