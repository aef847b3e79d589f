// Dates and times in the forms the boards store them, read without the system's clock or
// zone: each parser takes the whole text and refuses anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "userbase/user_info.h"

namespace userbase {

// Days from 1970-01-01 to the date (negative before it), on the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day);
// Whether the date is one of the calendar (February 29th only in leap years).
bool IsCalendarDate(const Date& date);
// Midnight of the date, as a time on the board's wall clock.
Moment LocalMidnight(const Date& date);

// Exactly count decimal digits at the start of text; false otherwise.
bool Digits(std::string_view text, size_t count, int* value);
// A whole unsigned decimal number (no sign, no blanks), at most 18 digits.
bool Decimal(std::string_view text, int64_t* value);
// A whole hexadecimal number (no prefix), at most 16 digits.
bool Hex(std::string_view text, uint64_t* value);

// "MM/DD/YY": month, day and a two-digit year. The century is not stored: YY below 70 is
// taken as 20YY, else 19YY (the screen shows the two digits only).
std::optional<Date> ParseMmDdYy(std::string_view text);
// ISO 8601 basic in UTC: "YYYYMMDDThhmmZ" or "YYYYMMDDThhmmssZ".
std::optional<Moment> ParseIsoBasicUtc(std::string_view text);

}  // namespace userbase
