// The call log: one line for each event of a call (its start, each name looked up, each
// diagnostic the sysop was given, its end), kept only when QSCAN_LOG names a file or is
// "syslog". Each line is one whole append, so the lines of nodes that run at once never mix.
// Text from the board's files and the caller's typing (code page 437) is logged as UTF-8,
// a control byte as '?'.
#pragma once

#include <cstdint>
#include <string_view>

// Called as the start-up begins: a start that fails before CallLogStart is logged when the
// process ends, its diagnostics and an end line with the start-up's report (or the runtime
// error's) as the reason, as long as something was said.
void CallLogBeforeStart();
// The start-up's report of its failure ("... was not found, aborting ..."), the end reason of
// a start that fails before the start line.
void CallLogStartFailed(std::string_view report);
// Logs the start of the call (node, caller, line, speed, emulation, character set, and the
// drop file read when one is named: drop="...") and arranges for the end to be logged when the
// process ends.
void CallLogStart(std::string_view drop_file = {});
// The user base the call reads (as "KIND:PATH") and its count of users, for the start line;
// set before CallLogStart. Not set, or set to an empty base: the line names none.
void CallLogUserBase(std::string_view base, uint32_t users);
// Logs a name the caller looked up and whether it was found.
void CallLogLookup(std::string_view name, bool found);
// The reason the end line gives; the last one set before the end counts.
void CallLogEndReason(std::string_view reason);
// The end reason of a call whose line could not be reached: "no line", the port's setting and
// the system's reason.
void CallLogNoLine(std::string_view why);
