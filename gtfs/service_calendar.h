// gtfs/service_calendar.h
//
// The days each service runs: calendar.txt and calendar_dates.txt.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "gtfs/feed_fields.h"
#include "gtfs/feed_files.h"

namespace gtfs {

// One service as the two files give it. Dates are YYYYMMDD numbers.
struct ServiceRecord {
  uint8_t weekdays = 0;  // from calendar.txt: bit 0 Monday ... bit 6 Sunday
  int32_t start = 0;     // calendar.txt's range; end < start when it has no row for the service
  int32_t end = -1;
  std::vector<std::pair<int32_t, bool>> exceptions;  // calendar_dates.txt: date, added; file order
};

struct Services {
  CIdIndex index;
  std::vector<ServiceRecord> records;
  bool weekly = false;  // the feed has calendar.txt
  bool dated = false;   // the feed has calendar_dates.txt
  // The earliest and latest date either file names as a day of service (calendar.txt's ranges,
  // the additions of calendar_dates.txt); firstDate > lastDate when there is none.
  int32_t firstDate = 99999999;
  int32_t lastDate = 0;
};

// Reads both files, every row checked; either may be missing, not both.
Services ReadServices(const CFeedFiles& files);

// Whether `service` runs on `date`: its weekday within calendar.txt's range, then the exceptions
// of that date applied in file order (the last one wins).
bool RunsOn(const ServiceRecord& service, int32_t date);

// The days a feed's calendar is kept for, as day numbers (days since 1970-01-01), both included:
// kServiceWindowDays from the first date of service that begins the ten years holding the most of
// them (the latest such ten years on a tie). The dates of service are calendar_dates.txt's
// additions and the start dates of calendar.txt's rows that end within ten years; those of
// longer rows count only where there is nothing else. A range such as 10000101 to 99991231 then
// costs ten years, not eight thousand.
inline constexpr int32_t kServiceWindowDays = 3653;
struct ServiceWindow {
  int32_t firstDay = 0;
  int32_t lastDay = -1;  // before firstDay: no day at all
};
ServiceWindow WindowOf(const Services& services);

// Every day `service` runs on within `window`, as day numbers, ascending. `cut` tells whether its
// rows name days of service outside the window, which are left out.
std::vector<int32_t> DaysOf(const ServiceRecord& service, const ServiceWindow& window, bool& cut);

struct Calendar {
  CIdIndex serviceIndex;
  std::vector<char> active;  // per service: runs on the day
};

// Which services run on `date` (YYYYMMDD). Throws CFeedError when none runs that day and the day
// is outside the dates the files name (a day within them on which nothing runs is no fault).
Calendar ActiveOn(Services services, int32_t date);

// ActiveOn(ReadServices(files), date).
Calendar ReadCalendar(const CFeedFiles& files, int32_t date);

}  // namespace gtfs
