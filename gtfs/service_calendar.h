// gtfs/service_calendar.h
//
// Which services run on the day: calendar.txt and calendar_dates.txt.
#pragma once

#include <cstdint>
#include <vector>

#include "gtfs/feed_fields.h"
#include "gtfs/feed_files.h"

namespace gtfs {

struct Calendar {
  CIdIndex serviceIndex;
  std::vector<char> active;  // per service: runs on the day
};

// Which services run on `date` (YYYYMMDD): active that weekday within start_date and end_date
// of calendar.txt, plus the additions and minus the removals of calendar_dates.txt; either file
// may be missing, not both. Throws CFeedError when no service runs that day.
Calendar ReadCalendar(const CFeedFiles& files, int32_t date);

}  // namespace gtfs
