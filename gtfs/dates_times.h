// gtfs/dates_times.h
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gtfs {

// A date as the number YYYYMMDD (20261014). Reads "YYYYMMDD" (the feed's form) and, with
// `dashes`, also "YYYY-MM-DD"; false for anything else or a day the calendar does not have.
bool ParseDate(std::string_view text, int32_t& date, bool dashes = false);

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);

// 0 for Monday ... 6 for Sunday.
int Weekday(int32_t date);

// The days since 1970-01-01 of a date YYYYMMDD.
int32_t DayNumber(int32_t date);

// "YYYY-MM-DD".
std::string FormatDate(int32_t date);

// Seconds from the start of the service day (noon minus 12 hours) of "H:MM:SS": hours of one to
// four digits, 24 and more past midnight; blanks around it allowed. False for anything else.
bool ParseTime(std::string_view text, int32_t& seconds);

}  // namespace gtfs
