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

}  // namespace

std::string WriteConnections(const CTimetable& timetable, int from, int to, int via, int departure, int transfers,
                             int connections) {
  CResponseBuffer answer;
  answer.Append("<Spojeni>\r\n");
  std::array<Leg, kMaxLegs> legs{};
  // One bit per line: began a connection of this list. Taken at the first connection found.
  std::vector<uint64_t> firstLines;
  for (int listed = 0; listed < connections; ++listed) {
    const int legCount = FindConnection(from, via, to, departure, transfers, timetable, legs.data());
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
