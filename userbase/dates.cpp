#include "userbase/dates.h"

namespace userbase {

int64_t DaysFromCivil(int year, int month, int day) {
  // Years counted from March, so that the leap day ends a year.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = month > 2 ? month - 3 : month + 9;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsCalendarDate(const Date& date) {
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.month < 1 || date.month > 12 || date.day < 1) return false;
  if (date.day > kDays[date.month - 1]) return false;
  if (date.month == 2 && date.day == 29) {
    const int y = date.year;
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  }
  return true;
}

Moment LocalMidnight(const Date& date) {
  return Moment{DaysFromCivil(date.year, date.month, date.day) * 86400, false};
}

bool Digits(std::string_view text, size_t count, int* value) {
  if (text.size() < count) return false;
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

bool Decimal(std::string_view text, int64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool Hex(std::string_view text, uint64_t* value) {
  if (text.empty() || text.size() > 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = v * 16 + static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

std::optional<Date> ParseMmDdYy(std::string_view text) {
  Date d;
  int yy = 0;
  if (text.size() != 8 || text[2] != '/' || text[5] != '/' || !Digits(text, 2, &d.month) ||
      !Digits(text.substr(3), 2, &d.day) || !Digits(text.substr(6), 2, &yy))
    return std::nullopt;
  d.year = (yy < 70 ? 2000 : 1900) + yy;
  if (!IsCalendarDate(d)) return std::nullopt;
  return d;
}

std::optional<Moment> ParseIsoBasicUtc(std::string_view text) {
  const size_t n = text.size();
  if ((n != 14 && n != 16) || text[8] != 'T' || text[n - 1] != 'Z') return std::nullopt;
  Date d;
  int hour = 0, minute = 0, second = 0;
  if (!Digits(text, 4, &d.year) || !Digits(text.substr(4), 2, &d.month) ||
      !Digits(text.substr(6), 2, &d.day) || !Digits(text.substr(9), 2, &hour) ||
      !Digits(text.substr(11), 2, &minute) || (n == 16 && !Digits(text.substr(13), 2, &second)))
    return std::nullopt;
  if (!IsCalendarDate(d) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const int64_t days = DaysFromCivil(d.year, d.month, d.day);
  return Moment{days * 86400 + hour * 3600 + minute * 60 + second, true};
}

}  // namespace userbase
