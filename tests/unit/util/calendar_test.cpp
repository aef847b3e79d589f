// Calendar arithmetic against the proleptic Gregorian calendar of the standard library.
#include "util/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace {

namespace chr = std::chrono;
// The day number the calendar code gives 1970-01-01. Subtracting it turns a day number into the
// count of days since 1970 that std::chrono uses, so the two calendars can be compared day by day.
constexpr int32_t kUnixEpochDay = 2440588;

chr::year_month_day CivilOf(int32_t day_number) {
  return chr::year_month_day{chr::sys_days{chr::days{day_number - kUnixEpochDay}}};
}

TEST(CalendarTest, EpochDayNumber) {
  int32_t n = 0;
  DateToDayNumber(1970, 1, 1, &n);
  EXPECT_EQ(n, kUnixEpochDay);
}

// Each day number is turned into a date, checked against std::chrono, and that date is turned
// back, so an error in either direction shows.
TEST(CalendarTest, EveryDayFromYear1To9999RoundTrips) {
  int32_t first = 0, last = 0;
  DateToDayNumber(1, 1, 1, &first);
  DateToDayNumber(9999, 12, 31, &last);
  // Both ends are asserted before the loop: with a wrong bound it would sweep other days, or none,
  // and could still pass.
  ASSERT_EQ(first, 1721426);
  ASSERT_EQ(last, 5373484);
  int failures = 0;
  // Stops after ten failures, since one wrong rule could otherwise report millions of days.
  for (int32_t n = first; n <= last && failures < 10; ++n) {
    uint16_t y = 0, m = 0, d = 0;
    DayNumberToDate(n, &y, &m, &d);
    chr::year_month_day ref = CivilOf(n);
    int32_t back = 0;
    DateToDayNumber(y, m, d, &back);
    bool ok =
        int(ref.year()) == y && unsigned(ref.month()) == m && unsigned(ref.day()) == d && back == n;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "day " << n << " gave " << y << "-" << m << "-" << d << " back " << back;
    }
  }
}

TEST(CalendarTest, SecondsToDateTimeEdges) {
  struct Case {
    int32_t s;
    DateTime want;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {86399, {1970, 1, 1, 23, 59, 59}},
      {86400, {1970, 1, 2, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {951868799, {2000, 2, 29, 23, 59, 59}},
      {2147483647, {2038, 1, 19, 3, 14, 7}},
      // Before 1970 the days round down, so the time of day stays in range.
      {-1, {1969, 12, 31, 23, 59, 59}},
      {-86400, {1969, 12, 31, 0, 0, 0}},
      {-86401, {1969, 12, 30, 23, 59, 59}},
      {INT32_MIN, {1901, 12, 13, 20, 45, 52}},
  };
  // INT32_MIN as worked example: -2147483648 / 86400 rounds down to day -24856, which leaves 74752
  // seconds, or 20:45:52.
  for (const Case& c : cases) {
    DateTime dt;
    SecondsToDateTime(c.s, &dt);
    EXPECT_EQ(dt.Year, c.want.Year) << c.s;
    EXPECT_EQ(dt.Month, c.want.Month) << c.s;
    EXPECT_EQ(dt.Day, c.want.Day) << c.s;
    EXPECT_EQ(dt.Hour, c.want.Hour) << c.s;
    EXPECT_EQ(dt.Minute, c.want.Minute) << c.s;
    EXPECT_EQ(dt.Second, c.want.Second) << c.s;
  }
}

TEST(CalendarTest, SecondsSweepOverTheWholeCount) {
  int failures = 0;
  // The counter is 64 bits wide so that the last step can pass INT32_MAX without overflow. The
  // step of 102947 seconds is 1 day 4:35:47, so the time of day shifts with each sample too.
  for (int64_t s = INT32_MIN; s <= INT32_MAX && failures < 10; s += 7919 * 13) {
    DateTime dt;
    SecondsToDateTime(static_cast<int32_t>(s), &dt);
    chr::sys_seconds t{chr::seconds{s}};
    // floor, not a truncating cast: before 1970 truncation would pick the following day and make t
    // - day negative.
    chr::sys_days day = chr::floor<chr::days>(t);
    chr::year_month_day ymd{day};
    chr::hh_mm_ss<chr::seconds> tod{t - day};
    bool ok = int(ymd.year()) == dt.Year && unsigned(ymd.month()) == dt.Month &&
              unsigned(ymd.day()) == dt.Day && tod.hours().count() == dt.Hour &&
              tod.minutes().count() == dt.Minute && tod.seconds().count() == dt.Second;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "seconds " << s;
    }
  }
}

// Day, minute and second are padded to two digits; month, hour and year are not.
TEST(CalendarTest, Formats) {
  struct Case {
    DateTime dt;
    const char* date;
    const char* time;
  } cases[] = {
      {{1997, 7, 4, 9, 5, 3}, "7/04/1997", "9:05:03"},
      {{1999, 12, 31, 23, 59, 59}, "12/31/1999", "23:59:59"},
      {{2000, 2, 29, 0, 0, 0}, "2/29/2000", "0:00:00"},
      {{987, 1, 1, 10, 10, 10}, "1/01/987", "10:10:10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.dt), c.date);
    EXPECT_EQ(FormatTime(c.dt), c.time);
  }
}

}  // namespace
