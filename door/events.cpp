#include "door/events.h"

#include <cstdint>
#include <string>

#include "door/calllog.h"
#include "door/colour.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/status.h"
#include "door/text.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/runtime.h"

using namespace doortext;

namespace {

constexpr uint8_t kAlertColour = 12;  // light red
constexpr uint8_t kPlainAttr = 7;     // light grey on black
constexpr uint32_t kFlushPauseMs = 500;

void BlankRow(uint8_t row) {
  FastWrite(1, row, RepeatStr(80, " "), kPlainAttr);
}

}  // namespace

void CarrierLost() {
  // Must be cleared before DoorShutdown, which tests Online to decide whether to flush and release
  // the line.
  DoorState.Online = false;
  CallLogEndReason(plat::Active().hangup_pending() ? "hang-up signal" : "lost carrier");
  // The line is gone: the message goes to the local screen only, through the console.
  plat::ConSetForeground(kAlertColour);
  plat::ConWrite("\r\n* Lost Carrier!");
  plat::ConLineEnd();
  DoorShutdown();
}

void IdleTimeout() {
  CallLogEndReason("inactivity timeout");
  DoorSetColour(kAlertColour);
  DoorWriteLn("\r\n* Keyboard inactivity timeout!", 1);
  DoorShutdown();
}

void TimeLowWarning() {
  DoorWrite("\a\a");
  const uint8_t typing_attr = plat::ConTextAttr();
  DoorSetColour(kAlertColour);
  DoorWriteLn("\r\n* You have less then 1 minute left online!", 1);
  DoorSetColour(typing_attr);
  // While time is low, CheckTimeLeft calls the hook on each pass until this is set, so a
  // replacement OnTimeLow must set it too.
  DoorState.TimeLowWarned = true;
}

void TimeExpired() {
  CallLogEndReason("time used up");
  DoorSetColour(kAlertColour);
  DoorWriteLn(FormatTimeLeft(), 1);
  DoorWriteLn("\r\n* Daily time limit has been exceeded!", 1);
  DoorShutdown();
}

std::string FormatTimeLeft() {
  // In 64 bits even the lowest 32-bit value can be negated; -3725 gives -01:02:05.
  const int64_t left = DoorState.SecondsLeft;
  const int64_t s = left < 0 ? -left : left;
  return std::string(left < 0 ? "-" : "") + TwoDigits(static_cast<int32_t>(s / 3600)) + ":" +
         TwoDigits(static_cast<int32_t>(s % 3600 / 60)) + ":" +
         TwoDigits(static_cast<int32_t>(s % 60));
}

void DoorShutdown() {
  DoorStateRecord& d = DoorState;
  // After a lost carrier the line is neither flushed nor released.
  if (d.BaudRate != 0 && d.Online) {
    FossilFlush();
    plat::Delay(kFlushPauseMs);
    FossilDeinit();
  }
  if (d.StatusRow != 0) BlankRow(d.StatusRow);
  if (d.ShowInfoLine && d.StatusRow == 25) BlankRow(24);
  plat::ConSetForeground(kPlainAttr);
  // The line is already released here, so a hook cannot count on reaching the caller.
  if (d.OnShutdown) d.OnShutdown();
  plat::Halt(d.ExitCode);
}
