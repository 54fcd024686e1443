// tests/search/loop_line_test.cpp
//
// Lines that call at a station more than once, listed from both kinds of timetable built from the
// same lines: a ride is written from the passage where it is boarded to the first passage of the
// alighting station after it, and the next connection is searched from one minute after that
// boarding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "search/connection_list.h"
#include "tests/search/dated_fixture.h"
#include "tests/search/search_fixture.h"

namespace {

struct LoopStop {
  const char* station;
  int arrival;    // minutes; -1: none
  int departure;  // -1: none
};

struct LoopLine {
  const char* name;
  std::vector<LoopStop> stops;
};

std::string Clock(int minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
  return text;
}

std::string FileText(const std::vector<LoopLine>& lines) {
  std::string text;
  for (const LoopLine& line : lines) {
    text += std::string("<Linka cislo=\"") + line.name + "\">\n";
    for (const LoopStop& stop : line.stops) {
      text += "  <Stanice";
      if (stop.arrival >= 0) text += " prijezd=\"" + Clock(stop.arrival) + "\"";
      if (stop.departure >= 0) text += " odjezd=\"" + Clock(stop.departure) + "\"";
      text += std::string(">") + stop.station + "</Stanice>\n";
    }
    text += "</Linka>\n";
  }
  return text;
}

// Every line runs every day of the builder's two weeks.
std::unique_ptr<CTimetable> DatedTimetable(const std::vector<LoopLine>& lines) {
  CDatedBuilder builder;
  std::vector<int> everyDay;
  for (int day = 0; day < builder.dayCount; ++day) everyDay.push_back(day);
  builder.services = {{0, everyDay}};
  for (const LoopLine& line : lines) {
    DatedLine dated{line.name, 0, {}, {}};
    for (const LoopStop& stop : line.stops) dated.stops.push_back({stop.station, stop.arrival, stop.departure});
    builder.lines.push_back(dated);
  }
  return builder.Build();
}

// "line first-stop departure > station > ... > last-stop arrival" per ride, rides joined by " + ",
// connections by " | "; a dated connection begins with its date.
std::string Describe(const CTimetable& timetable, const std::vector<ListedConnection>& list) {
  std::string text;
  for (const ListedConnection& connection : list) {
    if (!text.empty()) text += " | ";
    if (connection.date != 0) text += FormatDay(connection.date) + " ";
    for (size_t k = 0; k < connection.parts.size(); ++k) {
      const ListedPart& part = connection.parts[k];
      if (k > 0) text += " + ";
      text += timetable.m_lineNames[static_cast<size_t>(part.line)];
      for (size_t s = 0; s < part.stops.size(); ++s) {
        const ListedStop& stop = part.stops[s];
        text += s == 0 ? " " : " > ";
        text += timetable.m_stationNames[static_cast<size_t>(stop.station)];
        if (s == 0) text.append(" ").append(Clock(stop.departure));
        if (s > 0 && s + 1 == part.stops.size()) text.append(" ").append(Clock(stop.arrival));
      }
    }
  }
  return text.empty() ? "none" : text;
}

// A loop from Beta and back, then on to Epsilon and Gama again: K10 at 10:00, K11 an hour later.
LoopLine Loop(const char* name, int hour) {
  const int base = hour * 60;
  return {name,
          {{"Beta", -1, base},
           {"Gama", base + 5, base + 5},
           {"Delta", base + 10, base + 10},
           {"Beta", base + 20, base + 20},
           {"Epsilon", base + 30, base + 30},
           {"Gama", base + 40, -1}}};
}

// Calls at Beta three times.
const LoopLine kThrice{"T",
                       {{"Beta", -1, 600},
                        {"Gama", 605, 605},
                        {"Beta", 610, 610},
                        {"Delta", 615, 615},
                        {"Beta", 620, 620},
                        {"Epsilon", 630, -1}}};
// Calls at Epsilon twice, Gama between.
const LoopLine kTwiceToEpsilon{"D",
                               {{"Alfa", -1, 480}, {"Epsilon", 490, 490}, {"Gama", 500, 500}, {"Epsilon", 510, -1}}};
// Brings riders from Alfa to Beta in time for K10's second passage.
const LoopLine kFeeder{"P", {{"Alfa", -1, 590}, {"Beta", 605, -1}}};

struct LoopCase {
  const char* name;
  std::vector<LoopLine> lines;
  const char* from;
  const char* via;  // "" for none
  const char* to;
  int minute;
  int transfers;
  int connections;
  const char* file;   // the list of the timetable file
  const char* dated;  // the list of the dated timetable, on its first day
};

const LoopCase kLoopCases[] = {
    {"origin passed twice, asked between the passages: boarded at the second",
     {Loop("K10", 10), Loop("K11", 11)}, "Beta", "", "Epsilon", 605, 0, 3,
     "K10 Beta 10:20 > Epsilon 10:30 | K11 Beta 11:20 > Epsilon 11:30",
     "2026-10-12 K10 Beta 10:20 > Epsilon 10:30 | 2026-10-12 K11 Beta 11:20 > Epsilon 11:30 | "
     "2026-10-13 K10 Beta 10:20 > Epsilon 10:30"},
    {"origin passed twice, asked before both: the last passage before Epsilon",
     {Loop("K10", 10)}, "Beta", "", "Epsilon", 595, 0, 1,
     "K10 Beta 10:20 > Epsilon 10:30", "2026-10-12 K10 Beta 10:20 > Epsilon 10:30"},
    {"origin passed three times: the last passage before Delta",
     {kThrice}, "Beta", "", "Delta", 540, 0, 1,
     "T Beta 10:10 > Delta 10:15", "2026-10-12 T Beta 10:10 > Delta 10:15"},
    {"origin passed three times, asked after the first: the last passage before Epsilon",
     {kThrice}, "Beta", "", "Epsilon", 605, 0, 1,
     "T Beta 10:20 > Epsilon 10:30", "2026-10-12 T Beta 10:20 > Epsilon 10:30"},
    {"origin passed three times: the first passage is the one before Gama",
     {kThrice}, "Beta", "", "Gama", 540, 0, 1,
     "T Beta 10:00 > Gama 10:05", "2026-10-12 T Beta 10:00 > Gama 10:05"},
    {"the destination passed twice: the first passage after boarding",
     {kTwiceToEpsilon}, "Alfa", "", "Epsilon", 0, 0, 1,
     "D Alfa 08:00 > Epsilon 08:10", "2026-10-12 D Alfa 08:00 > Epsilon 08:10"},
    {"the destination passed twice, via a station between: its second passage",
     {kTwiceToEpsilon}, "Alfa", "Gama", "Epsilon", 0, 0, 1,
     "D Alfa 08:00 > Epsilon > Gama > Epsilon 08:30", "2026-10-12 D Alfa 08:00 > Epsilon > Gama > Epsilon 08:30"},
    {"origin is the destination: once round the loop",
     {Loop("K10", 10)}, "Beta", "", "Beta", 540, 0, 1,
     "K10 Beta 10:00 > Gama > Delta > Beta 10:20", "2026-10-12 K10 Beta 10:00 > Gama > Delta > Beta 10:20"},
    {"a via station on the loop: boarded at the passage before it",
     {Loop("K10", 10)}, "Beta", "Delta", "Epsilon", 595, 0, 1,
     "K10 Beta 10:00 > Gama > Delta > Beta > Epsilon 10:30",
     "2026-10-12 K10 Beta 10:00 > Gama > Delta > Beta > Epsilon 10:30"},
    {"a via station on the loop, its passage missed: the next run",
     {Loop("K10", 10), Loop("K11", 11)}, "Beta", "Delta", "Epsilon", 605, 0, 1,
     "K11 Beta 11:00 > Gama > Delta > Beta > Epsilon 11:30",
     "2026-10-12 K11 Beta 11:00 > Gama > Delta > Beta > Epsilon 11:30"},
    {"a later ride boarded at the second passage",
     {kFeeder, Loop("K10", 10)}, "Alfa", "", "Epsilon", 540, 1, 1,
     "P Alfa 09:50 > Beta 10:05 + K10 Beta 10:20 > Epsilon 10:30",
     "2026-10-12 P Alfa 09:50 > Beta 10:05 + K10 Beta 10:20 > Epsilon 10:30"},
};

ConnectionQuery QueryOf(const CTimetable& timetable, const LoopCase& c, int date) {
  return {timetable.FindStation(c.from), timetable.FindStation(c.to),
          *c.via != '\0' ? timetable.FindStation(c.via) : -1, date, c.minute, c.transfers};
}

TEST(LoopLines, TimetableFilesListRidesFromTheirBoardedPassage) {
  for (const LoopCase& c : kLoopCases) {
    SCOPED_TRACE(c.name);
    const auto timetable = LoadTimetable(FileText(c.lines));
    EXPECT_EQ(c.file, Describe(*timetable, ListConnections(*timetable, QueryOf(*timetable, c, 0), c.connections)));
  }
}

TEST(LoopLines, DatedTimetablesListRidesFromTheirBoardedPassage) {
  for (const LoopCase& c : kLoopCases) {
    SCOPED_TRACE(c.name);
    const auto timetable = DatedTimetable(c.lines);
    const int date = timetable->m_calendar.firstDay;
    EXPECT_EQ(c.dated, Describe(*timetable, ListConnections(*timetable, QueryOf(*timetable, c, date), c.connections)));
  }
}

}  // namespace
