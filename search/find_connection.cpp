// search/find_connection.cpp
#include "search/find_connection.h"

#include "search/search_paths.h"
#include "timetable/timetable.h"

// A dated calendar goes to the dated search, with the query's local date and minute turned into a
// UTC minute in the calendar's query zone.
int FindConnection(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs) {
  if (query.transfers < 0) return -1;
  if (timetable.m_calendar.Dated()) {
    const ZoneDays& zone = timetable.m_calendar.zones[static_cast<size_t>(timetable.m_calendar.queryZone)];
    return FindDatedConnection(query, zone.zone.UtcMinute(query.date, query.minute), timetable, legs);
  }
  // The every-day search runs only when the calendar has days; its kUndecided falls through to the
  // exact search.
  const int legCount = timetable.m_calendar.HasDays() ? FindEveryDayConnection(query, timetable, legs) : kUndecided;
  if (legCount != kUndecided) return legCount;
  return FindConnectionExact(query, timetable, legs);
}
