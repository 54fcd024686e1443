// gtfs/dates_times.cpp
#include "gtfs/dates_times.h"

#include <cstdio>

#include "gtfs/csv_reader.h"

namespace gtfs {

namespace {

// Reads exactly `count` leading digits, without a sign; false when the text is shorter or any of
// them is not a digit.
bool ReadDigits(std::string_view text, size_t count, int32_t& value) {
  if (text.size() < count) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Counting years from March puts 29 February at a year's end. For 1970-01-01: year 1969, era 4,
  // yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 × 146097 + 135080 − 719468 = 0.
  year -= month <= 2;
  // Floors the division for negative years, which C++ division would round toward zero.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool ParseDate(std::string_view text, int32_t& date, bool dashes) {
  text = TrimBlanks(text);
  int32_t year = 0, month = 0, day = 0;
  if (text.size() == 8) {
    if (!ReadDigits(text, 4, year) || !ReadDigits(text.substr(4), 2, month) ||
        !ReadDigits(text.substr(6), 2, day)) {
      return false;
    }
  } else if (dashes && text.size() == 10 && text[4] == '-' && text[7] == '-') {
    if (!ReadDigits(text, 4, year) || !ReadDigits(text.substr(5), 2, month) ||
        !ReadDigits(text.substr(8), 2, day)) {
      return false;
    }
  } else {
    return false;
  }
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int daysInMonth[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > daysInMonth[month - 1]) return false;
  // 14 October 2026 becomes 20261014.
  date = year * 10000 + month * 100 + day;
  return true;
}

int Weekday(int32_t date) {
  const int64_t days = DaysFromCivil(date / 10000, date / 100 % 100, date % 100);
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

int32_t DayNumber(int32_t date) {
  return static_cast<int32_t>(DaysFromCivil(date / 10000, date / 100 % 100, date % 100));
}

std::string FormatDate(int32_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date / 10000, date / 100 % 100, date % 100);
  return text;
}

bool ParseTime(std::string_view text, int32_t& seconds) {
  text = TrimBlanks(text);
  const size_t colon = text.find(':');
  // The colon must be at position 1 to 4, so the hours have one to four digits and no upper bound.
  if (colon == 0 || colon == std::string_view::npos || colon > 4) return false;
  int32_t hours = 0, minutes = 0, secs = 0;
  if (!ReadDigits(text, colon, hours)) return false;
  const std::string_view rest = text.substr(colon);
  // What follows the hours must be exactly ":MM:SS". "25:10:05" gives 25 × 3600 + 10 × 60 + 5 =
  // 90605.
  if (rest.size() != 6 || rest[0] != ':' || rest[3] != ':') return false;
  if (!ReadDigits(rest.substr(1), 2, minutes) || !ReadDigits(rest.substr(4), 2, secs)) return false;
  if (minutes > 59 || secs > 59) return false;
  seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

}  // namespace gtfs
