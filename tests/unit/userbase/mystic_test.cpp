// Mystic 1.10's users.dat records: the fields, the dates, deleted users and the checks that
// keep a file of another layout from being shown.
#include "userbase/mystic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/userbase/mystic_fixture.h"

namespace {

using mystic_fixture::Dos;
using mystic_fixture::Put32;
using mystic_fixture::Sample;
using userbase::mystic::Record;
using userbase::mystic::Stamp;

TEST(MysticRecordTest, DecodesTheFieldsTheDoorShows) {
  const std::vector<uint8_t> r = Sample();
  Record u;
  std::string error;
  ASSERT_TRUE(userbase::mystic::DecodeRecord(r.data(), r.size(), &u, &error)) << error;
  EXPECT_EQ(u.handle, "Jane Doe");
  EXPECT_EQ(u.real_name, "Jane Q. Doe");
  EXPECT_EQ(u.city, "Z\x81rich, CH");
  EXPECT_TRUE(u.birthday.present);
  EXPECT_EQ(u.birthday.year * 10000 + u.birthday.month * 100 + u.birthday.day, 19800517);
  EXPECT_EQ(u.gender, 'F');
  EXPECT_EQ(u.first_on.year, 1999);
  EXPECT_EQ(u.first_on.second, 58);
  EXPECT_EQ(u.last_on.month * 100 + u.last_on.day, 501);
  EXPECT_EQ(u.last_on.hour * 10000 + u.last_on.minute * 100 + u.last_on.second, 210310);
  EXPECT_EQ(u.calls, 1234);
  EXPECT_FALSE(u.deleted());
  std::string_view handle;
  ASSERT_TRUE(userbase::mystic::DecodeHandle(r.data(), r.size(), &handle));
  EXPECT_EQ(handle, "Jane Doe");
}

TEST(MysticRecordTest, DeletedAndAbsentFields) {
  std::vector<uint8_t> r = Sample();
  Put32(&r, userbase::mystic::kFlagsAt, userbase::mystic::kFlagDeleted | 0x10);
  Put32(&r, userbase::mystic::kBirthdayAt, 0);
  Put32(&r, userbase::mystic::kFirstOnAt, 0);
  Record u;
  std::string error;
  ASSERT_TRUE(userbase::mystic::DecodeRecord(r.data(), r.size(), &u, &error)) << error;
  EXPECT_TRUE(u.deleted());
  EXPECT_FALSE(u.birthday.present);
  EXPECT_FALSE(u.first_on.present);
  Put32(&r, userbase::mystic::kFlagsAt,
        0x01 | 0x10);  // locked out, not in the last callers: not deleted
  ASSERT_TRUE(userbase::mystic::DecodeRecord(r.data(), r.size(), &u, &error));
  EXPECT_FALSE(u.deleted());
}

struct BadCase {
  const char* name;
  size_t at;
  uint32_t value;  // written as one byte when wide is false
  bool wide;
  const char* says;
};

// A file of another layout puts other bytes where the lengths and dates are: refused, with
// the field that did not fit, never shown.
TEST(MysticRecordTest, ARecordOutsideTheLayoutIsRefusedWithItsReason) {
  const BadCase kCases[] = {
      {"a Handle longer than its room", userbase::mystic::kHandleAt, 31, false, "Handle holds 31"},
      {"a City longer than its room", userbase::mystic::kCityAt, 26, false, "City holds 26"},
      {"a password length out of room", userbase::mystic::kPasswordAt, 200, false, "Password"},
      {"an OptionData string out of room", userbase::mystic::kOptionDataAt + 9 * 61, 61, false,
       "OptionData"},
      {"a PeerHost out of room", userbase::mystic::kPeerHostAt, 51, false, "PeerHost"},
      {"a FirstOn month 13", userbase::mystic::kFirstOnAt, Dos(2000, 13, 1, 0, 0, 0), true,
       "FirstOn"},
      {"a LastOn on 2001-02-29", userbase::mystic::kLastOnAt, Dos(2001, 2, 29, 0, 0, 0), true,
       "LastOn"},
      {"a LastOn hour 24", userbase::mystic::kLastOnAt, Dos(2001, 2, 28, 24, 0, 0), true, "LastOn"},
  };
  for (const BadCase& c : kCases) {
    std::vector<uint8_t> r = Sample();
    if (c.wide) {
      Put32(&r, c.at, c.value);
    } else {
      r[c.at] = static_cast<uint8_t>(c.value);
    }
    Record u;
    std::string error;
    EXPECT_FALSE(userbase::mystic::DecodeRecord(r.data(), r.size(), &u, &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  std::vector<uint8_t> r = Sample();
  r[userbase::mystic::kHandleAt] = 31;
  std::string_view handle;
  EXPECT_FALSE(userbase::mystic::DecodeHandle(r.data(), r.size(), &handle));
  EXPECT_FALSE(userbase::mystic::DecodeHandle(r.data(), 20, &handle))
      << "never past the bytes given";
  Record u;
  std::string error;
  EXPECT_FALSE(userbase::mystic::DecodeRecord(r.data(), 1024, &u, &error));
  EXPECT_NE(error.find("1536 expected"), std::string::npos) << error;
}

TEST(MysticFileTest, OnlyWholeRecordsAreThe110Layout) {
  EXPECT_EQ(userbase::mystic::CheckFileSize(0), "");
  EXPECT_EQ(userbase::mystic::CheckFileSize(3 * 1536), "");
  // Mystic 1.12 or any other record size: the reason names the size expected.
  for (uint64_t size : {1024ull, 1536ull + 512, 2048ull * 5}) {
    const std::string why = userbase::mystic::CheckFileSize(size);
    EXPECT_NE(why.find("1536-byte records"), std::string::npos) << size << ": " << why;
  }
}

TEST(MysticDateTest, JulianDayNumbersAndTheirEdges) {
  struct Case {
    int32_t jdn;
    int ymd;  // 0 for not present
  };
  const Case kCases[] = {
      {2444377, 19800517},
      {2451545, 20000101},
      {2451604, 20000229},
      {2440588, 19700101},
      {2299161, 15821015},
      {1721426, 10101},
      {5373484, 99991231},
      {0, 0},
      {-5, 0},
      {5373485, 0},
      {1721425, 0},
  };
  for (const Case& c : kCases) {
    const Stamp s = userbase::mystic::JulianDate(c.jdn);
    EXPECT_EQ(s.present ? s.year * 10000 + s.month * 100 + s.day : 0, c.ymd) << c.jdn;
  }
}

}  // namespace
