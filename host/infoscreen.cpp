#include "host/infoscreen.h"

#include <string>
#include <string_view>

#include "door/colour.h"
#include "door/door_state.h"
#include "door/output.h"
#include "host/host_state.h"
#include "util/calendar.h"
#include "util/strings.h"

using namespace hosttext;

namespace {

constexpr uint8_t kLabelColour = 7;
constexpr uint8_t kValueColour = 15;
constexpr uint8_t kLeftValueWidth = 30;
constexpr int kDividerWidth = 78;
constexpr char kLineChar = '\xC4';  // single horizontal line of code page 437

void Label(std::string_view text) {
  DoorSetColour(kLabelColour);
  DoorWrite(text);
}

// The values come from the user's record: written as stored text, so that no control byte
// of a record reaches the caller (DoorWriteStored).

// A left-column value: exactly 30 characters, so the right label lines up.
void LeftValue(std::string_view text) {
  DoorSetColour(kValueColour);
  DoorWriteStored(PadRight(text, kLeftValueWidth));
}

// A right-column (or single) value and the line end.
void LastValue(std::string_view text) {
  DoorSetColour(kValueColour);
  DoorWriteStored(text);
  DoorWriteLn("", 1);
}

}  // namespace

void ShowUserInfo(UserRecord record) {
  DoorSetColour(3);
  DoorWrite("User Information for ");
  DoorSetColour(11);
  DoorWriteStored(record.Name);
  DoorSetColour(8);
  DoorWriteLn(" ...", 1);
  DoorWriteLn(
      std::string(kDividerWidth, DoorState.GraphicsMode != kGraphicsAscii ? kLineChar : '-'), 1);

  Label("Real Name:   ");
  bool may_see = DoorState.SecurityLevel >= static_cast<int32_t>(RealNameSecurity);
  LastValue(may_see ? record.RealName.view() : std::string_view("n/a"));

  Label("Location:    ");
  LeftValue(record.Location);
  Label("Language:     ");
  LastValue(ProperName(record.Language));

  Label("Birthdate:   ");
  LeftValue(record.Birthdate);
  Label("Gender:       ");
  LastValue(record.Gender == 'M' ? "Male" : "Female");

  DateTime dt;
  SecondsToDateTime(record.LastCall, &dt);
  Label("Last Call:   ");
  LeftValue(FormatDate(dt) + " at " + FormatTime(dt));
  Label("First Call:   ");
  LastValue(record.FirstCall);

  Label("Total Time:  ");
  LeftValue(LongToText(record.TotalTime));
  Label("Total Calls:  ");
  LastValue(LongToText(record.TotalCalls));

  DoorWriteLn("", 2);
}
