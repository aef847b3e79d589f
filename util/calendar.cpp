// Day numbers are Julian day numbers: 1970-01-01 is 2440588. The conversions keep to 16-bit
// unsigned arithmetic where the stored forms are 16-bit and to 32 bits for day numbers; both
// agree with the proleptic Gregorian calendar from 0001-01-01 to 9999-12-31.
#include "util/calendar.h"

#include "util/strings.h"

using namespace hosttext;

namespace {

constexpr int32_t kDayNumberOffset = 1721119;  // day number of 0000-03-01, less one
constexpr int32_t kSecondsPerDay = 86400;

// 32-bit arithmetic that wraps as the machine does instead of overflowing.
int32_t Wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

}  // namespace

void DateToDayNumber(uint16_t year, uint16_t month, uint16_t day, int32_t* day_number) {
  if (month <= 2) {
    year = static_cast<uint16_t>(year - 1);
    month = static_cast<uint16_t>(month + 12);
  }
  month = static_cast<uint16_t>(month - 3);  // March is 0, February 11
  uint16_t cent = year / 100;
  uint16_t ya = year % 100;
  int32_t centuries = (146097 * static_cast<int32_t>(cent)) >> 2;
  int32_t years = (1461 * static_cast<int32_t>(ya)) >> 2;
  uint16_t in_year = static_cast<uint16_t>(static_cast<uint16_t>(153 * month + 2) / 5 + day);
  *day_number = centuries + years + in_year + kDayNumberOffset;
}

void DayNumberToDate(int32_t day_number, uint16_t* year, uint16_t* month, uint16_t* day) {
  int32_t j = Wrap32(4 * (static_cast<int64_t>(day_number) - kDayNumberOffset) - 1);
  int32_t cent = j / 146097;
  int32_t y = 4 * ((j % 146097) / 4) + 3;
  int32_t ya = y / 1461;
  int32_t d = ((y % 1461) + 4) >> 2;
  int32_t t = 5 * d - 3;
  int32_t m = t / 153;
  *day = static_cast<uint16_t>(static_cast<uint16_t>(t % 153 + 5) / 5);
  if (m >= 10) {
    ++ya;
    m -= 12;
  }
  m += 3;
  *month = static_cast<uint16_t>(m);
  *year = static_cast<uint16_t>(ya + 100 * cent);
}

// A count below 0 stands for a moment before 1970: the days are rounded down instead of
// toward zero, so that the time of day stays within 0:00:00..23:59:59 and the date is the
// true one (-1 is 1969-12-31 23:59:59, the lowest count 1901-12-13 20:45:52). Counts of 0
// and more convert as they always did.
void SecondsToDateTime(int32_t seconds, DateTime* dt) {
  int32_t days = seconds / kSecondsPerDay;
  int32_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    --days;
    rest += kSecondsPerDay;
  }
  int32_t epoch = 0;
  DateToDayNumber(1970, 1, 1, &epoch);
  DayNumberToDate(epoch + days, &dt->Year, &dt->Month, &dt->Day);
  dt->Hour = static_cast<uint16_t>(rest / 3600);
  dt->Minute = static_cast<uint16_t>(rest % 3600 / 60);
  dt->Second = static_cast<uint16_t>(rest % 60);
}

std::string FormatDate(const DateTime& dt) {
  return LongToText(dt.Month) + "/" + ZeroPadded(dt.Day, 2) + "/" + LongToText(dt.Year);
}

std::string FormatTime(const DateTime& dt) {
  return LongToText(dt.Hour) + ":" + ZeroPadded(dt.Minute, 2) + ":" + ZeroPadded(dt.Second, 2);
}
