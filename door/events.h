// Events that end a call, the one-minute warning, and the door's shutdown.
#pragma once

#include <string>

[[noreturn]] void CarrierLost();
[[noreturn]] void IdleTimeout();
void TimeLowWarning();
[[noreturn]] void TimeExpired();
std::string FormatTimeLeft();
[[noreturn]] void DoorShutdown();
