/*
 * Holds the driver's one shared record and fills it in two steps whose order matters:
 * DoorStateSetDefaults replaces the whole record, hooks included, so DoorStateColourDefaults must
 * come after it or its colours return to 0.
 */
#include "door/door_state.h"

DoorStateRecord DoorState;

void DoorStateSetDefaults() {
  DoorState = DoorStateRecord{};
  DoorState.NodeNumber = 1;
  DoorState.LocalOutput = true;
  DoorState.RemoteOutput = true;
  DoorState.LocalBell = true;
  DoorState.KeepLocalAttr = true;
  DoorState.LocalInput = true;
  DoorState.RemoteInput = true;
  DoorState.WaitForKey = true;
  DoorState.CountTime = true;
  DoorState.GiveTimeSlices = true;
  // In seconds: CheckIdle warns from 180 - 60 = 120 and ends the call at 180.
  DoorState.IdleLimit = 180;
  std::string printable;
  for (int c = 0x20; c <= 0x7E; ++c) printable.push_back(static_cast<char>(c));
  DoorState.AllowedChars = printable;
  DoorState.StatusRow = 25;
  DoorState.StatusExtraRows = 1;
  DoorState.ProgName = kDriverShortName;
  DoorState.ProgVersion = kDriverVersion;
  DoorState.ProgAuthor = kDriverAuthor;
}

void DoorStateColourDefaults(bool mono) {
  DoorStateRecord& d = DoorState;
  d.MonoScreen = mono;
  if (mono) {
    for (uint8_t* a : {&d.StatusBarAttr, &d.StatusLabelAttr, &d.TimeLeftAttr, &d.TimeOutAttr,
                       &d.IdleAttr, &d.IdleWarnAttr, &d.NodeAttr, &d.NameAttr, &d.HandleAttr,
                       &d.BaudAttr, &d.TaskerAttr, &d.EmulationAttr, &d.InfoLineAttr})
      *a = 0x70;
    return;
  }
  d.StatusBarAttr = 27;
  d.StatusLabelAttr = 25;
  d.TimeLeftAttr = 27;
  d.TimeOutAttr = 28;
  d.IdleAttr = 27;
  // 154 is 128 + 16 + 10: the blink bit, a blue background and light green text.
  d.IdleWarnAttr = 154;
  d.NodeAttr = 25;
  d.NameAttr = 30;
  d.HandleAttr = 31;
  d.BaudAttr = 25;
  d.TaskerAttr = 25;
  d.EmulationAttr = 25;
  d.InfoLineAttr = 27;
}
