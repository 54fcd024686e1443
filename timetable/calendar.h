// timetable/calendar.h
//
// What a dated timetable (one read from GTFS feeds) keeps beside the records of timetable.h: the
// days each line runs and the time zones its times are reckoned in (its walks and change times
// are in transfers.h). A timetable read from the file format runs every day alike: its calendar
// is the window of days the search takes it in (everyDay).
//
// In a dated timetable every line is one run of a vehicle, made on every day of its service. Its
// stops' times count minutes from its service day's reference, noon minus 12 hours in its zone, as
// GTFS counts them: they are never reduced to a day and never go back from stop to stop. A stop
// whose departure is -1 cannot be boarded there, one whose arrival is -1 cannot be left there (the
// first stop has no arrival and the last no departure).
//
// Filled by the loader before any reader exists; only read afterwards, without locks.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "timetable/time_zone.h"

// A day is a count of days since 1970-01-01 (a civil date, no time zone).
struct ServiceDays {
  int32_t zone = 0;             // into CCalendar::zones
  std::vector<uint64_t> days;  // bit d: runs on the service day firstDay + d

  bool RunsOn(int32_t day) const {  // `day` counts from firstDay
    return day >= 0 && static_cast<size_t>(day) < days.size() * 64 &&
           ((days[static_cast<size_t>(day) / 64] >> (day % 64)) & 1) != 0;
  }
  // The first day from `day` on that it runs on, or -1.
  int32_t NextDay(int32_t day) const {
    if (day < 0) day = 0;
    size_t word = static_cast<size_t>(day) / 64;
    if (word >= days.size()) return -1;
    uint64_t bits = days[word] & (~uint64_t{0} << (day % 64));
    while (bits == 0) {
      if (++word == days.size()) return -1;
      bits = days[word];
    }
    return static_cast<int32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
  }
  // The last day up to `day` that it runs on, or -1.
  int32_t PreviousDay(int32_t day) const {
    if (day < 0) return -1;
    size_t word = static_cast<size_t>(day) / 64;
    uint64_t bits = 0;
    if (word >= days.size()) {
      word = days.size();
    } else {
      bits = days[word] & (~uint64_t{0} >> (63 - day % 64));
    }
    while (bits == 0) {
      if (word-- == 0) return -1;
      bits = days[word];
    }
    return static_cast<int32_t>(word * 64 + 63 - static_cast<size_t>(std::countl_zero(bits)));
  }
};

struct ZoneDays {
  CTimeZone zone;
  // Per day d of the range: the UTC minute (since 1970-01-01 00:00 UTC) of the reference of the
  // service day firstDay + d: noon minus 12 hours, local time. A line's stop time t on that day
  // is the UTC minute reference[d] + t.
  std::vector<int32_t> reference;
};

struct CCalendar {
  int32_t firstDay = 0;
  int32_t dayCount = 0;     // 0: no days (an every-day timetable whose times the search cannot take)
  int32_t queryZone = 0;    // the zone a query's date and time are read in: the first feed's
  std::vector<ServiceDays> services;  // one per distinct set of days (and zone)
  std::vector<int32_t> lineService;   // per line: into services
  std::vector<ZoneDays> zones;

  // A timetable of the file format runs every day alike. The search takes it as one service on
  // every day of a window of days in UTC (firstDay 0, each day's reference its midnight), a query
  // leaving on day `queryDay` of it: late enough that runs begun on the days before are under
  // way, early enough that every connection ends within the window.
  bool everyDay = false;
  int32_t queryDay = 0;

  // Whether the timetable's lines run on dates: one read from GTFS feeds.
  bool Dated() const { return dayCount > 0 && !everyDay; }
  // Whether the search can take the timetable by its days (dated, or every day in the window).
  bool HasDays() const { return dayCount > 0; }
  int32_t LastDay() const { return firstDay + dayCount - 1; }
};
