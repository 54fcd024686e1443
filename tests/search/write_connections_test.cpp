// tests/search/write_connections_test.cpp
#include "search/write_connections.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "tests/search/search_fixture.h"

namespace {

// One WriteConnections call and the exact text expected from it, checked by CheckCases.
struct Case {
  const char* name;
  const char* from;
  const char* via;  // "" for none
  const char* to;
  int departure;
  int transfers;
  int connections;
  std::string expected;  // every byte on the wire, CR LF of the send included
};

// Station names go through FindStation and an empty via becomes -1; WireBytes cuts the result at
// its first NUL and appends CR LF, so each expected text ends with the CR LF of the send.
void CheckCases(const CTimetable& timetable, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    int via = *c->via != '\0' ? timetable.FindStation(c->via) : -1;
    EXPECT_EQ(c->expected, WireBytes(WriteConnections(timetable,
                                                      {timetable.FindStation(c->from), timetable.FindStation(c->to),
                                                       via, 0, c->departure, c->transfers},
                                                      c->connections)));
  }
}

// A list with no connection on the wire: the opening and closing element only.
const char kEmptyList[] = "<Spojeni>\r\n</Spojeni>\r\n";

TEST(WriteConnections, ListsUntilAFirstLineRepeats) {
  // Notes go after the stops whatever their place in the file; bytes are written unchanged.
  auto timetable = LoadTimetable(
      "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<JizdniRady>\n"
      "<Linka cislo=\"1\">\n"
      "  <Poznamka>Jede denn\xEC.</Poznamka>\n"
      "  <Stanice odjezd=\"8:00\">Alfa</Stanice>\n"
      "  <Stanice prijezd=\"8:10\" odjezd=\"8:11\">Beta & Co</Stanice>\n"
      "  <Stanice prijezd=\"8:20\">Gama</Stanice>\n"
      "</Linka>\n"
      R"(<Linka cislo="2">
  <Stanice odjezd="9:00">Alfa</Stanice>
  <Stanice prijezd="9:30">Gama</Stanice>
</Linka>
<Linka cislo="3">
  <Stanice odjezd="8:25">Gama</Stanice>
  <Stanice prijezd="8:40">Delta</Stanice>
  <Poznamka>Nejede v sobotu.</Poznamka>
  <Poznamka>Jen "A" > B</Poznamka>
</Linka>
</JizdniRady>
)");
  // Written hours are padded to two digits (8:00 becomes 08:00), each line's notes follow its
  // stops, and every written line ends in CR LF.
  const std::string firstConnection =
      "  <Spoj>\r\n"
      "    <Linka cislo=\"1\">\r\n"
      "      <Stanice odjezd=\"08:00\">Alfa</Stanice>\r\n"
      "      <Stanice prijezd=\"08:10\" odjezd=\"08:11\">Beta & Co</Stanice>\r\n"
      "      <Stanice prijezd=\"08:20\">Gama</Stanice>\r\n"
      "      <Poznamka>Jede denn\xEC.</Poznamka>\r\n"
      "    </Linka>\r\n"
      "    <Linka cislo=\"3\">\r\n"
      "      <Stanice odjezd=\"08:25\">Gama</Stanice>\r\n"
      "      <Stanice prijezd=\"08:40\">Delta</Stanice>\r\n"
      "      <Poznamka>Nejede v sobotu.</Poznamka>\r\n"
      "      <Poznamka>Jen \"A\" > B</Poznamka>\r\n"
      "    </Linka>\r\n"
      "  </Spoj>\r\n";
  // From 8:01: line 2 reaches Gama first, and line 3 is taken the next morning.
  const std::string secondConnection =
      "  <Spoj>\r\n"
      "    <Linka cislo=\"2\">\r\n"
      "      <Stanice odjezd=\"09:00\">Alfa</Stanice>\r\n"
      "      <Stanice prijezd=\"09:30\">Gama</Stanice>\r\n"
      "    </Linka>\r\n"
      "    <Linka cislo=\"3\">\r\n"
      "      <Stanice odjezd=\"08:25\">Gama</Stanice>\r\n"
      "      <Stanice prijezd=\"08:40\">Delta</Stanice>\r\n"
      "      <Poznamka>Nejede v sobotu.</Poznamka>\r\n"
      "      <Poznamka>Jen \"A\" > B</Poznamka>\r\n"
      "    </Linka>\r\n"
      "  </Spoj>\r\n";
  const Case cases[] = {
      // From 9:01 the search reaches tomorrow's line 1 again, which began the first connection.
      {"two, then line 1 again", "Alfa", "", "Delta", 0, 1, 5,
       "<Spojeni>\r\n" + firstConnection + secondConnection + "</Spojeni>\r\n"},
      {"as many as asked", "Alfa", "", "Delta", 0, 1, 1, "<Spojeni>\r\n" + firstConnection + "</Spojeni>\r\n"},
      {"none asked", "Alfa", "", "Delta", 0, 1, 0, kEmptyList},
      {"none found", "Alfa", "", "Delta", 0, 0, 5, kEmptyList},
      {"via: only line 1 passes Beta", "Alfa", "Beta & Co", "Delta", 0, 1, 5,
       "<Spojeni>\r\n" + firstConnection + "</Spojeni>\r\n"},
  };
  CheckCases(*timetable, std::begin(cases), std::end(cases));
}

// The text has no declaration or root element, only the lines; N1's times past midnight are
// written as 24:09 and 100:05, and N2's Delta stop has no times.
TEST(WriteConnections, WritesTimesAsGivenAndWrapsAtMidnight) {
  auto timetable = LoadTimetable(R"(<Linka cislo="N1">
  <Stanice odjezd="23:59">Alfa</Stanice>
  <Stanice prijezd="24:09" odjezd="24:10">Beta</Stanice>
  <Stanice prijezd="100:05">Gama</Stanice>
</Linka>
<Linka cislo="N2">
  <Stanice odjezd="0:30">Alfa</Stanice>
  <Stanice >Delta</Stanice>
  <Stanice prijezd="0:40">Beta</Stanice>
</Linka>
)");
  // Only the stops from boarding to alighting are written, so Gama's 100:05 is left out.
  const std::string n1ToBeta =
      "  <Spoj>\r\n"
      "    <Linka cislo=\"N1\">\r\n"
      "      <Stanice odjezd=\"23:59\">Alfa</Stanice>\r\n"
      "      <Stanice prijezd=\"24:09\" odjezd=\"24:10\">Beta</Stanice>\r\n"
      "    </Linka>\r\n"
      "  </Spoj>\r\n";
  // Departure 1400 is 23:20; of three asked two are listed, as the search from 0:31 finds N1 at
  // 23:59, the line that began the list. A stop without times comes out as "<Stanice>", without
  // the file's blank. Departure 1440 passes N1's 23:59, so N2 at 0:30 comes first.
  const Case cases[] = {
      // After 23:59 the next search starts at 0:00 of the start day and finds N2 at 0:30.
      {"23:59 wraps to minute 0", "Alfa", "", "Beta", 1400, 0, 3,
       "<Spojeni>\r\n" + n1ToBeta +
           "  <Spoj>\r\n"
           "    <Linka cislo=\"N2\">\r\n"
           "      <Stanice odjezd=\"00:30\">Alfa</Stanice>\r\n"
           "      <Stanice>Delta</Stanice>\r\n"
           "      <Stanice prijezd=\"00:40\">Beta</Stanice>\r\n"
           "    </Linka>\r\n"
           "  </Spoj>\r\n"
           "</Spojeni>\r\n"},
      {"boarded at 24:10, hours of 24 and of three digits", "Beta", "", "Gama", 0, 0, 2,
       "<Spojeni>\r\n"
       "  <Spoj>\r\n"
       "    <Linka cislo=\"N1\">\r\n"
       "      <Stanice prijezd=\"24:09\" odjezd=\"24:10\">Beta</Stanice>\r\n"
       "      <Stanice prijezd=\"100:05\">Gama</Stanice>\r\n"
       "    </Linka>\r\n"
       "  </Spoj>\r\n"
       "</Spojeni>\r\n"},
      {"departure 1440 is tomorrow's midnight", "Alfa", "", "Beta", 1440, 0, 1, "<Spojeni>\r\n" +
       std::string("  <Spoj>\r\n"
                   "    <Linka cislo=\"N2\">\r\n"
                   "      <Stanice odjezd=\"00:30\">Alfa</Stanice>\r\n"
                   "      <Stanice>Delta</Stanice>\r\n"
                   "      <Stanice prijezd=\"00:40\">Beta</Stanice>\r\n"
                   "    </Linka>\r\n"
                   "  </Spoj>\r\n") +
       "</Spojeni>\r\n"},
  };
  CheckCases(*timetable, std::begin(cases), std::end(cases));
}

// Line K calls at Alfa at 8:00 and 8:20 and at Beta at 8:10 and 8:40, so the written ride has to
// follow the boarded passage, not the first stop with that station's name.
TEST(WriteConnections, RideRunsFromThePassageWhereItIsBoarded) {
  auto timetable = LoadTimetable(R"(<Linka cislo="K">
  <Stanice odjezd="8:00">Alfa</Stanice>
  <Stanice prijezd="8:10" odjezd="8:10">Beta</Stanice>
  <Stanice prijezd="8:20" odjezd="8:20">Alfa</Stanice>
  <Stanice prijezd="8:30" odjezd="8:31">Gama</Stanice>
  <Stanice prijezd="8:40">Beta</Stanice>
</Linka>
)");
  // Departure 485 is 8:05, after K has left Alfa the first time, so only the 8:20 passage can be
  // boarded. Each case lists a single connection however many are asked; from Alfa back to Alfa at
  // 0:00 the ride boards at 8:00 and ends at the next Alfa, 8:20.
  const Case cases[] = {
      // Boarded at 8:20, written from there; the next search leaves after 8:20 and finds K again.
      {"boarded at the second passage", "Alfa", "", "Gama", 485, 0, 2,
       "<Spojeni>\r\n"
       "  <Spoj>\r\n"
       "    <Linka cislo=\"K\">\r\n"
       "      <Stanice prijezd=\"08:20\" odjezd=\"08:20\">Alfa</Stanice>\r\n"
       "      <Stanice prijezd=\"08:30\" odjezd=\"08:31\">Gama</Stanice>\r\n"
       "    </Linka>\r\n"
       "  </Spoj>\r\n"
       "</Spojeni>\r\n"},
      // The first Beta of the line comes before the boarded passage: the ride ends at the second.
      {"alighting station met before the boarded passage too", "Alfa", "", "Beta", 485, 0, 1,
       "<Spojeni>\r\n"
       "  <Spoj>\r\n"
       "    <Linka cislo=\"K\">\r\n"
       "      <Stanice prijezd=\"08:20\" odjezd=\"08:20\">Alfa</Stanice>\r\n"
       "      <Stanice prijezd=\"08:30\" odjezd=\"08:31\">Gama</Stanice>\r\n"
       "      <Stanice prijezd=\"08:40\">Beta</Stanice>\r\n"
       "    </Linka>\r\n"
       "  </Spoj>\r\n"
       "</Spojeni>\r\n"},
      {"a loop back to the origin: once round it", "Alfa", "", "Alfa", 0, 0, 3,
       "<Spojeni>\r\n"
       "  <Spoj>\r\n"
       "    <Linka cislo=\"K\">\r\n"
       "      <Stanice odjezd=\"08:00\">Alfa</Stanice>\r\n"
       "      <Stanice prijezd=\"08:10\" odjezd=\"08:10\">Beta</Stanice>\r\n"
       "      <Stanice prijezd=\"08:20\" odjezd=\"08:20\">Alfa</Stanice>\r\n"
       "    </Linka>\r\n"
       "  </Spoj>\r\n"
       "</Spojeni>\r\n"},
  };
  CheckCases(*timetable, std::begin(cases), std::end(cases));
}

TEST(WriteConnections, AnyCountEndsWithinADay) {
  // A run from Alfa to Beta at every minute of the day: each search takes the next one, and
  // after 23:59 the search from 0:00 comes round to the first run of the list again.
  std::string text;
  // Runs are named R0000 to R1439 by their minute; the last one arrives at 24:00.
  for (int minute = 0; minute < 1440; ++minute) {
    char run[160];
    std::snprintf(run, sizeof run,
                  "<Linka cislo=\"R%04d\">\n  <Stanice odjezd=\"%d:%02d\">Alfa</Stanice>\n"
                  "  <Stanice prijezd=\"%d:%02d\">Beta</Stanice>\n</Linka>\n",
                  minute, minute / 60, minute % 60, (minute + 1) / 60, (minute + 1) % 60);
    text += run;
  }
  auto timetable = LoadTimetable(text);
  // listed is how many connections the list must hold; first and last are the departure times of
  // its first and last connection.
  struct DayCase { const char* name; int departure, connections, listed; std::string first, last; };
  // INT_MAX asked still stops at 1440, one per run, since the next search would take the list's
  // first run again. From noon the list runs 12:00 to 23:59, then wraps to 0:00 up to 11:59; 1000
  // asked ends at minute 999, 16:39.
  const DayCase cases[] = {
      {"the largest count: every run of the day once", 0, INT_MAX, 1440, "00:00", "23:59"},
      {"from noon round to the morning", 720, INT_MAX, 1440, "12:00", "11:59"},
      {"from tomorrow's midnight", 1440, 100000, 1440, "00:00", "23:59"},
      {"fewer asked than the day holds", 0, 1000, 1000, "00:00", "16:39"},
  };
  for (const DayCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = WireBytes(WriteConnections(*timetable,
                                                        {timetable->FindStation("Alfa"),
                                                         timetable->FindStation("Beta"), -1, 0, c.departure, 0},
                                                        c.connections));
    int listed = 0;
    std::string first, last;
    // Each connection here has one ride, so the first odjezd after a <Spoj> is its departure, and
    // the 5 characters after the quote are the padded HH:MM.
    for (size_t at = body.find("<Spoj>"); at != std::string::npos; at = body.find("<Spoj>", at + 1)) {
      ++listed;
      last = body.substr(body.find("odjezd=\"", at) + 8, 5);
      if (listed == 1) first = last;
    }
    EXPECT_EQ(c.listed, listed);
    EXPECT_EQ(c.first, first);
    EXPECT_EQ(c.last, last);
    // The closing element comes last even for the largest counts: the 12 bytes of "</Spojeni>" and
    // CR LF.
    EXPECT_EQ("</Spojeni>\r\n", body.substr(body.size() - 12));
  }
}

}  // namespace
