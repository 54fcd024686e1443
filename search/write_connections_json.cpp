// search/write_connections_json.cpp
#include "search/write_connections_json.h"

#include <string>
#include <vector>

#include "search/answer_time.h"
#include "search/connection_list.h"
#include "search/leg.h"
#include "text/json_text.h"
#include "text/response_buffer.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

// The list as JSON in UTF-8, one stop a line:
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

void AppendJsonStops(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part) {
  for (size_t k = 0; k < part.stops.size(); ++k) {
    const ListedStop& stop = part.stops[k];
    answer.Append(k == 0 ? "\r\n      {\"nazev\": " : ",\r\n      {\"nazev\": ");
    AppendJsonString(answer, timetable.m_stationNames[static_cast<size_t>(stop.station)]);
    if (stop.arrival >= 0) AppendTime(answer, ", \"prijezd\": \"", stop.arrival, "\"");
    if (stop.departure >= 0) AppendTime(answer, ", \"odjezd\": \"", stop.departure, "\"");
    answer.Append('}');
  }
}

void WriteJsonRide(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part) {
  answer.Append("{\"typ\": \"linka\", \"cislo\": ");
  AppendJsonString(answer, timetable.m_lineNames[static_cast<size_t>(part.line)]);
  answer.Append(", \"stanice\": [");
  AppendJsonStops(answer, timetable, part);
  answer.Append("\r\n    ], \"poznamky\": [");
  bool first = true;
  for (const std::string& note : timetable.m_lines[static_cast<size_t>(part.line)].notes) {
    if (!first) answer.Append(", ");
    first = false;
    AppendJsonString(answer, note);
  }
  answer.Append("]}");
}

void WriteJsonWalk(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part) {
  answer.Append("{\"typ\": \"presun\", \"minut\": ");
  answer.Append(std::to_string(part.minutes));
  answer.Append(", \"stanice\": [");
  AppendJsonStops(answer, timetable, part);
  answer.Append("\r\n    ]}");
}

}  // namespace

std::string WriteConnectionsJson(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  CResponseBuffer answer;
  answer.Append("{\"spojeni\": [");
  const bool dated = timetable.m_calendar.Dated();
  const std::vector<ListedConnection> list = ListConnections(timetable, query, connections);
  for (size_t c = 0; c < list.size(); ++c) {
    answer.Append(c == 0 ? "\r\n  {" : ",\r\n  {");
    if (dated) {
      answer.Append("\"datum\": \"");
      answer.Append(FormatDay(list[c].date));
      answer.Append("\", ");
    }
    answer.Append("\"useky\": [");
    for (size_t p = 0; p < list[c].parts.size(); ++p) {
      const ListedPart& part = list[c].parts[p];
      answer.Append(p == 0 ? "\r\n    " : ",\r\n    ");
      if (part.line == kWalkLine) {
        WriteJsonWalk(answer, timetable, part);
      } else {
        WriteJsonRide(answer, timetable, part);
      }
    }
    answer.Append("\r\n  ]}");
  }
  answer.Append(list.empty() ? "]}" : "\r\n]}");
  return answer.Take();
}
