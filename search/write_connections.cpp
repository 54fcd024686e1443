// search/write_connections.cpp
#include "search/write_connections.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "search/json_text.h"
#include "search/leg.h"
#include "search/response_buffer.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

// Appends "HH:MM" of `minutes` between `prefix` and `suffix`: hours of 24 and more are written as
// they are, never as a day.
void AppendTime(CResponseBuffer& answer, const char* prefix, int32_t minutes, const char* suffix) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%s%02d:%02d%s", prefix, minutes / 60, minutes % 60, suffix);
  answer.Append(std::string_view(text, static_cast<size_t>(length)));
}

// The list as XML in Windows-1250, names and notes as stored, unescaped.

void AppendXmlStops(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part) {
  for (const ListedStop& stop : part.stops) {
    answer.Append("      <Stanice");
    if (stop.arrival >= 0) AppendTime(answer, " prijezd=\"", stop.arrival, "\"");
    if (stop.departure >= 0) AppendTime(answer, " odjezd=\"", stop.departure, "\"");
    answer.Append('>');
    answer.Append(timetable.m_stationNames[static_cast<size_t>(stop.station)]);
    answer.Append("</Stanice>\r\n");
  }
}

void WriteXmlRide(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part) {
  answer.Append("    <Linka cislo=\"");
  answer.Append(timetable.m_lineNames[static_cast<size_t>(part.line)]);
  answer.Append("\">\r\n");
  AppendXmlStops(answer, timetable, part);
  for (const std::string& note : timetable.m_lines[static_cast<size_t>(part.line)].notes) {
    answer.Append("      <Poznamka>");
    answer.Append(note);
    answer.Append("</Poznamka>\r\n");
  }
  answer.Append("    </Linka>\r\n");
}

void WriteXmlWalk(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part) {
  answer.Append("    <Presun minut=\"");
  answer.Append(std::to_string(part.minutes));
  answer.Append("\">\r\n");
  AppendXmlStops(answer, timetable, part);
  answer.Append("    </Presun>\r\n");
}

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

std::string WriteConnections(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  CResponseBuffer answer;
  answer.Append("<Spojeni>\r\n");
  const bool dated = timetable.m_calendar.Dated();
  for (const ListedConnection& connection : ListConnections(timetable, query, connections)) {
    if (dated) {
      answer.Append("  <Spoj datum=\"");
      answer.Append(FormatDay(connection.date));
      answer.Append("\">\r\n");
    } else {
      answer.Append("  <Spoj>\r\n");
    }
    for (const ListedPart& part : connection.parts) {
      if (part.line == kWalkLine) {
        WriteXmlWalk(answer, timetable, part);
      } else {
        WriteXmlRide(answer, timetable, part);
      }
    }
    answer.Append("  </Spoj>\r\n");
  }
  answer.Append("</Spojeni>");
  return answer.Take();
}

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
