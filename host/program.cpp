#include "host/program.h"

#include <string>

#include "door/charset.h"
#include "door/colour.h"
#include "door/door_state.h"
#include "door/editor.h"
#include "door/events.h"
#include "door/input.h"
#include "door/output.h"
#include "host/lookup.h"
#include "host/startup.h"
#include "platform/console.h"

ShortString<79> TelegardDir;
ShortString<79> DataDir;
uint8_t RealNameSecurity = 255;
bool Finished = false;
ShortString<36> LookupName;
UserRecord FoundUser;

namespace {

constexpr int16_t kNameMax = 36;

void ConsoleLine(uint8_t attr, const char* text) {
  plat::ConSetTextAttr(attr);
  plat::ConWrite(std::string_view(text));
  plat::ConLineEnd();
}

}  // namespace

void WriteReportMarker() {
  plat::ConSetTextAttr(8);
  plat::ConWrite(std::string_view(kReportMarker));
  plat::ConSetTextAttr(3);
}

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

void QuestionLoop() {
  Finished = false;
  // Every name of the board can be typed: the letters of code page 437 as well as ASCII.
  const std::string letters = Cp437Letters();
  if (DoorState.AllowedChars.str().find(letters) == std::string::npos)
    DoorState.AllowedChars = DoorState.AllowedChars.str() + letters;
  do {
    DoorSetColour(7);
    DoorWriteLn("Which user's information would you like to view?", 1);
    DoorSetColour(8);
    DoorWrite(":");
    DoorSetColour(15);
    DoorAwaitKey();
    LookupName = DoorReadLine(kNameMax, false);
    if (LookupName.empty()) {
      Finished = true;
    } else {
      LookUpUser(LookupName);
    }
  } while (!Finished && DoorState.Online);
}

void HostMain() {
  StartUp();
  SendRemoteBanner();
  QuestionLoop();
  DoorShutdown();
}
