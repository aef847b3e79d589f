/*
 * Shows the same three identification lines in two places: on the local console with direct
 * attribute writes, and to the caller through the door's colour and remote output. Both use
 * colours 11, 3 and 8.
 */
#include "host/banner.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "door/colour.h"
#include "door/door_state.h"
#include "door/output.h"
#include "host/report.h"
#include "platform/console.h"

namespace {

// The attribute is not restored, so later console text keeps it until another is set.
void ConsoleLine(uint8_t attr, const char* text) {
  plat::ConSetTextAttr(attr);
  plat::ConWrite(std::string_view(text));
  plat::ConLineEnd();
}

}  // namespace

void ShowLocalBanner() {
  plat::ConLineEnd();
  plat::ConLineEnd();
  ConsoleLine(11, kProgTitle);
  ConsoleLine(3, kCopyrightLine);
  ConsoleLine(8, kReleaseLine);
  plat::ConLineEnd();
  WriteReportMarker();
  plat::ConWrite(std::string("Using the ") + kDriverName + " " + kDriverVersion + " by " +
                 kDriverAuthor);
  plat::ConLineEnd();
}

void SendRemoteBanner() {
  DoorSetColour(11);
  RemoteWriteLn(kProgTitle, 1);
  DoorSetColour(3);
  RemoteWriteLn(kCopyrightLine, 1);
  DoorSetColour(8);
  RemoteWriteLn(kReleaseLine, 2);
}
