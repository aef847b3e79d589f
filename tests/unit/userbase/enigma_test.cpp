// ENiGMA½'s rows turned into the fields the door shows: ISO dates with offsets, numbers read
// back as "42.0", the account's status, UTF-8 texts, and the match of a typed name.
#include "userbase/enigma.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "userbase/cp437_text.h"

namespace {

using userbase::enigma::IsoStamp;
using userbase::enigma::PropRow;

TEST(EnigmaIsoTest, FormsTheBoardWritesAndTheirMoment) {
  struct Case {
    const char* text;
    int64_t utc;  // seconds since 1970
    int ymd;      // the date as written
  };
  const Case kCases[] = {
      {"1970-01-01T00:00:00.000+00:00", 0, 19700101},
      {"1956-06-06T00:00:00.000+02:00", -428292000, 19560606},
      {"2026-05-01T23:30:00.000-04:00", 1777692600, 20260501},
      {"2026-05-01T21:03:11Z", 1777669391, 20260501},
      {"2026-05-01T21:03+0130", 1777669380 - 5400, 20260501},
      {"2026-05-01 21:03:11.5+01", 1777669391 - 3600, 20260501},
      {"2000-02-29", 951782400, 20000229},
  };
  for (const Case& c : kCases) {
    IsoStamp s;
    ASSERT_TRUE(userbase::enigma::ParseIso(c.text, &s)) << c.text;
    EXPECT_EQ(s.UtcSeconds(), c.utc) << c.text;
    EXPECT_EQ(s.year * 10000 + s.month * 100 + s.day, c.ymd) << c.text;
  }
  for (const char* bad : {"", "1956/06/06", "2001-02-29", "2026-13-01T00:00:00Z",
                          "2026-05-01T25:00:00Z", "2026-05-01T21:03:11+2", "2026-05-01T21:03:11 x",
                          "2026-05-01T21", "20260501T210311Z", "2026-05-01T21:03:11.+01:00"}) {
    IsoStamp s;
    EXPECT_FALSE(userbase::enigma::ParseIso(bad, &s)) << bad;
  }
}

TEST(EnigmaNumberTest, IntegersAndTheFloatingFormsOfThem) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case kCases[] = {{"42", 42}, {"42.0", 42}, {" 7 ", 7}, {"4.2e1", 42},
                         {"0", 0},   {"-3", -3},   {"2.9", 2}, {"1e+15", 1000000000000000}};
  for (const Case& c : kCases) {
    int64_t v = -1;
    ASSERT_TRUE(userbase::enigma::ParseNumber(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  for (const char* bad : {"", " ", "forty", "42x", "0x2A", "nan", "inf", "1e300", "4,2"}) {
    int64_t v = 0;
    EXPECT_FALSE(userbase::enigma::ParseNumber(bad, &v)) << bad;
  }
}

std::vector<PropRow> Rows(std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::vector<PropRow> out;
  for (const auto& [name, value] : rows) {
    PropRow r;
    r.name = name;
    if (value != nullptr) r.value = value;
    out.push_back(r);
  }
  return out;
}

TEST(EnigmaUserTest, RowsBecomeTheFieldsInCodePage437) {
  userbase::enigma::EnigmaUser u;
  std::string error;
  ASSERT_TRUE(
      userbase::enigma::DecodeUser(5, "Bj\xc3\xb6rn",
                                   Rows({{"real_name", "Bj\xc3\xb6rn \xc3\x85str\xc3\xb6m"},
                                         {"location", "Malm\xc3\xb6 \xe2\x82\xac"},
                                         {"affiliation", "x"},
                                         {"birthdate", "1956-06-06T00:00:00.000+02:00"},
                                         {"sex", "M"},
                                         {"account_created", "2020-01-02T03:04:05.000+01:00"},
                                         {"last_login_timestamp", "2026-05-01T21:03:11.000+00:00"},
                                         {"login_count", "42.0"},
                                         {"minutes_online_total_count", "98765"},
                                         {"account_status", "2"}}),
                                   &u, &error))
      << error;
  EXPECT_EQ(u.id, 5);
  EXPECT_EQ(u.name, "Bj\x94rn");
  EXPECT_EQ(u.real_name, "Bj\x94rn \x8fstr\x94m");
  EXPECT_EQ(u.location, "Malm\x94 ?") << "a character the code page lacks is '?'";
  ASSERT_TRUE(u.birthdate.has_value());
  EXPECT_EQ(u.birthdate->day, 6) << "the date as written, not moved by its offset";
  EXPECT_EQ(u.sex, 'M');
  EXPECT_EQ(u.created_utc, 1577930645);
  EXPECT_EQ(u.last_login_utc, 1777669391);
  EXPECT_EQ(u.login_count, 42);
  EXPECT_EQ(u.minutes, 98765);
  EXPECT_TRUE(u.active());
}

TEST(EnigmaUserTest, StatusMissingFieldsAndBadForms) {
  for (const char* status : {"0", "1", "3", "1.0"}) {
    userbase::enigma::EnigmaUser u;
    std::string error;
    ASSERT_TRUE(
        userbase::enigma::DecodeUser(1, "x", Rows({{"account_status", status}}), &u, &error));
    EXPECT_FALSE(u.active()) << status;
  }
  userbase::enigma::EnigmaUser u;
  std::string error;
  ASSERT_TRUE(userbase::enigma::DecodeUser(1, "x", Rows({{"account_status", "2.0"}}), &u, &error));
  EXPECT_TRUE(u.active());
  // No properties at all (a half-made account): nothing invented, and not active.
  ASSERT_TRUE(userbase::enigma::DecodeUser(1, "x", {}, &u, &error));
  EXPECT_FALSE(u.active());
  EXPECT_FALSE(u.birthdate || u.created_utc || u.last_login_utc || u.login_count || u.minutes);
  EXPECT_EQ(u.sex, 0);
  // NULL and empty values are absent.
  ASSERT_TRUE(userbase::enigma::DecodeUser(
      1, "x", Rows({{"birthdate", ""}, {"login_count", nullptr}, {"sex", ""}}), &u, &error));
  EXPECT_FALSE(u.birthdate || u.login_count);
  // A form the board never writes: the property and its value named.
  ASSERT_FALSE(userbase::enigma::DecodeUser(1, "x", Rows({{"login_count", "many"}}), &u, &error));
  EXPECT_NE(error.find("login_count \"many\""), std::string::npos) << error;
  ASSERT_FALSE(userbase::enigma::DecodeUser(1, "x", Rows({{"birthdate", "06/06/56"}}), &u, &error));
  EXPECT_NE(error.find("birthdate"), std::string::npos) << error;
}

TEST(EnigmaNameTest, LetterCaseOfAsciiAndLatin1IsIgnoredAndNothingElse) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case kCases[] = {
      {"Sysop", "SYSOP", true},
      {"Bj\xc3\xb6rn \xc3\x85str\xc3\xb6m", "BJ\xc3\x96RN \xc3\xa5STR\xc3\x96M", true},
      {"\xc3\x89lise", "\xc3\xa9lise", true},
      {"100%", "100%", true},
      {"100%", "1000", false},          // no wildcard
      {"a_b", "axb", false},            // no wildcard
      {"\xc3\x97", "\xc3\xb7", false},  // the multiplication and division signs are no letters
      {"John", "John ", false},         // spaces count
      {"Bjorn", "Bj\xc3\xb6rn", false},
      {"", "", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(userbase::enigma::CompareNames(c.a, c.b) == 0, c.same) << c.a << " / " << c.b;
    EXPECT_EQ(userbase::enigma::CompareNames(c.a, c.b), -userbase::enigma::CompareNames(c.b, c.a))
        << c.a;
  }
  EXPECT_LT(userbase::enigma::CompareNames("abc", "ABD"), 0);
  EXPECT_LT(userbase::enigma::CompareNames("ab", "ABC"), 0);
}

TEST(Cp437TextTest, BothWaysAndMalformedUtf8) {
  EXPECT_EQ(userbase::Cp437ToUtf8Text("Bj\x94rn \x8f\xe1"), "Bj\xc3\xb6rn \xc3\x85\xc3\x9f");
  EXPECT_EQ(userbase::Utf8ToCp437Text("Bj\xc3\xb6rn \xc3\x85\xc3\x9f"), "Bj\x94rn \x8f\xe1");
  struct Case {
    const char* utf8;
    const char* cp437;
  };
  const Case kCases[] = {
      {"a\x80z", "a?z"},                         // stray continuation
      {"a\xc3", "a?"},                           // cut at the end
      {"a\xc0\xafz", "a??z"},                    // overlong
      {"\xed\xa0\x80", "???"},                   // a surrogate
      {"\xf0\x9f\x98\x80!", "?!"},               // no glyph in the code page
      {"\xe2\x94\x9c\xe2\x95\xa2", "\xc3\xb6"},  // box drawing has its bytes
  };
  for (const Case& c : kCases) EXPECT_EQ(userbase::Utf8ToCp437Text(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
