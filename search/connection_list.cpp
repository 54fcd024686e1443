// search/connection_list.cpp
#include "search/connection_list.h"

#include <algorithm>
#include <array>
#include <utility>

#include "search/find_connection.h"
#include "timetable/minutes.h"
#include "timetable/timetable.h"

namespace {

// The stops of a ride, from the passage where it is boarded to the one where it is left, each as
// `list` makes it of the line's stop.
template <typename List>
void ListStops(ListedPart& part, const CTimetable& timetable, const Leg& leg, List&& list) {
  const std::vector<Stop>& stops = timetable.m_lines[static_cast<size_t>(leg.line)].stops;
  for (int32_t stop = leg.boardStop; stop <= leg.alightStop; ++stop) part.stops.push_back(list(stops[static_cast<size_t>(stop)]));
}

std::vector<ListedConnection> ListFileConnections(const CTimetable& timetable, const ConnectionQuery& query,
                                                  int connections) {
  std::vector<ListedConnection> list;
  int departure = query.minute;
  std::array<Leg, kMaxLegs> legs{};
  // One bit per line: began a connection of this list. Taken at the first connection found.
  std::vector<uint64_t> firstLines;
  for (int listed = 0; listed < connections; ++listed) {
    const int legCount =
        FindConnection({query.from, query.to, query.via, 0, departure, query.transfers}, timetable, legs.data());
    if (legCount < 0) break;
    if (firstLines.empty()) firstLines.resize((timetable.m_lines.size() + 63) / 64);
    const size_t lineIndex = static_cast<size_t>(legs[0].line);
    const uint64_t lineBit = uint64_t{1} << (lineIndex % 64);
    // The search has come round to a run that already began a connection of this list.
    if (firstLines[lineIndex / 64] & lineBit) break;
    firstLines[lineIndex / 64] |= lineBit;
    ListedConnection& connection = list.emplace_back();
    for (int k = 0; k < legCount; ++k) {
      ListedPart& part = connection.parts.emplace_back();
      part.line = legs[k].line;
      part.boardStop = legs[k].boardStop;
      ListStops(part, timetable, legs[k], [](const Stop& stop) { return ListedStop{stop.station, stop.arrival, stop.departure}; });
    }
    // The next search leaves one minute after the first ride did, wrapping past 23:59 to 0:00.
    const Stop& boarded = timetable.m_lines[lineIndex].stops[static_cast<size_t>(legs[0].boardStop)];
    departure = (boarded.departure + 1) % kMinutesPerDay;
  }
  return list;
}

// A dated timetable's times: local clock times counted from midnight of the connection's date.
class CDatedClock {
 public:
  CDatedClock(const CTimetable& timetable, int32_t date)
      : m_calendar(timetable.m_calendar),
        m_zone(timetable.m_calendar.zones[static_cast<size_t>(timetable.m_calendar.queryZone)].zone),
        m_date(date) {}

  // The UTC minute of a line's stop time on its service day.
  int64_t Utc(const Leg& ride, int32_t lineZone, int32_t time) const {
    return m_calendar.zones[static_cast<size_t>(lineZone)].reference[static_cast<size_t>(ride.day - m_calendar.firstDay)] +
           int64_t{time};
  }
  int32_t Local(int64_t utc) const {
    const CTimeZone::Local local = m_zone.LocalOf(utc);
    return (local.day - m_date) * kMinutesPerDay + local.minute;
  }

 private:
  const CCalendar& m_calendar;
  const CTimeZone& m_zone;
  int32_t m_date;
};

int32_t LineZone(const CTimetable& timetable, int32_t line) {
  const CCalendar& calendar = timetable.m_calendar;
  return calendar.services[static_cast<size_t>(calendar.lineService[static_cast<size_t>(line)])].zone;
}

// The UTC minute a dated connection leaves its origin: its first walk's start, or its first
// ride's departure from the passage where it is boarded.
int64_t LeavesOrigin(const CTimetable& timetable, const Leg& first) {
  if (first.line == kWalkLine) return first.start;
  const LineRecord& line = timetable.m_lines[static_cast<size_t>(first.line)];
  const Stop& stop = line.stops[static_cast<size_t>(first.boardStop)];
  const CCalendar& calendar = timetable.m_calendar;
  return calendar.zones[static_cast<size_t>(LineZone(timetable, first.line))]
             .reference[static_cast<size_t>(first.day - calendar.firstDay)] +
         int64_t{stop.departure};
}

// `find(start, legs)` answers as FindDatedConnection(query, start, timetable, legs), for starts that
// never decrease.
template <typename Find>
std::vector<ListedConnection> ListDatedConnections(const CTimetable& timetable, const ConnectionQuery& query,
                                                   int connections, Find&& find) {
  std::vector<ListedConnection> list;
  const CTimeZone& zone = timetable.m_calendar.zones[static_cast<size_t>(timetable.m_calendar.queryZone)].zone;
  int64_t start = zone.UtcMinute(query.date, query.minute);
  std::array<Leg, kMaxLegs> legs{};
  std::vector<std::pair<int32_t, int32_t>> firstRides;  // (line, day) of each connection's first ride
  for (int listed = 0; listed < std::min(connections, kMaxDatedConnections); ++listed) {
    const int legCount = find(start, legs.data());
    if (legCount < 0) break;
    const Leg& firstRide = legs[0].line == kWalkLine ? legs[1] : legs[0];
    const std::pair<int32_t, int32_t> ride{firstRide.line, firstRide.day};
    if (std::find(firstRides.begin(), firstRides.end(), ride) != firstRides.end()) break;
    firstRides.push_back(ride);
    const int64_t leaves = LeavesOrigin(timetable, legs[0]);
    const CTimeZone::Local local = zone.LocalOf(leaves);
    const CDatedClock clock(timetable, local.day);
    ListedConnection& connection = list.emplace_back();
    connection.date = local.day;
    for (int k = 0; k < legCount; ++k) {
      ListedPart& part = connection.parts.emplace_back();
      part.line = legs[k].line;
      part.boardStop = legs[k].boardStop;
      if (legs[k].line == kWalkLine) {
        part.minutes = legs[k].minutes;
        const int64_t arrives = legs[k].start + legs[k].minutes;
        part.stops.push_back({legs[k].boardStation, -1, clock.Local(legs[k].start), kNoUtcMinute, legs[k].start});
        part.stops.push_back({legs[k].alightStation, clock.Local(arrives), -1, arrives, kNoUtcMinute});
      } else {
        // A time before midnight of the connection's date (the vehicle's arrival where the first
        // ride is boarded, at 23:59 for a departure at 0:01) is no time of the rider's day: none.
        const int32_t zone = LineZone(timetable, legs[k].line);
        const auto time = [&](int32_t stopTime, int32_t& local, int64_t& utc) {
          if (stopTime < 0) return;
          const int64_t at = clock.Utc(legs[k], zone, stopTime);
          const int32_t atLocal = clock.Local(at);
          if (atLocal < 0) return;
          local = atLocal;
          utc = at;
        };
        ListStops(part, timetable, legs[k], [&](const Stop& here) {
          ListedStop stop{here.station, -1, -1};
          time(here.arrival, stop.arrival, stop.arrivalUtc);
          time(here.departure, stop.departure, stop.departureUtc);
          return stop;
        });
      }
    }
    start = leaves + 1;
  }
  return list;
}

}  // namespace

std::vector<ListedConnection> ListConnections(const CTimetable& timetable, const ConnectionQuery& query,
                                              int connections) {
  if (!timetable.m_calendar.Dated()) return ListFileConnections(timetable, query, connections);
  // One connection is one search; more share what the searches before found.
  if (connections <= 1) return ListConnectionsOneByOne(timetable, query, connections);
  CDatedListSearch search(query, timetable);
  return ListDatedConnections(timetable, query, connections,
                              [&](int64_t start, Leg* legs) { return search.Find(start, legs); });
}

std::vector<ListedConnection> ListConnectionsOneByOne(const CTimetable& timetable, const ConnectionQuery& query,
                                                      int connections) {
  if (!timetable.m_calendar.Dated()) return ListFileConnections(timetable, query, connections);
  return ListDatedConnections(timetable, query, connections, [&](int64_t start, Leg* legs) {
    return FindDatedConnection(query, start, timetable, legs);
  });
}
