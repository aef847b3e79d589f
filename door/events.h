// Events that end a call, the one-minute warning, and the door's shutdown.
#pragma once

#include <string>

// The default OnCarrierLost: the message on the local screen only, then the shutdown.
[[noreturn]] void CarrierLost();
// The inactivity limit was reached: the message to both sides, then the shutdown.
[[noreturn]] void IdleTimeout();
// The default OnTimeLow: two bells and the one-minute warning; returns to the caller's typing.
void TimeLowWarning();
// The caller's time is used up: the time left and the message, then the shutdown.
[[noreturn]] void TimeExpired();
// SecondsLeft as hh:mm:ss, with "-" in front when overdrawn.
std::string FormatTimeLeft();
// Flushes and releases the line, blanks the status line, calls OnShutdown, ends with ExitCode.
[[noreturn]] void DoorShutdown();
