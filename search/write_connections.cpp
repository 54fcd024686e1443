// search/write_connections.cpp
#include "search/write_connections.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "search/find_connection.h"
#include "search/response_buffer.h"
#include "timetable/minutes.h"
#include "timetable/timetable.h"

namespace {


// Appends " name=\"HH:MM\"": hours of 24 and more are written as they are, never as a day.
void AppendTime(CResponseBuffer& answer, const char* attribute, int32_t minutes) {
  char text[64];
  int length = std::snprintf(text, sizeof text, " %s=\"%02d:%02d\"", attribute, minutes / 60, minutes % 60);
  answer.Append(std::string_view(text, static_cast<size_t>(length)));
}

// Writes one ride. The stops start at the line's first stop at the boarding station, which may be
// an earlier passage than the one the search boarded at, and end at the first later stop at the
// alighting station or at the line's last stop. Returns the departure minute for the next search
// when `firstLeg`, else `nextDeparture` unchanged.
int WriteRide(CResponseBuffer& answer, const CTimetable& timetable, const Leg& leg, bool firstLeg, int nextDeparture) {
  answer.Append("    <Linka cislo=\"");
  answer.Append(timetable.m_lineNames[leg.line]);
  answer.Append("\">\r\n");
  const LineRecord& line = timetable.m_lines[leg.line];
  auto stop = std::find_if(line.stops.begin(), line.stops.end(),
                           [&](const Stop& candidate) { return candidate.station == leg.boardStation; });
  for (; stop != line.stops.end(); ++stop) {
    answer.Append("      <Stanice");
    if (stop->arrival >= 0) AppendTime(answer, "prijezd", stop->arrival);
    if (stop->departure >= 0) AppendTime(answer, "odjezd", stop->departure);
    answer.Append('>');
    answer.Append(timetable.m_stationNames[stop->station]);
    answer.Append("</Stanice>\r\n");
    // Every passage of the first ride at the origin moves the next search: the last one counts.
    // A stop without a departure gives minute 0.
    if (firstLeg && stop->station == leg.boardStation) nextDeparture = (stop->departure + 1) % kMinutesPerDay;
    if (stop->station == leg.alightStation) break;
  }
  for (const std::string& note : line.notes) {
    answer.Append("      <Poznamka>");
    answer.Append(note);
    answer.Append("</Poznamka>\r\n");
  }
  answer.Append("    </Linka>\r\n");
  return nextDeparture;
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
  return calendar.zones[static_cast<size_t>(LineZone(timetable, first.line))]
             .reference[static_cast<size_t>(first.day - calendar.firstDay)] +
         int64_t{stop.departure};
}

void AppendDatedStop(CResponseBuffer& answer, const CTimetable& timetable, int32_t station, int32_t arrival,
                     int32_t departure, bool hasArrival, bool hasDeparture) {
  answer.Append("      <Stanice");
  if (hasArrival) AppendTime(answer, "prijezd", arrival);
  if (hasDeparture) AppendTime(answer, "odjezd", departure);
  answer.Append('>');
  answer.Append(timetable.m_stationNames[static_cast<size_t>(station)]);
  answer.Append("</Stanice>\r\n");
}

void WriteDatedRide(CResponseBuffer& answer, const CTimetable& timetable, const CDatedClock& clock, const Leg& leg) {
  answer.Append("    <Linka cislo=\"");
  answer.Append(timetable.m_lineNames[static_cast<size_t>(leg.line)]);
  answer.Append("\">\r\n");
  const LineRecord& line = timetable.m_lines[static_cast<size_t>(leg.line)];
  const int32_t zone = LineZone(timetable, leg.line);
  const size_t board = BoardingStop(line, leg.boardStation);
  for (size_t stop = board; stop < line.stops.size(); ++stop) {
    const Stop& here = line.stops[stop];
    const int32_t arrival = here.arrival >= 0 ? clock.Local(clock.Utc(leg, zone, here.arrival)) : 0;
    const int32_t departure = here.departure >= 0 ? clock.Local(clock.Utc(leg, zone, here.departure)) : 0;
    AppendDatedStop(answer, timetable, here.station, arrival, departure, here.arrival >= 0, here.departure >= 0);
    if (stop != board && here.station == leg.alightStation && here.arrival >= 0) break;
  }
  for (const std::string& note : line.notes) {
    answer.Append("      <Poznamka>");
    answer.Append(note);
    answer.Append("</Poznamka>\r\n");
  }
  answer.Append("    </Linka>\r\n");
}

void WriteWalk(CResponseBuffer& answer, const CTimetable& timetable, const CDatedClock& clock, const Leg& leg) {
  answer.Append("    <Presun minut=\"");
  answer.Append(std::to_string(leg.minutes));
  answer.Append("\">\r\n");
  AppendDatedStop(answer, timetable, leg.boardStation, 0, clock.Local(leg.start), false, true);
  AppendDatedStop(answer, timetable, leg.alightStation, clock.Local(leg.start + leg.minutes), 0, true, false);
  answer.Append("    </Presun>\r\n");
}

std::string WriteDatedConnections(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  CResponseBuffer answer;
  answer.Append("<Spojeni>\r\n");
  const CTimeZone& zone = timetable.m_calendar.zones[static_cast<size_t>(timetable.m_calendar.queryZone)].zone;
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
    answer.Append("  <Spoj datum=\"");
    answer.Append(FormatDay(local.day));
    answer.Append("\">\r\n");
    for (int k = 0; k < legCount; ++k) {
      if (legs[k].line == kWalkLine) {
        WriteWalk(answer, timetable, clock, legs[k]);
      } else {
        WriteDatedRide(answer, timetable, clock, legs[k]);
      }
    }
    answer.Append("  </Spoj>\r\n");
    start = leaves + 1;
  }
  answer.Append("</Spojeni>");
  return answer.Take();
}

}  // namespace

std::string WriteConnections(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  if (timetable.m_calendar.Dated()) return WriteDatedConnections(timetable, query, connections);
  const int from = query.from, to = query.to, via = query.via, transfers = query.transfers;
  int departure = query.minute;
  CResponseBuffer answer;
  answer.Append("<Spojeni>\r\n");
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
    answer.Append("  <Spoj>\r\n");
    for (int k = 0; k < legCount; ++k) departure = WriteRide(answer, timetable, legs[k], k == 0, departure);
    answer.Append("  </Spoj>\r\n");
  }
  answer.Append("</Spojeni>");
  return answer.Take();
}
