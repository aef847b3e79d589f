// The information screen: its lines, columns and colours, and what each field shows.
#include <gtest/gtest.h>

#include <string>

#include "door/door_state.h"
#include "door/startup.h"
#include "host/host_state.h"
#include "host/infoscreen.h"
#include "host/lookup.h"
#include "platform/sim/sim.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using namespace hostfix;

// The defaults let the real name show, as level 255 meets the required 255. Tests fill this by
// position, so the order of the fields matters.
struct Viewer {
  uint8_t graphics = 1;
  int32_t level = 255;
  uint8_t real_name_security = 255;
};

// Opens the door for a local call and shows u; returns the screen row of the heading.
int Show(const UserFields& u, const Viewer& v = {}) {
  // StartPc resets the simulation and the door's defaults, so it has to come before the settings
  // below, and those before DoorStart.
  StartPc();
  DoorState.ComPort = 1;
  DoorState.BaudRate = 0;
  DoorState.SecondsLeft = 3600;
  DoorState.GraphicsMode = v.graphics;
  DoorState.SecurityLevel = v.level;
  RealNameSecurity = v.real_name_security;
  DoorStart(25);
  // Drops what DoorStart wrote, leaving ConsoleBytes with the output of ShowUserInfo alone.
  sim::ClearEvents();
  // The fields go through the stored record layout and back, so the screen gets what a record from
  // disk would give. The temporary buffer lives until the whole statement ends.
  ShowUserInfo(DecodeUserRecord(UserBytes(u).data()));
  // A missing heading gives 0, which is why callers check top before using it to reach other rows.
  return RowStarting("User Information for ");
}

// A two-column line as it should read.
std::string TwoColumns(const std::string& left_label, std::string left, const std::string& right) {
  // Pads or cuts the value to 30 characters. After a 13-character label this puts the right label
  // at column 13 + 30 + 1 = 44.
  left.resize(30, ' ');
  return left_label + left + right;
}

TEST(ShowUserInfoTest, LinesColumnsAndColours) {
  UserFields u;
  // Only the first 30 characters fit, up to "That", and the next label follows with no blank
  // between.
  u.location = "A Very Long Location Name That Runs On";  // 38 characters
  u.language = "OLD NORSE";                               // 9 characters: all the room holds
  // The last second of the first day of 1970. The month is shown without a leading zero, but the
  // day has one.
  u.last_call = 86399;
  int top = Show(u);
  ASSERT_GT(top, 0);
  std::string div(78, '\xC4');
  EXPECT_EQ(RowText(top), "User Information for John Smith ...");
  EXPECT_EQ(RowText(top + 1), div);
  EXPECT_EQ(RowText(top + 2), "Real Name:   Jonathan Q. Smith");
  EXPECT_EQ(RowText(top + 3), "Location:    A Very Long Location Name ThatLanguage:     Old Norse");
  EXPECT_EQ(RowText(top + 4), TwoColumns("Birthdate:   ", "07/04/70", "Gender:       Male"));
  EXPECT_EQ(RowText(top + 5),
            TwoColumns("Last Call:   ", "1/01/1970 at 23:59:59", "First Call:   01/02/93"));
  EXPECT_EQ(RowText(top + 6), TwoColumns("Total Time:  ", "1234", "Total Calls:  56"));
  EXPECT_EQ(RowText(top + 7), "");
  EXPECT_EQ(RowText(top + 8), "");
  // The whole screen ends with the two empty lines and nothing else.
  std::string out = ConsoleBytes();
  EXPECT_EQ(out.substr(out.size() - 8), "56\r\n\r\n\r\n");

  // Heading colours.
  EXPECT_EQ(sim::AttrAt(1, top), 3);
  // The heading's fixed text takes 21 columns, so the name fills 22 to 31 and the blank before the
  // dots is at 32.
  EXPECT_EQ(sim::AttrAt(22, top), 11);
  EXPECT_EQ(sim::AttrAt(32, top), 8);
  EXPECT_EQ(sim::AttrAt(1, top + 1), 8);
  EXPECT_EQ(sim::AttrAt(78, top + 1), 8);
  EXPECT_EQ(sim::AttrAt(1, top + 2), 7);
  EXPECT_EQ(sim::AttrAt(14, top + 2), 15);
  // Two-column lines: left label at 1, left value at 14, right label at 44, right value at 58.
  for (int row = top + 3; row <= top + 6; ++row) {
    EXPECT_EQ(sim::AttrAt(1, row), 7) << row;
    EXPECT_EQ(sim::AttrAt(13, row), 7) << row;
    EXPECT_EQ(sim::AttrAt(14, row), 15) << row;
    // Column 43 is the last of the 30 value columns, so the padding carries the value's colour
    // too.
    EXPECT_EQ(sim::AttrAt(43, row), 15) << row;
    EXPECT_EQ(sim::AttrAt(44, row), 7) << row;
    // A blank has an attribute as well, so the colour alone would not show that the label starts
    // exactly here.
    EXPECT_NE(sim::CharAt(44, row), ' ') << row;
    EXPECT_EQ(sim::AttrAt(57, row), 7) << row;
    EXPECT_EQ(sim::AttrAt(58, row), 15) << row;
    EXPECT_NE(sim::CharAt(58, row), ' ') << row;
  }
}

TEST(ShowUserInfoTest, DividerFollowsGraphicsMode) {
  // Only mode 0 gets hyphens; the other two modes draw the line with byte C4.
  for (uint8_t mode : {0, 1, 2}) {
    int top = Show(UserFields{}, Viewer{mode});
    ASSERT_GT(top, 0);
    EXPECT_EQ(RowText(top + 1), std::string(78, mode == 0 ? '-' : '\xC4')) << int(mode);
  }
}

TEST(ShowUserInfoTest, RealNameNeedsTheSecurityLevel) {
  // The real name shows when level >= needed, compared as full signed numbers. Cut to a byte, 1000
  // would be 232 and fail against 255; taken as unsigned, -1 would pass against 0.
  struct Case {
    uint8_t needed;
    int32_t level;
    bool shown;
  } cases[] = {{255, 255, true}, {255, 254, false}, {255, 1000, true}, {50, 50, true},
               {50, 49, false},  {0, 0, true},      {0, -1, false},    {0, INT32_MIN, false}};
  for (const Case& c : cases) {
    int top = Show(UserFields{}, Viewer{1, c.level, c.needed});
    ASSERT_GT(top, 0);
    EXPECT_EQ(RowText(top + 2), c.shown ? "Real Name:   Jonathan Q. Smith" : "Real Name:   n/a")
        << int(c.needed) << " " << c.level;
  }
}

TEST(ShowUserInfoTest, FieldValues) {
  // Each case changes one field of the default user. Columns count from 1, and line is added to
  // the heading's row.
  struct Case {
    const char* what;
    std::function<void(UserFields&)> set;
    int line;  // below the heading
    int col;
    std::string text;  // from col to the end of the line
  } cases[] = {
      {"gender M", [](UserFields& u) { u.gender = 'M'; }, 4, 58, "Male"},
      {"gender F", [](UserFields& u) { u.gender = 'F'; }, 4, 58, "Female"},
      {"gender m", [](UserFields& u) { u.gender = 'm'; }, 4, 58, "Female"},
      {"gender blank", [](UserFields& u) { u.gender = ' '; }, 4, 58, "Female"},
      {"gender FF", [](UserFields& u) { u.gender = 0xFF; }, 4, 58, "Female"},
      {"last call 0", [](UserFields& u) { u.last_call = 0; }, 5, 14, "1/01/1970 at 0:00:00"},
      {"last call 86400", [](UserFields& u) { u.last_call = 86400; }, 5, 14,
       "1/02/1970 at 0:00:00"},
      {"total calls", [](UserFields& u) { u.total_calls = 65535; }, 6, 58, "65535"},
      {"total time", [](UserFields& u) { u.total_time = -7; }, 6, 14, "-7"},
      {"language", [](UserFields& u) { u.language = "ENGLISH"; }, 3, 58, "English"},
      {"first call as stored", [](UserFields& u) { u.first_call = "ten years ago"; }, 5, 58,
       "ten years ago"},
      {"empty location", [](UserFields& u) { u.location = ""; }, 3, 1,
       TwoColumns("Location:    ", "", "Language:     English")},
  };
  for (const Case& c : cases) {
    UserFields u;
    c.set(u);
    int top = Show(u);
    ASSERT_GT(top, 0) << c.what;
    std::string row = RowText(top + c.line);
    // RowText strips trailing blanks, so a row can end before the column, and substr throws when
    // its start lies past the end.
    std::string got = row.size() >= size_t(c.col) ? row.substr(size_t(c.col - 1)) : "";
    std::string want = c.text;
    // A left value has the right column after it, so only its 30 columns are compared, with the
    // expected text padded to match. At columns 1 and 58 the comparison runs to the end of the
    // row.
    if (c.col == 14) got = got.substr(0, 30), want.resize(30, ' ');
    EXPECT_EQ(got, want) << c.what;
  }
}

}  // namespace
