// The shared parts of the user bases: dates, names, kinds, the boards' configurations.
#include <gtest/gtest.h>

#include "userbase/board_config.h"
#include "userbase/dates.h"
#include "userbase/names.h"
#include "userbase/user_info.h"

namespace {

TEST(UserbaseDatesTest, CalendarAndForms) {
  EXPECT_EQ(userbase::DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(userbase::DaysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(userbase::DaysFromCivil(1969, 12, 31), -1);
  EXPECT_TRUE(userbase::IsCalendarDate({2024, 2, 29}));
  EXPECT_FALSE(userbase::IsCalendarDate({2100, 2, 29}));
  EXPECT_FALSE(userbase::IsCalendarDate({2000, 4, 31}));
  const struct {
    const char* text;
    bool ok;
    int year;
  } mdy[] = {{"02/29/76", true, 1976}, {"01/15/05", true, 2005}, {"02/29/77", false, 0},
             {"1/15/93", false, 0},    {"01-15-93", false, 0},   {"01/15/935", false, 0}};
  for (const auto& c : mdy) {
    const auto d = userbase::ParseMmDdYy(c.text);
    EXPECT_EQ(d.has_value(), c.ok) << c.text;
    if (d) {
      EXPECT_EQ(d->year, c.year) << c.text;
    }
  }
  EXPECT_EQ(userbase::ParseIsoBasicUtc("19700101T000001Z")->seconds, 1);
  EXPECT_EQ(userbase::ParseIsoBasicUtc("19700102T0000Z")->seconds, 86400);
  for (const char* bad : {"19700101T000001", "19700101 000001Z", "19701301T0000Z", "19700101T2460Z",
                          "1970010T00000Z"})
    EXPECT_FALSE(userbase::ParseIsoBasicUtc(bad)) << bad;
  uint64_t h = 0;
  EXPECT_TRUE(userbase::Hex("ffFF", &h));
  EXPECT_EQ(h, 0xFFFFu);
  EXPECT_FALSE(userbase::Hex("", &h));
  EXPECT_FALSE(userbase::Hex("12345678901234567", &h));
}

TEST(UserbaseNamesTest, CaseIsIgnoredOverTheWholeName) {
  EXPECT_TRUE(userbase::SameName("john smith", "JOHN SMITH"));
  EXPECT_TRUE(userbase::SameName("bj\x94rn", "BJ\x99RN"));  // code page 437 letters
  EXPECT_FALSE(userbase::SameName("john smith ", "JOHN SMITH"));
  EXPECT_FALSE(userbase::SameName("john", "JOHN SMITH"));
  EXPECT_FALSE(userbase::SameName("jo.n", "JO N"));
}

TEST(UserbaseNamesTest, SlotsOfAnIndexHoldTheWholeName) {
  const std::string_view ends("\x03\r\n", 3);
  const userbase::SlotName john("john smith", 25, ends);
  const struct {
    std::string slot;
    bool holds;
  } cases[] = {
      {"JOHN SMITH\x03\x03", true},
      {"John Smith\r\n", true},
      {"john smithe\x03", false},        // a longer name
      {"JOHN SMIT\x03\x03\x03", false},  // a shorter one
      {"XOHN SMITH\x03", false},
      {"\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03", false},  // an empty slot
  };
  for (const auto& c : cases) {
    std::string slot = c.slot;
    slot.resize(27, '\x03');
    EXPECT_EQ(john.In(slot.data()), c.holds) << c.slot;
  }
  // A name that fills the room needs no end; code page 437 letters fold too.
  EXPECT_TRUE(userbase::SlotName(std::string(25, 'a'), 25, ends).In(std::string(27, 'A').data()));
  EXPECT_TRUE(userbase::SlotName("\x94x", 31, std::string_view("\0", 1))
                  .In(std::string("\x99X\0", 3).append(30, '\0').data()));
  EXPECT_FALSE(userbase::SlotName("", 25, ends).In(std::string(27, '\x03').data()));
}

TEST(UserbaseKindsTest, NamesRoundTrip) {
  for (auto k : {userbase::Kind::kTelegard, userbase::Kind::kSynchronet, userbase::Kind::kWwiv,
                 userbase::Kind::kEnigma, userbase::Kind::kMystic}) {
    userbase::Kind back{};
    ASSERT_TRUE(userbase::KindFromName(userbase::KindName(k), &back));
    EXPECT_EQ(back, k);
  }
  userbase::Kind k{};
  EXPECT_FALSE(userbase::KindFromName("Synchronet", &k));
  EXPECT_FALSE(userbase::KindFromName("", &k));
}

TEST(BoardConfigTest, SynchronetMainIni) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"name=My BBS\nqwk_id=MYBBS\n[dir]\ndata=../data/\n", "My BBS"},
      // Keys indented with TABs, as the board's configuration program writes them.
      {"\tqwk_id = MYBBS\n\tname = Vertrauen\n\toperator = Digital Man\n", "Vertrauen"},
      {"; a comment\n\n  name   =   Spaced Out  \n", "Spaced Out"},
      {"[node_dir]\nname=not the board\n", ""},
      {"qwk_id=X\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(userbase::SynchronetBoardName(c.text), c.name) << c.text;
}

TEST(BoardConfigTest, WwivConfigJson) {
  EXPECT_EQ(userbase::WwivBoardName(R"({"config": {"systemname": "WWIV BBS", "datadir": "d"}})"),
            "WWIV BBS");
  EXPECT_EQ(userbase::WwivDataDir(R"({"config": {"systemname": "WWIV BBS", "datadir": "d"}})"),
            "d");
  EXPECT_EQ(userbase::WwivBoardName(R"({"systemname": "Top"})"), "Top");
  EXPECT_EQ(userbase::WwivBoardName("{\"config\": {\"systemname\": \"Caf\xC3\xA9\"}}"), "Caf?");
  for (const char* bad : {"", "not json", R"({"config": {"systemname": 5}})", "[1, 2]",
                          R"({"config": {"systemname": "x")"})
    EXPECT_EQ(userbase::WwivBoardName(bad), "") << bad;
}

}  // namespace
