// WWIV's user.lst records and names.lst entries decoded as the board writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "userbase/dates.h"
#include "userbase_fixture.h"

namespace {

using namespace ubfix;
using userbase::Decoded;
using userbase::Gender;
using userbase::UserInfo;

TEST(WwivRecordTest, AUserAsTheBoardKeepsThem) {
  UserInfo u;
  std::string error;
  ASSERT_EQ(wwiv::DecodeUserRecord(WwivRecord({}), &u, &error), Decoded::kUser) << error;
  EXPECT_EQ(u.name, "John Smith");  // upper case stored, proper case shown
  EXPECT_EQ(u.real_name, "John Q. Smith");
  EXPECT_EQ(u.location, "Springfield, IL");
  EXPECT_FALSE(u.language);  // WWIV keeps none
  EXPECT_EQ(u.birth_date->year * 10000 + u.birth_date->month * 100 + u.birth_date->day, 19680412);
  EXPECT_EQ(u.gender, Gender::kMale);
  EXPECT_EQ(u.last_call->seconds, 1777669391);
  EXPECT_TRUE(u.last_call->utc);
  EXPECT_EQ(u.first_call->seconds, userbase::DaysFromCivil(1999, 12, 31) * 86400);
  EXPECT_FALSE(u.first_call->utc);  // a bare date on the board's clock
  EXPECT_EQ(u.total_calls, 1287);
  EXPECT_EQ(u.total_minutes, 24 * 60);
}

TEST(WwivRecordTest, RecordsByCase) {
  struct Case {
    const char* what;
    std::function<void(WwivUser*)> change;
    Decoded decoded;
    std::function<void(const UserInfo&)> check;
  } cases[] = {
      {"deleted", [](WwivUser* u) { u->inact = 0x01; }, Decoded::kGone, nullptr},
      {"inactive", [](WwivUser* u) { u->inact = 0x02; }, Decoded::kGone, nullptr},
      {"other inact bits", [](WwivUser* u) { u->inact = 0x04; }, Decoded::kUser, nullptr},
      {"no name", [](WwivUser* u) { u->name.clear(); }, Decoded::kGone, nullptr},
      {"born in 2005", [](WwivUser* u) { u->year = 105; }, Decoded::kUser,
       [](const UserInfo& u) { EXPECT_EQ(u.birth_date->year, 2005); }},
      {"birthday unset", [](WwivUser* u) { u->month = u->day = u->year = 0; }, Decoded::kUser,
       [](const UserInfo& u) { EXPECT_FALSE(u.birth_date); }},
      {"birthday no date", [](WwivUser* u) { u->month = 13; }, Decoded::kBad, nullptr},
      {"sex unknown", [](WwivUser* u) { u->sex = 'N'; }, Decoded::kUser,
       [](const UserInfo& u) { EXPECT_EQ(u.gender, Gender::kNeither); }},
      {"female", [](WwivUser* u) { u->sex = 'F'; }, Decoded::kUser,
       [](const UserInfo& u) { EXPECT_EQ(u.gender, Gender::kFemale); }},
      {"no daten: the laston date", [](WwivUser* u) { u->daten = 0; }, Decoded::kUser,
       [](const UserInfo& u) {
         EXPECT_EQ(u.last_call->seconds, userbase::DaysFromCivil(2026, 5, 1) * 86400);
         EXPECT_FALSE(u.last_call->utc);
       }},
      {"never called", [](WwivUser* u) { u->daten = 0, u->laston.clear(); }, Decoded::kUser,
       [](const UserInfo& u) { EXPECT_FALSE(u.last_call); }},
      {"firston no date", [](WwivUser* u) { u->firston = "yesterday"; }, Decoded::kBad, nullptr},
      {"no state", [](WwivUser* u) { u->state.clear(); }, Decoded::kUser,
       [](const UserInfo& u) { EXPECT_EQ(u.location, "Springfield"); }},
      {"no location", [](WwivUser* u) { u->state.clear(), u->city.clear(); }, Decoded::kUser,
       [](const UserInfo& u) { EXPECT_FALSE(u.location); }},
      {"time on NaN", [](WwivUser* u) { u->timeon = std::nanf(""); }, Decoded::kBad, nullptr},
      {"time on negative", [](WwivUser* u) { u->timeon = -60; }, Decoded::kBad, nullptr},
      {"time on a part minute", [](WwivUser* u) { u->timeon = 119.5f; }, Decoded::kUser,
       [](const UserInfo& u) { EXPECT_EQ(u.total_minutes, 1); }},
      {"a name in code page 437",
       [](WwivUser* u) {
         u->name =
             "BJ\x99RN \x8F"
             "STR\x99M";
       },
       Decoded::kUser,
       [](const UserInfo& u) {
         EXPECT_EQ(u.name,
                   "Bj\x94rn \x8F"
                   "str\x94m");
       }},
      {"a name of 30 letters, no NUL", [](WwivUser* u) { u->name = std::string(31, 'A'); },
       Decoded::kUser, [](const UserInfo& u) { EXPECT_EQ(u.name.size(), 31u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WwivUser w;
    c.change(&w);
    UserInfo u;
    std::string error;
    ASSERT_EQ(wwiv::DecodeUserRecord(WwivRecord(w), &u, &error), c.decoded) << error;
    if (c.check) c.check(u);
  }
  UserInfo u;
  std::string error;
  EXPECT_EQ(wwiv::DecodeUserRecord(WwivRecord({}).substr(0, 1000), &u, &error), Decoded::kBad);
}

TEST(WwivRecordTest, ProperCaseAsTheBoardShowsNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"MARY-ANN O'HARA", "Mary-Ann O'hara"},
      {"J.R.R. TOLKIEN", "J.R.R. Tolkien"},
      {"", ""},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(wwiv::ProperName(stored), shown);
}

TEST(WwivNamesTest, EntriesGiveNameAndNumber) {
  const std::string entry = NamesEntry("JOHN SMITH", 513);
  const wwiv::IndexEntry e = wwiv::DecodeIndexEntry(entry);
  EXPECT_EQ(e.name, "JOHN SMITH");
  EXPECT_EQ(e.number, 513);
  const std::string full = NamesEntry(std::string(31, 'Z'), 65535);
  EXPECT_EQ(wwiv::DecodeIndexEntry(full).name.size(), 31u);
  EXPECT_EQ(wwiv::DecodeIndexEntry(full).number, 65535);
}

}  // namespace
