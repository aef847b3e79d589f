// Seconds since 1970 to a calendar date and time of day, and their text forms.
#pragma once

#include <cstdint>
#include <string>

struct DateTime {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

void DateToDayNumber(uint16_t year, uint16_t month, uint16_t day, int32_t* day_number);
void DayNumberToDate(int32_t day_number, uint16_t* year, uint16_t* month, uint16_t* day);
void SecondsToDateTime(int32_t seconds, DateTime* dt);
std::string FormatDate(const DateTime& dt);
std::string FormatTime(const DateTime& dt);
