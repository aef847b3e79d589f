#include "door/calllog.h"

#include <cstdint>
#include <string>

#include "codec/cp437.h"
#include "door/charset.h"
#include "door/door_state.h"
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

// In quotes, as UTF-8; a control byte never reaches the log.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : plat::Cp437ShownText(text)) {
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

void LogEnd() {
  plat::SetDiagnosticLog(nullptr);  // the end line is the last
  const int64_t used = (plat::MonotonicMs() - g_log.started_ms) / 1000;
  const int code = plat::HaltCode();
  std::string reason = g_log.reason.empty() ? ReasonOfCode(code) : g_log.reason;
  if (!plat::PendingReport().empty()) {
    reason = plat::PendingReport();
    g_log.reason_detail.clear();
  }
  Write("end reason=" + Quoted(reason) + g_log.reason_detail + " exit=" + LongToStr(code) +
        " time=" + TwoDigits(static_cast<int32_t>(used / 3600)) + ":" +
        TwoDigits(static_cast<int32_t>(used % 3600 / 60)) + ":" +
        TwoDigits(static_cast<int32_t>(used % 60)));
}

}  // namespace

void CallLogStart() {
  g_log = CallLog{};
  if (!plat::Active().get_env("QSCAN_LOG", &g_log.target)) g_log.target.clear();
  if (g_log.target.empty()) return;
  g_log.started_ms = plat::MonotonicMs();
  const DoorStateRecord& d = DoorState;
  Write("start caller=" + Quoted(d.UserName.str()) + " line=" + Quoted(LineName()) +
        " speed=" + (d.BaudRate == 0 ? std::string("local") : LongToStr(d.BaudRate)) +
        " emulation=" + EmulationName(d.GraphicsMode) + " charset=" + CharsetName(d.CallerCharset));
  plat::AddExitProc(LogEnd);
  plat::SetDiagnosticLog(LogDiagnostic);
}

void CallLogLookup(std::string_view name, bool found) {
  Write("lookup name=" + Quoted(name) + (found ? " found" : " not found"));
}

void CallLogEndReason(std::string_view reason) {
  g_log.reason = std::string(reason);
  g_log.reason_detail.clear();
}

void CallLogNoLine(std::string_view why) {
  g_log.reason = "no line";
  g_log.reason_detail = " line=" + Quoted(LineName()) + " error=" + Quoted(why);
}
