// Synchronet's records decoded: user.tab lines and user.dat records as the board writes them,
// and the aliases of name.dat.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "userbase/dates.h"
#include "userbase_fixture.h"

namespace {

using namespace ubfix;
using userbase::Decoded;
using userbase::Gender;
using userbase::UserInfo;

int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
  return userbase::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

TEST(SynchronetTabTest, TheBoardsOwnExampleDecodesToTheScreensFieldsOnly) {
  UserInfo u;
  std::string error;
  ASSERT_EQ(sbbs::DecodeTabRecord(TabRecord(DigitalMan()), &u, &error), Decoded::kUser) << error;
  EXPECT_EQ(u.name, "Digital Man");
  EXPECT_EQ(u.real_name, "Rob Swindell");
  EXPECT_EQ(u.location, "Yorba Linda, CA");
  EXPECT_EQ(u.language, "es");
  ASSERT_TRUE(u.birth_date);
  EXPECT_EQ((std::tuple{u.birth_date->year, u.birth_date->month, u.birth_date->day}),
            (std::tuple{1970, 1, 31}));
  EXPECT_EQ(u.gender, Gender::kMale);
  ASSERT_TRUE(u.last_call && u.first_call);
  EXPECT_EQ(u.last_call->seconds, Utc(2026, 5, 1, 21, 3, 11));
  EXPECT_TRUE(u.last_call->utc);
  EXPECT_EQ(u.first_call->seconds, Utc(1999, 12, 31, 23, 59, 59));
  EXPECT_EQ(u.total_calls, 1234);
  EXPECT_EQ(u.total_minutes, 98765);
}

// One field changed from the example, and what becomes of the record.
struct TabCase {
  const char* what;
  size_t field;
  std::string value;
  Decoded decoded;
  std::string error;  // part of the reason, for kBad
};

TEST(SynchronetTabTest, FieldsByCase) {
  const TabCase cases[] = {
      {"deleted", sbbs::kTabMisc, "3", Decoded::kGone, ""},
      {"inactive", sbbs::kTabMisc, "40", Decoded::kGone, ""},
      {"deleted and inactive", sbbs::kTabMisc, "41", Decoded::kGone, ""},
      {"other MISC bits", sbbs::kTabMisc, "ff00be", Decoded::kUser, ""},
      {"MISC empty", sbbs::kTabMisc, "", Decoded::kUser, ""},
      {"MISC not hex", sbbs::kTabMisc, "2g", Decoded::kBad, "MISC \"2g\" is not"},
      {"no alias: an empty slot", sbbs::kTabAlias, "", Decoded::kGone, ""},
      {"legacy birth", sbbs::kTabBirth, "06/06/56", Decoded::kUser, ""},
      {"legacy birth, day first", sbbs::kTabBirth, "31/12/56", Decoded::kUser, ""},
      {"birth unset", sbbs::kTabBirth, "", Decoded::kUser, ""},
      {"birth zeros", sbbs::kTabBirth, "00000000", Decoded::kUser, ""},
      {"birth no date", sbbs::kTabBirth, "19701332", Decoded::kBad, "BIRTH \"19701332\""},
      {"last on without seconds", sbbs::kTabLastOn, "20221006T1453Z", Decoded::kUser, ""},
      {"last on never", sbbs::kTabLastOn, "", Decoded::kUser, ""},
      {"last on local form", sbbs::kTabLastOn, "2022-10-06 14:53", Decoded::kBad, "LASTON"},
      {"first on cut", sbbs::kTabFirstOn, "20221006T14", Decoded::kBad, "FIRSTON"},
      {"logons not a number", sbbs::kTabLogons, "12a", Decoded::kBad, "LOGONS \"12a\""},
      {"time on negative", sbbs::kTabTimeOn, "-5", Decoded::kBad, "TIMEON"},
      {"gender unset", sbbs::kTabGender, "?", Decoded::kUser, ""},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto fields = DigitalMan();
    fields[c.field] = c.value;
    UserInfo u;
    std::string error;
    EXPECT_EQ(sbbs::DecodeTabRecord(TabRecord(fields), &u, &error), c.decoded);
    if (c.decoded == Decoded::kBad) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(SynchronetTabTest, FormsOfTheFieldsShown) {
  struct Case {
    size_t field;
    std::string value;
    std::function<void(const UserInfo&)> check;
  } cases[] = {
      {sbbs::kTabBirth, "06/06/56",
       [](const UserInfo& u) { EXPECT_EQ(u.birth_date->month * 100 + u.birth_date->day, 606); }},
      {sbbs::kTabBirth, "31/12/56",
       [](const UserInfo& u) { EXPECT_EQ(u.birth_date->month * 100 + u.birth_date->day, 1231); }},
      {sbbs::kTabBirth, "", [](const UserInfo& u) { EXPECT_FALSE(u.birth_date); }},
      {sbbs::kTabLastOn, "20221006T1453Z",
       [](const UserInfo& u) { EXPECT_EQ(u.last_call->seconds, Utc(2022, 10, 6, 14, 53, 0)); }},
      {sbbs::kTabLastOn, "", [](const UserInfo& u) { EXPECT_FALSE(u.last_call); }},
      {sbbs::kTabGender, "?", [](const UserInfo& u) { EXPECT_EQ(u.gender, Gender::kNeither); }},
      {sbbs::kTabGender, "F", [](const UserInfo& u) { EXPECT_EQ(u.gender, Gender::kFemale); }},
      {sbbs::kTabGender, "", [](const UserInfo& u) { EXPECT_EQ(u.gender, Gender::kAbsent); }},
      // Fields the board keeps empty are absent, never invented.
      {sbbs::kTabLang, "", [](const UserInfo& u) { EXPECT_FALSE(u.language); }},
      {sbbs::kTabName, "", [](const UserInfo& u) { EXPECT_FALSE(u.real_name); }},
      {sbbs::kTabLocation, "", [](const UserInfo& u) { EXPECT_FALSE(u.location); }},
      // Code page 437 as it stands: 94h is o with diaeresis.
      {sbbs::kTabAlias, "Bj\x94rn", [](const UserInfo& u) { EXPECT_EQ(u.name, "Bj\x94rn"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto fields = DigitalMan();
    fields[c.field] = c.value;
    UserInfo u;
    std::string error;
    ASSERT_EQ(sbbs::DecodeTabRecord(TabRecord(fields), &u, &error), Decoded::kUser) << error;
    c.check(u);
  }
}

TEST(SynchronetTabTest, ARecordThatIsNotAWholeLineIsRefused) {
  const std::string line = TabRecord(DigitalMan());
  UserInfo u;
  std::string error;
  for (const std::string& bad :
       {line.substr(0, 500), line.substr(0, 999) + "\t", line + "x", std::string()}) {
    EXPECT_EQ(sbbs::DecodeTabRecord(bad, &u, &error), Decoded::kBad) << bad.size();
  }
  // Secrets never reach the fields: nothing of the password, note, address or IP.
  ASSERT_EQ(sbbs::DecodeTabRecord(line, &u, &error), Decoded::kUser);
  for (const std::string* text : {&u.name, &*u.real_name, &*u.location, &*u.language}) {
    for (const char* secret : {"PASSWORD", "comment", "note", "Main St", "10.0.0.1", "555"})
      EXPECT_EQ(text->find(secret), std::string::npos);
  }
}

std::map<size_t, std::string> OldRecord() {
  return {{sbbs::kDatAliasAt, "Digital Man"},
          {sbbs::kDatNameAt, "Rob Swindell"},
          {sbbs::kDatLocationAt, "Yorba Linda, CA"},
          {sbbs::kDatBirthAt, "01/31/70"},
          {sbbs::kDatLastOnAt, "69f5150f"},   // 2026-05-01 21:03:11
          {sbbs::kDatFirstOnAt, "386d437f"},  // 1999-12-31 23:59:59
          {sbbs::kDatLogonsAt, "1234"},
          {sbbs::kDatTimeOnAt, "98765"},
          {sbbs::kDatSexAt, "F"},
          {sbbs::kDatMiscAt, "00000002"}};
}

TEST(SynchronetDatTest, OldRecordsByCase) {
  UserInfo u;
  std::string error;
  ASSERT_EQ(sbbs::DecodeDatRecord(DatRecord(OldRecord()), &u, &error), Decoded::kUser) << error;
  EXPECT_EQ(u.name, "Digital Man");
  EXPECT_EQ(u.real_name, "Rob Swindell");
  EXPECT_EQ(u.location, "Yorba Linda, CA");
  EXPECT_FALSE(u.language);  // 3.19 keeps none
  EXPECT_EQ(u.birth_date->year * 10000 + u.birth_date->month * 100 + u.birth_date->day, 19700131);
  EXPECT_EQ(u.last_call->seconds, Utc(2026, 5, 1, 21, 3, 11));
  EXPECT_EQ(u.first_call->seconds, Utc(1999, 12, 31, 23, 59, 59));
  EXPECT_EQ(u.gender, Gender::kFemale);
  EXPECT_EQ(u.total_calls, 1234);
  EXPECT_EQ(u.total_minutes, 98765);

  const struct {
    size_t at;
    std::string value;
    Decoded decoded;
  } cases[] = {
      {sbbs::kDatMiscAt, "00000001", Decoded::kGone},
      {sbbs::kDatMiscAt, "00000040", Decoded::kGone},
      {sbbs::kDatMiscAt, "0000zz00", Decoded::kBad},
      {sbbs::kDatLastOnAt, "nothex!!", Decoded::kBad},
      {sbbs::kDatLogonsAt, "12\r\n", Decoded::kUser},  // a field ends at CR LF
      {sbbs::kDatLogonsAt, "1x", Decoded::kBad},
      {sbbs::kDatBirthAt, "13/45/70", Decoded::kBad},
      {sbbs::kDatAliasAt, std::string(25, sbbs::kPad), Decoded::kGone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto fields = OldRecord();
    fields[c.at] = c.value;
    EXPECT_EQ(sbbs::DecodeDatRecord(DatRecord(fields), &u, &error), c.decoded) << error;
  }
  // Times of zero are a user who never called: absent.
  auto fields = OldRecord();
  fields[sbbs::kDatLastOnAt] = "00000000";
  fields.erase(sbbs::kDatFirstOnAt);
  ASSERT_EQ(sbbs::DecodeDatRecord(DatRecord(fields), &u, &error), Decoded::kUser);
  EXPECT_FALSE(u.last_call);
  EXPECT_FALSE(u.first_call);
  EXPECT_EQ(sbbs::DecodeDatRecord(DatRecord(OldRecord()).substr(1), &u, &error), Decoded::kBad);
}

TEST(SynchronetNameDatTest, AliasesOfSlots) {
  EXPECT_EQ(sbbs::NameRecordAlias(NameSlot("Digital Man")), "Digital Man");
  EXPECT_EQ(sbbs::NameRecordAlias(NameSlot("")), "");
  EXPECT_EQ(sbbs::NameRecordAlias(NameSlot(std::string(25, 'X'))), std::string(25, 'X'));
}

}  // namespace
