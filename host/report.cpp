/*
 * Writes console report lines, where the attribute set after the marker also colours ReportLine's
 * text.
 */
#include "host/report.h"

#include "platform/console.h"

void WriteReportMarker() {
  plat::ConSetTextAttr(8);
  plat::ConWrite(std::string_view(kReportMarker));
  plat::ConSetTextAttr(3);
}

void ReportLine(std::string_view text) {
  WriteReportMarker();
  plat::ConWrite(text);
  plat::ConLineEnd();
}
