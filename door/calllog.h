// The call log: one line for each event of a call (its start, each name looked up, its end),
// kept only when QSCAN_LOG names a file or is "syslog". Each line is one whole append, so the
// lines of nodes that run at once never mix.
#pragma once

#include <string_view>

// Logs the start of the call (node, caller, line, speed, emulation, character set) and
// arranges for the end to be logged when the process ends.
void CallLogStart();
// Logs a name the caller looked up and whether it was found.
void CallLogLookup(std::string_view name, bool found);
// The reason the end line gives; the last one set before the end counts.
void CallLogEndReason(std::string_view reason);
