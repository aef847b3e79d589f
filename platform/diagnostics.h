// Diagnostics for the sysop: one line that says why something failed (the line's setting and
// the system's reason, the file as it was looked for), in addition to what the door reports.
// Shared by both tables; the table's sysop_diagnostic slot decides where standard error may
// be written. Text from a setting or a board file may hold any byte: the local screen shows
// each as its glyph, and no control byte acts anywhere.
#pragma once

#include <string>

namespace plat {

// Shows "qscan: " and text on the local screen when there is one and hands the same line to
// standard error (the table's slot: never the caller's line) and to the call log. Does nothing
// before a table is installed.
void Diagnostic(const std::string& text);

// A diagnostic that the sysop reads elsewhere (standard error) goes to the call log too.
void LogDiagnostic(const std::string& text);

// Where the call log takes diagnostics (text without "qscan: "), or nullptr for none. The
// diagnostics given before it was set (a few, in order) are handed to it at once; nullptr
// forgets them.
using DiagnosticLog = void (*)(const std::string& text);
void SetDiagnosticLog(DiagnosticLog log);

}  // namespace plat
