// timetable/time_zone.cpp
#include "timetable/time_zone.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <chrono>
#include <cstdio>

#include "gtfs/dates_times.h"

struct CTimeZone::Zone {
  cctz::time_zone zone;
};

namespace {

// Division that rounds toward negative infinity, unlike C++'s truncation: FloorDiv(-61, 60) is -2,
// because -61 seconds falls in the minute that begins at -120 s.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// The zone is built on its own and stored only when cctz loads it, so a failed Load leaves the
// name and the zone as they were.
bool CTimeZone::Load(const std::string& name) {
  auto zone = std::make_shared<Zone>();
  if (!cctz::load_time_zone(name, &zone->zone)) return false;
  m_name = name;
  m_zone = std::move(zone);
  return true;
}

int64_t CTimeZone::UtcMinute(int32_t day, int64_t minute) const {
  int32_t year = 0, month = 0, dayOfMonth = 0;
  CivilFromDays(day, year, month, dayOfMonth);
  // civil_second normalises minutes beyond the day into the following days.
  const cctz::civil_second local(year, month, dayOfMonth, 0, minute, 0);
  const cctz::time_zone::civil_lookup found = m_zone->zone.lookup(local);
  // Skipped: `pre` is the time read with the offset before the change, which is the same wall
  // time after it (2:30 becomes 3:30). Repeated: `pre` is the first occurrence.
  const auto seconds = found.pre.time_since_epoch().count();
  // Flooring keeps a time before 1970 in the minute that contains it, rather than moving it to the
  // next minute up.
  return FloorDiv(seconds, 60);
}

CTimeZone::Local CTimeZone::LocalOf(int64_t utcMinute) const {
  const cctz::time_point<cctz::seconds> point{cctz::seconds{utcMinute * 60}};
  // The local civil time is split into a day count and hour * 60 + minute, so any seconds are
  // dropped.
  const cctz::civil_second local = cctz::convert(point, m_zone->zone);
  const int32_t day = DaysFromCivil(static_cast<int32_t>(local.year()), local.month(), local.day());
  return {day, local.hour() * 60 + local.minute()};
}

int32_t DaysFromCivil(int32_t year, int32_t month, int32_t dayOfMonth) {
  return static_cast<int32_t>(gtfs::DaysFromCivil(year, month, dayOfMonth));
}

// The inverse of DaysFromCivil (Howard Hinnant's civil-from-days algorithm).
void CivilFromDays(int32_t days, int32_t& year, int32_t& month, int32_t& dayOfMonth) {
  // Shifting by 719468 counts days from 0000-03-01, so each era is 400 years of 146097 days and
  // each year starts in March, which puts the leap day last.
  days += 719468;
  const int32_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int32_t dayOfEra = days - era * 146097;
  const int32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int32_t shifted = (5 * dayOfYear + 2) / 153;
  dayOfMonth = dayOfYear - (153 * shifted + 2) / 5 + 1;
  // Day 0 traces as era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and shifted 10, giving
  // month 1, day 1 and year 1970.
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::string FormatDay(int32_t days) {
  int32_t year = 0, month = 0, dayOfMonth = 0;
  CivilFromDays(days, year, month, dayOfMonth);
  char text[40];
  // Forty bytes holds the date of any int32 day count, so snprintf never cuts the text short.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(dayOfMonth));
  return text;
}
