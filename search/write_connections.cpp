// search/write_connections.cpp
#include "search/write_connections.h"

#include <string>

#include "search/answer_time.h"
#include "search/connection_list.h"
#include "search/leg.h"
#include "text/response_buffer.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

// The list as XML in Windows-1250, names and notes as stored, unescaped.

void AppendXmlStops(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part) {
  // Writes one Stanice element per listed stop, in list order, with arrival and departure
  // attributes only for times that are set (0 or more), so a stop with neither carries just its
  // name.
  for (const ListedStop& stop : part.stops) {
    answer.Append("      <Stanice");
    if (stop.arrival >= 0) AppendTime(answer, " prijezd=\"", stop.arrival, "\"");
    if (stop.departure >= 0) AppendTime(answer, " odjezd=\"", stop.departure, "\"");
    answer.Append('>');
    answer.Append(timetable.m_stationNames[static_cast<size_t>(stop.station)]);
    answer.Append("</Stanice>\r\n");
  }
}

// The line's notes come after its stops, each as one Poznamka element.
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

// A walk carries its length in minutes as an attribute, then its stops written as a ride's are.
void WriteXmlWalk(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part) {
  answer.Append("    <Presun minut=\"");
  answer.Append(std::to_string(part.minutes));
  answer.Append("\">\r\n");
  AppendXmlStops(answer, timetable, part);
  answer.Append("    </Presun>\r\n");
}

}  // namespace

std::string WriteConnections(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  CResponseBuffer answer;
  answer.Append("<Spojeni>\r\n");
  // Checked once: only a dated timetable's connections carry a datum attribute.
  const bool dated = timetable.m_calendar.Dated();
  // ListConnections does all the searching; this loop only formats what it returns.
  for (const ListedConnection& connection : ListConnections(timetable, query, connections)) {
    if (dated) {
      answer.Append("  <Spoj datum=\"");
      answer.Append(FormatDay(connection.date));
      answer.Append("\">\r\n");
    } else {
      answer.Append("  <Spoj>\r\n");
    }
    for (const ListedPart& part : connection.parts) {
      // kWalkLine marks a walk; any other value is a line index into m_lineNames and m_lines.
      if (part.line == kWalkLine) {
        WriteXmlWalk(answer, timetable, part);
      } else {
        WriteXmlRide(answer, timetable, part);
      }
    }
    answer.Append("  </Spoj>\r\n");
  }
  // No CR LF after the closing tag; the line ending is added when the answer is sent.
  answer.Append("</Spojeni>");
  return answer.Take();
}
