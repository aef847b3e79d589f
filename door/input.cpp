#include "door/input.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "door/charset.h"
#include "door/door_state.h"
#include "door/events.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/status.h"
#include "door/text.h"
#include "platform/platform.h"
#include "platform/runtime.h"

using namespace doortext;

namespace {

constexpr uint8_t kIdleCol = 65;
constexpr uint8_t kTimeLeftCol = 74;
constexpr int32_t kIdleFieldQuiet = 15;  // idle seconds that still show as 0:00
constexpr int32_t kTimeLowSeconds = 60;
constexpr int32_t kLongestWaitSeconds = 60;  // a wait for a key with nothing due

// The caller's clock is kept in 32-bit arithmetic that wraps instead of overflowing.
int32_t Wrap32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::string MinSec(int64_t seconds) {
  return LongToStr(static_cast<int32_t>(seconds / 60)) + ":" +
         TwoDigits(static_cast<int32_t>(seconds % 60));
}

std::string IdleText() {
  return MinSec(DoorState.IdleSeconds);
}
std::string TimeLeftText() {
  return PadStr(MinSec(DoorState.SecondsLeft), 6);
}
std::string OverdrawnText() {
  int64_t s = DoorState.SecondsLeft;
  return PadStr("-" + MinSec(s < 0 ? -s : s), 6);
}

void ChargeElapsed() {
  DoorStateRecord& d = DoorState;
  int32_t now = ClockSeconds();
  int32_t elapsed = Wrap32(static_cast<int64_t>(now) - d.LastClock);
  d.LastClock = now;
  if (d.CountTime) {
    d.SecondsLeft = Wrap32(static_cast<int64_t>(d.SecondsLeft) - elapsed);
    d.IdleSeconds = Wrap32(static_cast<int64_t>(d.IdleSeconds) + elapsed);
  }
  DoorTellTimeEnd();
}

uint8_t Filtered(KeyFilter filter, uint8_t key) {
  return filter ? filter(key) : key;
}

// A pending local key wins over a waiting line character. A key from a side whose input is
// switched off is read and thrown away, so that it cannot hold the wait in a spin.
void TakeKey() {
  DoorStateRecord& d = DoorState;
  if (plat::KeyPressed()) {
    // An extended key (0, then its scan code) is taken whole: the key is its scan code, marked
    // as extended, never a character of its own.
    uint8_t key = plat::ReadKey();
    const bool extended = key == 0 && plat::KeyPressed();
    if (extended) key = plat::ReadKey();
    if (d.LocalInput) {
      d.LastKey = Filtered(d.LocalKeyFilter, key);
      d.LastKeyExtended = extended && d.LastKey != 0;
      d.IdleSeconds = 0;
    }
    return;
  }
  if (RemoteKeyWaiting()) {
    // Every byte from the caller counts as activity, also one that only begins a key.
    if (!LineKeysWaiting(d.LineKeys)) {
      const uint8_t byte = FossilReceive();
      LineDecode(&d.LineKeys, d.CallerCharset, byte, FossilReceivedAt());
    }
    const uint8_t key = LineKeyTake(&d.LineKeys);
    if (d.RemoteInput) {
      if (key != 0) d.LastKey = Filtered(d.RemoteKeyFilter, key);
      d.IdleSeconds = 0;
    }
    return;
  }
  if (d.GiveTimeSlices) GiveTimeSlice();
}

void CheckIdle() {
  DoorStateRecord& d = DoorState;
  if (d.IdleLimit == 0) return;
  if (d.IdleSeconds >= static_cast<int32_t>(d.IdleLimit)) IdleTimeout();
  // Formed in 16 bits: below a limit of 60 the zone lies far above the limit.
  const uint16_t zone = static_cast<uint16_t>(d.IdleLimit - 60);
  if (d.IdleSeconds >= static_cast<int32_t>(zone)) {
    if (d.StatusRow != 0) FastWrite(kIdleCol, d.StatusRow, IdleText(), d.IdleWarnAttr);
    if (!d.IdleWarned) {
      DoorWrite("\a\a");
      plat::Delay(500);
      DoorWrite("\a");
      d.IdleWarned = true;
    }
  } else if (d.StatusRow != 0) {
    FastWrite(kIdleCol, d.StatusRow, d.IdleSeconds > kIdleFieldQuiet ? IdleText() : "0:00",
              d.IdleAttr);
  }
}

void CheckTimeLeft() {
  DoorStateRecord& d = DoorState;
  if (d.SecondsLeft <= 0) {
    if (d.StatusRow != 0) FastWrite(kTimeLeftCol, d.StatusRow, OverdrawnText(), d.TimeOutAttr);
    TimeExpired();
  }
  if (d.SecondsLeft <= kTimeLowSeconds) {
    if (!d.TimeLowWarned && d.OnTimeLow) d.OnTimeLow();
  } else {
    d.TimeLowWarned = false;
  }
  if (d.StatusRow != 0) FastWrite(kTimeLeftCol, d.StatusRow, TimeLeftText(), d.TimeLeftAttr);
}

// Seconds until a count that the clock moves reaches target. The checks after a wait act on
// the count charged before it, so once the count is there the wait is a second long, as
// every wait is with a screen.
int32_t UntilUp(int32_t count, int32_t target) {
  return count < target ? target - count : 1;
}
int32_t UntilDown(int32_t count, int32_t target) {
  return count > target ? count - target : 1;
}

// Whole seconds until the key reader next has something to do when no key comes: every second
// while a screen shows the status line (its clock fields) or the caller polls for keys;
// otherwise the inactivity warning or limit, the minute-left warning or the end of the time,
// and at least once a minute. A lost carrier and a hang-up wake the wait themselves; a carrier
// that is already gone (a remote call whose port no driver served) is acted on after a second.
int32_t SecondsUntilDue() {
  const DoorStateRecord& d = DoorState;
  if (!d.WaitForKey || plat::Active().screen_shown()) return 1;
  if (DoorCarrierGone()) return 1;
  int32_t due = kLongestWaitSeconds;
  if (!d.CountTime) return due;
  if (d.IdleLimit != 0) {
    const int32_t zone = static_cast<uint16_t>(d.IdleLimit - 60);  // as CheckIdle forms it
    due = std::min(due, UntilUp(d.IdleSeconds, d.IdleLimit));
    if (!d.IdleWarned) due = std::min(due, UntilUp(d.IdleSeconds, zone));
  }
  const bool low_due = !d.TimeLowWarned && d.OnTimeLow != nullptr;
  const int32_t mark = d.SecondsLeft > kTimeLowSeconds || low_due ? kTimeLowSeconds : 0;
  return std::min(due, UntilDown(d.SecondsLeft, mark));
}

void CheckCarrier() {
  if (DoorCarrierGone() && DoorState.OnCarrierLost) DoorState.OnCarrierLost();
}

}  // namespace

// Elapsed seconds on the monotonic clock: readers only take differences, and the count must not
// jump when the wall clock does (a leap day, daylight saving, the clock set back).
int32_t ClockSeconds() {
  return Wrap32(plat::MonotonicMs() / 1000);
}

void DoorTellTimeEnd() {
  DoorStateRecord& d = DoorState;
  if (d.BaudRate == 0) return;
  // The charge that finds SecondsLeft used up comes at the start of the second it ends in.
  const int64_t left = std::max<int32_t>(d.SecondsLeft, 0);
  const int64_t end = d.CountTime ? std::max<int64_t>((d.LastClock + left) * 1000, 1) : 0;
  if (end == d.TimeEndTold) return;
  d.TimeEndTold = end;
  FossilGiveUpAt(end);
}

void GiveTimeSlice() {
  switch (DoorState.Multitasker) {
    case kTaskerDesqview:
      plat::Active().time_slice_desqview();
      break;
    case kTaskerOs2:
    case kTaskerWindows:
      plat::Active().time_slice_int2f();
      break;
    default:
      break;
  }
  // Sleep instead of spinning: a key or a line event wakes the wait at once, and the wait ends
  // at the start of the second when the key reader next has something to do on its own.
  const int64_t now = plat::MonotonicMs();
  const int64_t into_second = ((now % 1000) + 1000) % 1000;
  int64_t wait = SecondsUntilDue() * 1000 - into_second;
  // A byte held from the caller is due as a key of its own once it is late.
  const int64_t held = LineHeldDueMs(DoorState.LineKeys, DoorState.CallerCharset, now);
  if (held >= 0) wait = std::min(wait, held);
  plat::ReleaseTimeSlice(static_cast<int32_t>(wait));
}

bool RemoteKeyWaiting() {
  DoorSync();
  if (DoorState.DoorError != kDoorOk) return false;
  if (DoorState.BaudRate == 0) return false;
  LineDecodeLate(&DoorState.LineKeys, DoorState.CallerCharset, plat::MonotonicMs());
  if (LineKeysWaiting(DoorState.LineKeys)) return true;
  return (FossilStatus() & plat::kStatusRxReady) != 0;
}

bool DoorKeyWaiting() {
  return plat::KeyPressed() || RemoteKeyWaiting();
}

// A hang-up signal ends the call like a lost carrier, on a local call as well.
bool DoorCarrierGone() {
  const DoorStateRecord& d = DoorState;
  if (!d.DoorReady) return false;
  const bool no_carrier = d.BaudRate != 0 && (FossilStatus() & plat::kStatusCarrier) == 0;
  return no_carrier || plat::Active().hangup_pending();
}

void DoorAwaitKey() {
  DoorStateRecord& d = DoorState;
  DoorSync();
  if (d.DoorError != kDoorOk) return;
  d.IdleWarned = false;
  for (;;) {
    ChargeElapsed();
    if (DoorKeyWaiting() || DoorCarrierGone()) return;
    CheckIdle();
    CheckTimeLeft();
    CheckCarrier();
    GiveTimeSlice();
  }
}

uint8_t DoorReadKey() {
  DoorStateRecord& d = DoorState;
  DoorSync();
  if (d.DoorError != kDoorOk) return 0;
  d.LastKey = 0;
  d.LastKeyExtended = false;
  d.IdleWarned = false;
  do {
    ChargeElapsed();
    TakeKey();
    CheckIdle();
    CheckTimeLeft();
    CheckCarrier();
  } while (d.LastKey == 0 && d.WaitForKey);
  return d.LastKey;
}
