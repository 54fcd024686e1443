// timetable/time_zone.h
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A time zone of the system's zone database (tzdata), for turning local dates and times into UTC
// minutes and back. Copies share one loaded zone; safe on any number of threads once loaded.
class CTimeZone {
 public:
  // Loads the zone named `name` ("America/New_York"); false when the system has no such zone.
  bool Load(const std::string& name);
  const std::string& Name() const { return m_name; }

  // The UTC minute (since 1970-01-01 00:00 UTC) of local `minute` (may be outside 0..1439) on the
  // local date `day` (days since 1970-01-01). A local time that the clocks skip counts as the
  // same time after the change; one that they repeat, as its first occurrence.
  int64_t UtcMinute(int32_t day, int64_t minute) const;

  // The local date (days since 1970-01-01) and minute of day (0..1439) of a UTC minute.
  struct Local {
    int32_t day;
    int32_t minute;
  };
  Local LocalOf(int64_t utcMinute) const;

 private:
  struct Zone;
  std::string m_name;
  std::shared_ptr<const Zone> m_zone;
};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int32_t DaysFromCivil(int32_t year, int32_t month, int32_t dayOfMonth);
void CivilFromDays(int32_t days, int32_t& year, int32_t& month, int32_t& dayOfMonth);
// "YYYY-MM-DD".
std::string FormatDay(int32_t days);
