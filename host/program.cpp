/*
 * Runs a call from start-up to shutdown: names typed in the question loop pass through LookupName
 * to LookUpUser until an empty answer or the door goes offline.
 */
#include "host/program.h"

#include <cstdint>

#include "door/calllog.h"
#include "door/charset.h"
#include "door/colour.h"
#include "door/door_state.h"
#include "door/editor.h"
#include "door/events.h"
#include "door/input.h"
#include "door/output.h"
#include "host/banner.h"
#include "host/host_state.h"
#include "host/lookup.h"
#include "host/startup.h"

namespace {

// Matches the index's name field: 37 bytes of room less the length byte.
constexpr int16_t kNameMax = 36;

}  // namespace

void QuestionLoop() {
  Finished = false;
  // Every name of the board can be typed: the letters of code page 437 as well as ASCII.
  const std::string letters = Cp437Letters();
  // Tested as one whole run, so entering the loop again does not append letters already added.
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
  // Must come first: it sets the DataDir and RealNameSecurity that lookups use.
  StartUp();
  SendRemoteBanner();
  QuestionLoop();
  CallLogEndReason("empty answer");
  DoorShutdown();
}
