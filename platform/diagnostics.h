// Diagnostics for the sysop: one line that says why something failed (the line's setting and
// the system's reason, the file as it was looked for), in addition to what the door reports.
// Shared by both tables; the table's sysop_diagnostic slot decides where standard error may
// be written.
#pragma once

#include <string>

namespace plat {

// Shows "qscan: " and text on the local screen when there is one and hands the same line to
// standard error (the table's slot: never the caller's line). Does nothing before a table is
// installed.
void Diagnostic(const std::string& text);

}  // namespace plat
