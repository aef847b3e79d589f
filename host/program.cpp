#include "host/program.h"

#include <cstdint>

#include "door/calllog.h"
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

constexpr int16_t kNameMax = 36;

// Releases time slices until the first key of an answer waits on either side, or the call's
// carrier is gone (the key reader then ends the call).
void WaitForFirstKey() {
  do {
    GiveTimeSlice();
  } while (!DoorKeyWaiting() && !DoorCarrierGone());
}

}  // namespace

void QuestionLoop() {
  Finished = false;
  do {
    DoorSetColour(7);
    DoorWriteLn("Which user's information would you like to view?", 1);
    DoorSetColour(8);
    DoorWrite(":");
    DoorSetColour(15);
    WaitForFirstKey();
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
  CallLogEndReason("empty answer");
  DoorShutdown();
}
