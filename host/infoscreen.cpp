#include "host/infoscreen.h"

#include <cstdint>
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

// A date as the Telegard screen writes one: MM/DD/YY.
std::string MmDdYy(const userbase::Date& d) {
  return ZeroPadded(d.month, 2) + "/" + ZeroPadded(d.day, 2) + "/" + ZeroPadded(d.year % 100, 2);
}

// A time on the wall clock in the seconds the calendar counts, held within its range.
int32_t ClockSeconds(const userbase::Moment& when) {
  if (when.seconds < 0) return 0;
  if (when.seconds > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(when.seconds);
}

// A count as the screen shows it (the board's counts are not negative).
std::string Count(int64_t n) {
  return LongToText(n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

}  // namespace

InfoTexts TelegardTexts(const UserRecord& record) {
  InfoTexts t;
  t.Name = record.Name.str();
  t.RealName = record.RealName.str();
  t.Location = record.Location.str();
  t.Language = ProperName(record.Language);
  t.Birthdate = record.Birthdate.str();
  t.Gender = record.Gender == 'M' ? "Male" : "Female";
  DateTime dt;
  SecondsToDateTime(record.LastCall, &dt);
  t.LastCall = FormatDate(dt) + " at " + FormatTime(dt);
  t.FirstCall = record.FirstCall.str();
  t.TotalTime = LongToText(record.TotalTime);
  t.TotalCalls = LongToText(record.TotalCalls);
  return t;
}

InfoTexts BoardTexts(const userbase::UserInfo& info) {
  InfoTexts t;
  t.Name = info.name;
  t.RealName = info.real_name.value_or("");
  t.Location = info.location.value_or("");
  t.Language = info.language.value_or("");
  if (info.birth_date) t.Birthdate = MmDdYy(*info.birth_date);
  if (info.gender == userbase::Gender::kMale) t.Gender = "Male";
  if (info.gender == userbase::Gender::kFemale) t.Gender = "Female";
  if (info.last_call) {
    DateTime dt;
    SecondsToDateTime(ClockSeconds(*info.last_call), &dt);
    t.LastCall = FormatDate(dt) + " at " + FormatTime(dt);
  }
  if (info.first_call) {
    DateTime dt;
    SecondsToDateTime(ClockSeconds(*info.first_call), &dt);
    t.FirstCall = MmDdYy(userbase::Date{dt.Year, dt.Month, dt.Day});
  }
  if (info.total_minutes) t.TotalTime = Count(*info.total_minutes);
  if (info.total_calls) t.TotalCalls = Count(*info.total_calls);
  return t;
}

void ShowInfoScreen(const InfoTexts& t) {
  DoorSetColour(3);
  DoorWrite("User Information for ");
  DoorSetColour(11);
  DoorWriteStored(t.Name);
  DoorSetColour(8);
  DoorWriteLn(" ...", 1);
  DoorWriteLn(
      std::string(kDividerWidth, DoorState.GraphicsMode != kGraphicsAscii ? kLineChar : '-'), 1);

  Label("Real Name:   ");
  bool may_see = DoorState.SecurityLevel >= static_cast<int32_t>(RealNameSecurity);
  LastValue(may_see ? std::string_view(t.RealName) : std::string_view("n/a"));

  Label("Location:    ");
  LeftValue(t.Location);
  Label("Language:     ");
  LastValue(t.Language);

  Label("Birthdate:   ");
  LeftValue(t.Birthdate);
  Label("Gender:       ");
  LastValue(t.Gender);

  Label("Last Call:   ");
  LeftValue(t.LastCall);
  Label("First Call:   ");
  LastValue(t.FirstCall);

  Label("Total Time:  ");
  LeftValue(t.TotalTime);
  Label("Total Calls:  ");
  LastValue(t.TotalCalls);

  DoorWriteLn("", 2);
}

void ShowUserInfo(UserRecord record) {
  ShowInfoScreen(TelegardTexts(record));
}
