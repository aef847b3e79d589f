// The start-up report on the local console: each line begins with the marker in attribute 8
// and goes on in attribute 3.
#pragma once

#include <string_view>

// The report's marker: space, the small square of code page 437, space.
inline constexpr const char* kReportMarker = " \xFE ";

// Writes the marker in attribute 8 and leaves the console in attribute 3 for the rest of the
// report line.
void WriteReportMarker();
// One report line: marker, text in attribute 3, line end.
void ReportLine(std::string_view text);
