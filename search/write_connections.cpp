// search/write_connections.cpp
#include "search/write_connections.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "search/find_connection.h"
#include "search/json_text.h"
#include "search/response_buffer.h"
#include "timetable/minutes.h"
#include "timetable/timetable.h"

namespace {

// One stop of a ride or a walk as an answer shows it: minutes as HH:MM, each time there or not.
struct ShownStop {
  int32_t station;
  int32_t arrival;
  int32_t departure;
  bool hasArrival;
  bool hasDeparture;
};

// Writes "HH:MM" of `minutes` after `prefix`: hours of 24 and more are written as they are,
// never as a day.
void AppendTime(CResponseBuffer& answer, const char* prefix, int32_t minutes, const char* suffix) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%s%02d:%02d%s", prefix, minutes / 60, minutes % 60, suffix);
  answer.Append(std::string_view(text, static_cast<size_t>(length)));
}

// The list as XML in Windows-1250, names and notes as stored, unescaped.
class CXmlList {
 public:
  explicit CXmlList(const CTimetable& timetable) : m_timetable(timetable) { m_answer.Append("<Spojeni>\r\n"); }

  // `date` is empty for a timetable without dates.
  void BeginConnection(std::string_view date) {
    if (date.empty()) {
      m_answer.Append("  <Spoj>\r\n");
    } else {
      m_answer.Append("  <Spoj datum=\"");
      m_answer.Append(date);
      m_answer.Append("\">\r\n");
    }
  }
  void Ride(int32_t line, const std::vector<ShownStop>& stops) {
    m_answer.Append("    <Linka cislo=\"");
    m_answer.Append(m_timetable.m_lineNames[static_cast<size_t>(line)]);
    m_answer.Append("\">\r\n");
    for (const ShownStop& stop : stops) Stop(stop);
    for (const std::string& note : m_timetable.m_lines[static_cast<size_t>(line)].notes) {
      m_answer.Append("      <Poznamka>");
      m_answer.Append(note);
      m_answer.Append("</Poznamka>\r\n");
    }
    m_answer.Append("    </Linka>\r\n");
  }
  void Walk(int32_t minutes, const ShownStop& from, const ShownStop& to) {
    m_answer.Append("    <Presun minut=\"");
    m_answer.Append(std::to_string(minutes));
    m_answer.Append("\">\r\n");
    Stop(from);
    Stop(to);
    m_answer.Append("    </Presun>\r\n");
  }
  void EndConnection() { m_answer.Append("  </Spoj>\r\n"); }
  std::string Finish() {
    m_answer.Append("</Spojeni>");
    return m_answer.Take();
  }

 private:
  void Stop(const ShownStop& stop) {
    m_answer.Append("      <Stanice");
    if (stop.hasArrival) AppendTime(m_answer, " prijezd=\"", stop.arrival, "\"");
    if (stop.hasDeparture) AppendTime(m_answer, " odjezd=\"", stop.departure, "\"");
    m_answer.Append('>');
    m_answer.Append(m_timetable.m_stationNames[static_cast<size_t>(stop.station)]);
    m_answer.Append("</Stanice>\r\n");
  }

  const CTimetable& m_timetable;
  CResponseBuffer m_answer;
};

// The same list as JSON in UTF-8, one stop a line:
//   {"spojeni": [
//     {"datum": "2026-10-17", "useky": [
//       {"typ": "linka", "cislo": "6", "stanice": [
//         {"nazev": "Pelham Bay Park", "odjezd": "07:33"},
//         ...
//       ], "poznamky": ["smer Brooklyn Bridge-City Hall"]},
//       {"typ": "presun", "minut": 3, "stanice": [ ...two stops... ]}
//     ]}
//   ]}
// "datum" only where the timetable has dates; a time only where the stop has it.
class CJsonList {
 public:
  explicit CJsonList(const CTimetable& timetable) : m_timetable(timetable) { m_answer.Append("{\"spojeni\": ["); }

  void BeginConnection(std::string_view date) {
    m_answer.Append(m_connections++ == 0 ? "\r\n  {" : ",\r\n  {");
    if (!date.empty()) {
      m_answer.Append("\"datum\": \"");
      m_answer.Append(date);
      m_answer.Append("\", ");
    }
    m_answer.Append("\"useky\": [");
    m_parts = 0;
  }
  void Ride(int32_t line, const std::vector<ShownStop>& stops) {
    BeginPart();
    m_answer.Append("{\"typ\": \"linka\", \"cislo\": ");
    AppendJsonString(m_answer, m_timetable.m_lineNames[static_cast<size_t>(line)]);
    m_answer.Append(", \"stanice\": [");
    for (size_t k = 0; k < stops.size(); ++k) Stop(stops[k], k == 0);
    m_answer.Append("\r\n    ], \"poznamky\": [");
    bool first = true;
    for (const std::string& note : m_timetable.m_lines[static_cast<size_t>(line)].notes) {
      if (!first) m_answer.Append(", ");
      first = false;
      AppendJsonString(m_answer, note);
    }
    m_answer.Append("]}");
  }
  void Walk(int32_t minutes, const ShownStop& from, const ShownStop& to) {
    BeginPart();
    m_answer.Append("{\"typ\": \"presun\", \"minut\": ");
    m_answer.Append(std::to_string(minutes));
    m_answer.Append(", \"stanice\": [");
    Stop(from, true);
    Stop(to, false);
    m_answer.Append("\r\n    ]}");
  }
  void EndConnection() { m_answer.Append("\r\n  ]}"); }
  std::string Finish() {
    m_answer.Append(m_connections == 0 ? "]}" : "\r\n]}");
    return m_answer.Take();
  }

 private:
  void BeginPart() { m_answer.Append(m_parts++ == 0 ? "\r\n    " : ",\r\n    "); }
  void Stop(const ShownStop& stop, bool first) {
    m_answer.Append(first ? "\r\n      {\"nazev\": " : ",\r\n      {\"nazev\": ");
    AppendJsonString(m_answer, m_timetable.m_stationNames[static_cast<size_t>(stop.station)]);
    if (stop.hasArrival) AppendTime(m_answer, ", \"prijezd\": \"", stop.arrival, "\"");
    if (stop.hasDeparture) AppendTime(m_answer, ", \"odjezd\": \"", stop.departure, "\"");
    m_answer.Append('}');
  }

  const CTimetable& m_timetable;
  CResponseBuffer m_answer;
  int m_connections = 0;
  int m_parts = 0;
};

// Writes one ride. The stops start at the line's first stop at the boarding station, which may be
// an earlier passage than the one the search boarded at, and end at the first later stop at the
// alighting station or at the line's last stop. Returns the departure minute for the next search
// when `firstLeg`, else `nextDeparture` unchanged.
template <class List>
int WriteRide(List& list, std::vector<ShownStop>& shown, const CTimetable& timetable, const Leg& leg, bool firstLeg,
              int nextDeparture) {
  const LineRecord& line = timetable.m_lines[leg.line];
  auto stop = std::find_if(line.stops.begin(), line.stops.end(),
                           [&](const Stop& candidate) { return candidate.station == leg.boardStation; });
  shown.clear();
  for (; stop != line.stops.end(); ++stop) {
    shown.push_back({stop->station, stop->arrival, stop->departure, stop->arrival >= 0, stop->departure >= 0});
    // Every passage of the first ride at the origin moves the next search: the last one counts.
    // A stop without a departure gives minute 0.
    if (firstLeg && stop->station == leg.boardStation) nextDeparture = (stop->departure + 1) % kMinutesPerDay;
    if (stop->station == leg.alightStation) break;
  }
  list.Ride(leg.line, shown);
  return nextDeparture;
}

// A dated timetable's times: local clock times counted from midnight of the connection's date.
class CDatedClock {
 public:
  CDatedClock(const CTimetable& timetable, int32_t date)
      : m_calendar(timetable.m_calendar),
        m_zone(timetable.m_calendar.m_zones[static_cast<size_t>(timetable.m_calendar.m_queryZone)].zone),
        m_date(date) {}

  // The UTC minute of a line's stop time on its service day.
  int64_t Utc(const Leg& ride, int32_t lineZone, int32_t time) const {
    return m_calendar.m_zones[static_cast<size_t>(lineZone)].reference[static_cast<size_t>(ride.day - m_calendar.m_firstDay)] +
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
  return calendar.m_services[static_cast<size_t>(calendar.m_lineService[static_cast<size_t>(line)])].zone;
}

// A ride's boarding stop: the line's first stop at the boarding station where it can be boarded.
size_t BoardingStop(const LineRecord& line, int32_t station) {
  size_t stop = 0;
  while (stop < line.stops.size() && !(line.stops[stop].station == station && line.stops[stop].departure >= 0)) ++stop;
  return stop;
}

// The UTC minute a dated connection leaves its origin.
int64_t LeavesOrigin(const CTimetable& timetable, const Leg& first) {
  if (first.line == kWalkLine) return first.start;
  const LineRecord& line = timetable.m_lines[static_cast<size_t>(first.line)];
  const Stop& stop = line.stops[BoardingStop(line, first.boardStation)];
  const CCalendar& calendar = timetable.m_calendar;
  return calendar.m_zones[static_cast<size_t>(LineZone(timetable, first.line))]
             .reference[static_cast<size_t>(first.day - calendar.m_firstDay)] +
         int64_t{stop.departure};
}

template <class List>
void WriteDatedRide(List& list, std::vector<ShownStop>& shown, const CTimetable& timetable, const CDatedClock& clock,
                    const Leg& leg) {
  const LineRecord& line = timetable.m_lines[static_cast<size_t>(leg.line)];
  const int32_t zone = LineZone(timetable, leg.line);
  const size_t board = BoardingStop(line, leg.boardStation);
  shown.clear();
  for (size_t stop = board; stop < line.stops.size(); ++stop) {
    const Stop& here = line.stops[stop];
    const int32_t arrival = here.arrival >= 0 ? clock.Local(clock.Utc(leg, zone, here.arrival)) : 0;
    const int32_t departure = here.departure >= 0 ? clock.Local(clock.Utc(leg, zone, here.departure)) : 0;
    shown.push_back({here.station, arrival, departure, here.arrival >= 0, here.departure >= 0});
    if (stop != board && here.station == leg.alightStation && here.arrival >= 0) break;
  }
  list.Ride(leg.line, shown);
}

template <class List>
void WriteWalk(List& list, const CDatedClock& clock, const Leg& leg) {
  list.Walk(leg.minutes, {leg.boardStation, 0, clock.Local(leg.start), false, true},
            {leg.alightStation, clock.Local(leg.start + leg.minutes), 0, true, false});
}

template <class List>
std::string WriteDatedConnections(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  List list(timetable);
  std::vector<ShownStop> shown;
  const CTimeZone& zone = timetable.m_calendar.m_zones[static_cast<size_t>(timetable.m_calendar.m_queryZone)].zone;
  int64_t start = zone.UtcMinute(query.date, query.minute);
  std::array<Leg, kMaxLegs> legs{};
  std::vector<std::pair<int32_t, int32_t>> firstRides;  // (line, day) of each connection's first ride
  for (int listed = 0; listed < std::min(connections, kMaxDatedConnections); ++listed) {
    const int legCount = FindDatedConnection(query, start, timetable, legs.data());
    if (legCount < 0) break;
    const Leg& firstRide = legs[0].line == kWalkLine ? legs[1] : legs[0];
    const std::pair<int32_t, int32_t> ride{firstRide.line, firstRide.day};
    if (std::find(firstRides.begin(), firstRides.end(), ride) != firstRides.end()) break;
    firstRides.push_back(ride);
    const int64_t leaves = LeavesOrigin(timetable, legs[0]);
    const CTimeZone::Local local = zone.LocalOf(leaves);
    const CDatedClock clock(timetable, local.day);
    list.BeginConnection(FormatDay(local.day));
    for (int k = 0; k < legCount; ++k) {
      if (legs[k].line == kWalkLine) {
        WriteWalk(list, clock, legs[k]);
      } else {
        WriteDatedRide(list, shown, timetable, clock, legs[k]);
      }
    }
    list.EndConnection();
    start = leaves + 1;
  }
  return list.Finish();
}

template <class List>
std::string WriteList(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  if (timetable.m_calendar.Dated()) return WriteDatedConnections<List>(timetable, query, connections);
  const int from = query.from, to = query.to, via = query.via, transfers = query.transfers;
  int departure = query.minute;
  List list(timetable);
  std::vector<ShownStop> shown;
  std::array<Leg, kMaxLegs> legs{};
  // One bit per line: began a connection of this list. Taken at the first connection found.
  std::vector<uint64_t> firstLines;
  for (int listed = 0; listed < connections; ++listed) {
    const int legCount = FindConnection({from, to, via, 0, departure, transfers}, timetable, legs.data());
    if (legCount < 0) break;
    if (firstLines.empty()) firstLines.resize((timetable.m_lines.size() + 63) / 64);
    const size_t lineIndex = static_cast<size_t>(legs[0].line);
    const uint64_t lineBit = uint64_t{1} << (lineIndex % 64);
    // The search has come round to a run that already began a connection of this list.
    if (firstLines[lineIndex / 64] & lineBit) break;
    firstLines[lineIndex / 64] |= lineBit;
    list.BeginConnection({});
    for (int k = 0; k < legCount; ++k) departure = WriteRide(list, shown, timetable, legs[k], k == 0, departure);
    list.EndConnection();
  }
  return list.Finish();
}

}  // namespace

std::string WriteConnections(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  return WriteList<CXmlList>(timetable, query, connections);
}

std::string WriteConnectionsJson(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  return WriteList<CJsonList>(timetable, query, connections);
}
