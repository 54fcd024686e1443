// tests/search/dated_search_test.cpp
//
// The search and the list of a dated timetable: chosen cases on small hand-made timetables, and
// the product against the plain model (dated_oracle.cpp) on many random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/connection_list.h"
#include "search/find_connection.h"
#include "search/write_connections.h"
#include "tests/search/dated_fixture.h"
#include "tests/search/dated_oracle.h"
#include "tests/search/search_fixture.h"

namespace {

int Day(int year, int month, int day) { return DaysFromCivil(year, month, day); }

std::string Find(const CTimetable& timetable, const std::string& from, const std::string& to, int date, int minute,
                 int transfers, const std::string& via = "") {
  Leg legs[kMaxLegs];
  const ConnectionQuery query{.from = timetable.FindStation(from),
                              .to = timetable.FindStation(to),
                              .via = via.empty() ? -1 : timetable.FindStation(via),
                              .date = date,
                              .minute = minute,
                              .transfers = transfers};
  return DescribeDatedLegs(timetable, legs, FindConnection(query, timetable, legs));
}

// Two weeks from Monday 2026-10-12, no change of the clocks. Service 0 runs on weekdays, 1 at
// weekends, 2 every day but Wednesday 2026-10-14 (a removal), 3 every day.
CDatedBuilder Week() {
  CDatedBuilder builder;
  builder.services = {{0, {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}},
                      {0, {5, 6, 12, 13}},
                      {0, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
                      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}}};
  builder.lines = {
      {"Noc", 3, {{"Alfa", -1, 24 * 60 + 30}, {"Beta", 24 * 60 + 50, -1}}, {}},
      {"Vikend", 1, {{"Alfa", -1, 10 * 60}, {"Gama", 10 * 60 + 30, -1}}, {}},
      {"Den", 2, {{"Alfa", -1, 8 * 60}, {"Beta", 8 * 60 + 20, 8 * 60 + 21}, {"Gama", 8 * 60 + 40, -1}}, {}},
      {"Spoj", 3, {{"Beta", -1, 9 * 60}, {"Delta", 9 * 60 + 30, -1}}, {}},
      // Picks nobody up at Epsilon.
      {"Rychlik", 0, {{"Beta", -1, 11 * 60}, {"Epsilon", 11 * 60 + 10, -1}, {"Delta", 11 * 60 + 20, -1}}, {}},
      {"Zpet", 0, {{"Epsilon", -1, 12 * 60}, {"Delta", 12 * 60 + 10, -1}}, {}},
      // Sets nobody down at Beta.
      {"Expres", 1, {{"Alfa", -1, 13 * 60}, {"Beta", -1, 13 * 60 + 10}, {"Gama", 13 * 60 + 30, -1}}, {}},
  };
  builder.walks = {{"Gama", "Delta", 5}, {"Delta", "Gama", 5}, {"Ypsilon", "Alfa", 4}};
  return builder;
}

TEST(DatedSearch, RidesOnlyOnTheDaysTheirLinesRun) {
  const auto timetable = Week().Build();
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    int date;
    int minute;
    int transfers;
    const char* expected;
  };
  const Case cases[] = {
      {"a run of the day before, past midnight, from the date's first minutes", "Alfa", "Beta", Day(2026, 10, 13), 10, 0,
       "Noc@2026-10-12:Alfa>Beta"},
      {"the same run is not offered again at the end of its own day", "Alfa", "Beta", Day(2026, 10, 13), 8 * 60 + 1, 0,
       "Noc@2026-10-13:Alfa>Beta"},
      {"a weekend run on a Saturday", "Alfa", "Gama", Day(2026, 10, 17), 9 * 60, 0, "Vikend@2026-10-17:Alfa>Gama"},
      {"no weekend run on a Monday: the next day's weekday run", "Alfa", "Gama", Day(2026, 10, 12), 9 * 60, 0,
       "Den@2026-10-13:Alfa>Gama"},
      {"a removed day is passed over", "Alfa", "Gama", Day(2026, 10, 14), 7 * 60, 0, "Den@2026-10-15:Alfa>Gama"},
      {"a walk before the first ride", "Ypsilon", "Beta", Day(2026, 10, 12), 7 * 60, 0,
       "walk 4:Ypsilon>Alfa Den@2026-10-12:Alfa>Beta"},
      {"a walk after the last ride arrives first", "Alfa", "Delta", Day(2026, 10, 12), 7 * 60, 3,
       "Den@2026-10-12:Alfa>Gama walk 5:Gama>Delta"},
      {"a ride is not boarded where it picks nobody up", "Epsilon", "Delta", Day(2026, 10, 12), 11 * 60, 0,
       "Zpet@2026-10-12:Epsilon>Delta"},
      {"but left there", "Beta", "Epsilon", Day(2026, 10, 12), 10 * 60, 0, "Rychlik@2026-10-12:Beta>Epsilon"},
      {"a ride is not left where it sets nobody down", "Alfa", "Beta", Day(2026, 10, 17), 12 * 60, 3,
       "Noc@2026-10-17:Alfa>Beta"},
      {"but boarded there", "Alfa", "Gama", Day(2026, 10, 17), 12 * 60, 0, "Expres@2026-10-17:Alfa>Gama"},
      {"a connection needs a ride: a walk alone is none", "Ypsilon", "Alfa", Day(2026, 10, 25), 23 * 60, 0, "none"},
      {"nothing after the last day", "Alfa", "Gama", Day(2026, 10, 25), 14 * 60, 0, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Find(*timetable, c.from, c.to, c.date, c.minute, c.transfers));
  }
}

TEST(DatedSearch, ChangeTimesWalksAndForbiddenTransfers) {
  CDatedBuilder builder = Week();
  EXPECT_EQ("Den@2026-10-12:Alfa>Gama walk 5:Gama>Delta",
            Find(*builder.Build(), "Alfa", "Delta", Day(2026, 10, 12), 7 * 60, 1));
  // Without the walk from Gama (a forbidden transfer is no walk), Delta is reached by Spoj only.
  builder.walks = {{"Ypsilon", "Alfa", 4}};
  EXPECT_EQ("none", Find(*builder.Build(), "Gama", "Delta", Day(2026, 10, 12), 7 * 60, 3));
  // Den reaches Beta at 8:20, Spoj leaves it at 9:00: a change of 40 minutes still catches it.
  EXPECT_EQ("Den@2026-10-12:Alfa>Beta Spoj@2026-10-12:Beta>Delta",
            Find(*builder.Build(), "Alfa", "Delta", Day(2026, 10, 12), 7 * 60, 1));
  builder.changeMinutes["Beta"] = 40;
  EXPECT_EQ("Den@2026-10-12:Alfa>Beta Spoj@2026-10-12:Beta>Delta",
            Find(*builder.Build(), "Alfa", "Delta", Day(2026, 10, 12), 7 * 60, 1));
  // One minute more misses it: Rychlik at 11:00 is next.
  builder.changeMinutes["Beta"] = 41;
  EXPECT_EQ("Den@2026-10-12:Alfa>Beta Rychlik@2026-10-12:Beta>Delta",
            Find(*builder.Build(), "Alfa", "Delta", Day(2026, 10, 12), 7 * 60, 1));
}

TEST(DatedSearch, AmongEqualConnectionsTheOneLeavingTheOriginLatestThenWalkingLeast) {
  // Alfa and Beta are a 4-minute walk apart; every line reaches Gama, each run of its own.
  struct Case {
    const char* name;
    std::vector<DatedLine> lines;
    int minute;
    const char* expected;
  };
  const Case cases[] = {
      {"the bus that stops where the rider stands, not a walk to its next stop",
       {{"B6", 0, {{"Alfa", -1, 22 * 60 + 28}, {"Beta", 22 * 60 + 30, 22 * 60 + 30}, {"Gama", 22 * 60 + 50, -1}}, {}}},
       22 * 60 + 26, "B6@2026-10-12:Alfa>Gama"},
      {"a walk to a bus that leaves the origin later, in effect",
       {{"X", 0, {{"Alfa", -1, 22 * 60 + 20}, {"Gama", 23 * 60, -1}}, {}},
        {"Y", 0, {{"Beta", -1, 22 * 60 + 35}, {"Gama", 23 * 60, -1}}, {}}},
       22 * 60 + 15, "walk 4:Alfa>Beta Y@2026-10-12:Beta>Gama"},
      {"leaving the origin alike, the one without the walk",
       {{"X", 0, {{"Alfa", -1, 22 * 60 + 31}, {"Gama", 23 * 60, -1}}, {}},
        {"Y", 0, {{"Beta", -1, 22 * 60 + 35}, {"Gama", 23 * 60, -1}}, {}}},
       22 * 60 + 15, "X@2026-10-12:Alfa>Gama"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDatedBuilder builder;
    builder.services = {{0, {0}}};
    builder.lines = c.lines;
    builder.walks = {{"Alfa", "Beta", 4}, {"Beta", "Alfa", 4}};
    const auto timetable = builder.Build();
    EXPECT_EQ(c.expected, Find(*timetable, "Alfa", "Gama", Day(2026, 10, 12), c.minute, 0));
  }
}

TEST(DatedSearch, ThroughAViaStation) {
  const auto timetable = Week().Build();
  // Passing through the via station on the ride counts.
  EXPECT_EQ("Den@2026-10-12:Alfa>Gama", Find(*timetable, "Alfa", "Gama", Day(2026, 10, 12), 7 * 60, 0, "Beta"));
  EXPECT_EQ("Den@2026-10-12:Alfa>Gama walk 5:Gama>Delta",
            Find(*timetable, "Alfa", "Delta", Day(2026, 10, 12), 7 * 60, 3, "Beta"));
  // Through a station that no ride from there reaches after the destination: none, though a
  // direct ride exists.
  EXPECT_EQ("none", Find(*timetable, "Alfa", "Beta", Day(2026, 10, 12), 7 * 60, 3, "Gama"));
  // A walk to the via station counts too.
  EXPECT_EQ("Den@2026-10-12:Alfa>Gama walk 5:Gama>Delta",
            Find(*timetable, "Alfa", "Delta", Day(2026, 10, 12), 7 * 60, 0, "Delta"));
}

TEST(DatedSearch, ListsDatesLocalTimesAndWalks) {
  const auto timetable = Week().Build();
  const ConnectionQuery query{.from = timetable->FindStation("Ypsilon"), .to = timetable->FindStation("Beta"),
                              .date = Day(2026, 10, 12), .minute = 23 * 60};
  EXPECT_EQ(
      "<Spojeni>\r\n"
      "  <Spoj datum=\"2026-10-13\">\r\n"
      "    <Presun minut=\"4\">\r\n"
      "      <Stanice odjezd=\"00:26\">Ypsilon</Stanice>\r\n"
      "      <Stanice prijezd=\"00:30\">Alfa</Stanice>\r\n"
      "    </Presun>\r\n"
      "    <Linka cislo=\"Noc\">\r\n"
      "      <Stanice odjezd=\"00:30\">Alfa</Stanice>\r\n"
      "      <Stanice prijezd=\"00:50\">Beta</Stanice>\r\n"
      "    </Linka>\r\n"
      "  </Spoj>\r\n"
      "  <Spoj datum=\"2026-10-13\">\r\n"
      "    <Presun minut=\"4\">\r\n"
      "      <Stanice odjezd=\"07:56\">Ypsilon</Stanice>\r\n"
      "      <Stanice prijezd=\"08:00\">Alfa</Stanice>\r\n"
      "    </Presun>\r\n"
      "    <Linka cislo=\"Den\">\r\n"
      "      <Stanice odjezd=\"08:00\">Alfa</Stanice>\r\n"
      "      <Stanice prijezd=\"08:20\" odjezd=\"08:21\">Beta</Stanice>\r\n"
      "    </Linka>\r\n"
      "  </Spoj>\r\n"
      "</Spojeni>\r\n",
      WireBytes(WriteConnections(*timetable, query, 2)));
}

// GTFS times count from noon minus 12 hours: on the day the clocks go forward that is 23:00 of the
// day before, on the day they go back 1:00, so times before the change come out an hour off the
// written ones.
TEST(DatedSearch, TimesAreLocalAcrossAChangeOfTheClocks) {
  CDatedBuilder builder;
  builder.firstDay = Day(2026, 3, 7);
  builder.dayCount = 3;
  builder.services = {{0, {1}}};
  builder.lines = {{"Jaro", 0, {{"Alfa", -1, 90}, {"Beta", 480, -1}}, {"Jede jen dnes."}}};
  const auto spring = builder.Build();
  const ConnectionQuery query{.from = spring->FindStation("Alfa"), .to = spring->FindStation("Beta"),
                              .date = Day(2026, 3, 7), .minute = 23 * 60};
  EXPECT_EQ(
      "<Spojeni>\r\n"
      "  <Spoj datum=\"2026-03-08\">\r\n"
      "    <Linka cislo=\"Jaro\">\r\n"
      "      <Stanice odjezd=\"00:30\">Alfa</Stanice>\r\n"
      "      <Stanice prijezd=\"08:00\">Beta</Stanice>\r\n"
      "      <Poznamka>Jede jen dnes.</Poznamka>\r\n"
      "    </Linka>\r\n"
      "  </Spoj>\r\n"
      "</Spojeni>\r\n",
      WireBytes(WriteConnections(*spring, query, 5)));
  builder.firstDay = Day(2026, 10, 31);
  builder.lines = {{"Podzim", 0, {{"Alfa", -1, 30}, {"Beta", 480, -1}}, {}}};
  const auto autumn = builder.Build();
  const ConnectionQuery back{.from = autumn->FindStation("Alfa"), .to = autumn->FindStation("Beta"),
                             .date = Day(2026, 11, 1)};
  const std::string list = WireBytes(WriteConnections(*autumn, back, 5));
  EXPECT_NE(std::string::npos, list.find("<Spoj datum=\"2026-11-01\">")) << list;
  EXPECT_NE(std::string::npos, list.find("<Stanice odjezd=\"01:30\">Alfa")) << list;
  EXPECT_NE(std::string::npos, list.find("<Stanice prijezd=\"08:00\">Beta")) << list;
}

// The steps the lower bounds are worked out over leave out a hop or walk only where two others
// match it: over them, the fewest minutes between any two stations are those over every hop of
// every line and every walk. Small minutes, zeros among them, make many ties.
TEST(DatedSearch, BoundStepsKeepTheFewestMinutes) {
  std::mt19937 random(20261214);
  const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  constexpr int kStations = 7;
  constexpr int kFar = 1 << 20;
  int leftOut = 0;
  for (int round = 0; round < 200; ++round) {
    CDatedBuilder builder;
    builder.services = {{0, {0, 1, 2}}};
    const auto name = [](int s) { return std::string(1, static_cast<char>('A' + s)); };
    for (int s = 0; s < kStations; ++s) builder.extraStations.push_back(name(s));
    for (int l = 0, lines = uniform(1, 5); l < lines; ++l) {
      DatedLine line{std::string(1, static_cast<char>('a' + l)), 0, {}, {}};
      int time = uniform(0, 600);
      for (int i = 0, length = uniform(2, 5); i < length; ++i) {
        const bool last = i + 1 == length;
        line.stops.push_back({name(uniform(0, kStations - 1)), i == 0 ? -1 : time, last ? -1 : time + uniform(0, 2)});
        time += uniform(0, 2) + uniform(0, 4);
      }
      builder.lines.push_back(line);
    }
    for (int a = 0; a < kStations; ++a) {
      for (int b = 0; b < kStations; ++b) {
        if (a != b && uniform(0, 1) == 0) builder.walks.push_back({name(a), name(b), uniform(0, 6)});
      }
    }
    const auto timetable = builder.Build();
    const auto n = timetable->m_stationNames.size();
    // The fewest minutes over every hop and walk, and over the steps (stepStart: those reaching s).
    std::vector<std::vector<int>> every(n, std::vector<int>(n, kFar)), steps = every;
    for (size_t s = 0; s < n; ++s) every[s][s] = steps[s][s] = 0;
    for (const LineRecord& line : timetable->m_lines) {
      for (size_t i = 0; i + 1 < line.stops.size(); ++i) {
        const Stop& from = line.stops[i];
        const Stop& to = line.stops[i + 1];
        const int minutes = std::max(0, (to.arrival >= 0 ? to.arrival : to.departure) -
                                            (from.departure >= 0 ? from.departure : from.arrival));
        int& known = every[static_cast<size_t>(from.station)][static_cast<size_t>(to.station)];
        known = std::min(known, minutes);
      }
    }
    const Transfers& transfers = timetable->m_transfers;
    for (size_t a = 0; a < n; ++a) {
      for (uint32_t w = transfers.walkStart[a]; w < transfers.walkStart[a + 1]; ++w) {
        int& known = every[a][static_cast<size_t>(transfers.walks[w].to)];
        known = std::min(known, transfers.walks[w].minutes);
      }
    }
    const CDatedPatterns& patterns = timetable->m_datedPatterns;
    size_t stepCount = 0;
    for (size_t b = 0; b < n; ++b) {
      for (uint32_t k = patterns.stepStart[b]; k < patterns.stepStart[b + 1]; ++k) {
        int& known = steps[static_cast<size_t>(patterns.steps[k].to)][b];
        known = std::min(known, patterns.steps[k].minutes);
        ++stepCount;
      }
    }
    size_t pairs = 0;
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = 0; b < n; ++b) pairs += a != b && every[a][b] < kFar;
    }
    leftOut += static_cast<int>(pairs - stepCount);
    for (size_t via = 0; via < n; ++via) {
      for (size_t a = 0; a < n; ++a) {
        for (size_t b = 0; b < n; ++b) {
          every[a][b] = std::min(every[a][b], every[a][via] + every[via][b]);
          steps[a][b] = std::min(steps[a][b], steps[a][via] + steps[via][b]);
        }
      }
    }
    ASSERT_EQ(every, steps) << "timetable " << round;
  }
  // Enough steps were left out for the comparison to mean something.
  EXPECT_GT(leftOut, 200);
}

// Whether a ride is boarded where its line has called at the boarding station before.
bool BoardedAtALaterPassage(const CTimetable& timetable, const Leg& leg) {
  if (leg.line == kWalkLine) return false;
  const std::vector<Stop>& stops = timetable.m_lines[static_cast<size_t>(leg.line)].stops;
  for (int32_t stop = 0; stop < leg.boardStop; ++stop) {
    if (stops[static_cast<size_t>(stop)].station == leg.boardStation) return true;
  }
  return false;
}

// A random dated timetable over a change of the clocks, some with a second time zone: up to
// eight stations, fourteen lines on up to four route shapes, walks and change times.
CDatedBuilder RandomDated(std::mt19937& random) {
  const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const std::string names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  CDatedBuilder builder;
  builder.firstDay = uniform(0, 1) == 0 ? Day(2026, 3, 5) : Day(2026, 10, 29);
  builder.dayCount = uniform(2, 7);
  if (uniform(0, 3) == 0) builder.zones.push_back("Europe/Prague");
  const int serviceCount = uniform(1, 4);
  for (int s = 0; s < serviceCount; ++s) {
    CDatedBuilder::Service service{uniform(0, static_cast<int>(builder.zones.size()) - 1), {}};
    for (int d = 0; d < builder.dayCount; ++d) {
      if (uniform(0, 2) != 0) service.days.push_back(d);
    }
    builder.services.push_back(service);
  }
  const int stationCount = uniform(2, 8);
  std::vector<std::vector<int>> templates(static_cast<size_t>(uniform(1, 4)));
  for (std::vector<int>& stations : templates) {
    const int length = uniform(2, 6);
    for (int i = 0; i < length; ++i) stations.push_back(uniform(0, stationCount - 1));
  }
  const int lineCount = uniform(1, 14);
  for (int l = 0; l < lineCount; ++l) {
    DatedLine line{std::string(1, static_cast<char>('a' + l)), uniform(0, serviceCount - 1), {}, {}};
    const std::vector<int>& stations = templates[static_cast<size_t>(uniform(0, static_cast<int>(templates.size()) - 1))];
    int time = uniform(0, 1700);
    for (size_t i = 0; i < stations.size(); ++i) {
      const bool first = i == 0, last = i + 1 == stations.size();
      int arrival = first ? -1 : time;
      time += uniform(0, 4);
      int departure = last ? -1 : time;
      time += uniform(0, 40);
      if (!first && !last) {
        const int kind = uniform(0, 7);
        if (kind == 0) arrival = -1;
        if (kind == 1) departure = -1;
      }
      line.stops.push_back({names[stations[i]], arrival, departure});
    }
    builder.lines.push_back(line);
  }
  const int walkCount = uniform(0, 6);
  for (int w = 0; w < walkCount; ++w) {
    const int a = uniform(0, stationCount - 1), b = uniform(0, stationCount - 1);
    if (a == b) continue;
    bool duplicate = false;
    for (const DatedWalk& walk : builder.walks) duplicate = duplicate || (walk.from == names[a] && walk.to == names[b]);
    if (!duplicate) builder.walks.push_back({names[a], names[b], uniform(0, 30)});
  }
  for (int s = 0; s < stationCount; ++s) {
    builder.extraStations.push_back(names[s]);
    if (uniform(0, 3) == 0) builder.changeMinutes[names[s]] = uniform(0, 10);
  }
  return builder;
}

// Random dated timetables over a change of the clocks, some with a second time zone, against the
// model: every query's parts, and some whole lists byte for byte.
TEST(DatedSearch, AgreesWithThePlainModel) {
  std::mt19937 random(20261213);
  const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  int mismatches = 0, found = 0, compared = 0, laterPassages = 0;
  for (int round = 0; round < 300; ++round) {
    const CDatedBuilder builder = RandomDated(random);
    const auto timetable = builder.Build();
    const int count = static_cast<int>(timetable->m_stationNames.size());
    for (int q = 0; q < 20; ++q) {
      // Drawn in field order: designated initialisers are evaluated in the order written.
      const ConnectionQuery query{.from = uniform(0, count - 1),
                                  .to = uniform(0, count - 1),
                                  .via = uniform(0, 2) == 0 ? uniform(0, count - 1) : -1,
                                  .date = builder.firstDay + uniform(-1, builder.dayCount),
                                  .minute = uniform(0, 1440),
                                  .transfers = uniform(0, 5) == 0 ? 10 : uniform(0, 4)};
      const int64_t start = timetable->m_calendar.zones[0].zone.UtcMinute(query.date, query.minute);
      Leg legs[kMaxLegs], expected[kMaxLegs];
      const std::string got =
          DescribeDatedLegs(*timetable, legs, FindDatedConnection(query, start, *timetable, legs), true);
      const int expectedCount = OracleFindDatedConnection(query, start, *timetable, expected);
      const std::string want = DescribeDatedLegs(*timetable, expected, expectedCount, true);
      ++compared;
      found += want != "none";
      for (int k = 0; k < expectedCount; ++k) laterPassages += BoardedAtALaterPassage(*timetable, expected[k]);
      if (got != want && ++mismatches <= 5) {
        ADD_FAILURE() << "timetable " << round << " query " << q << ": " << got << " instead of " << want;
      }
      if (q < 3) {
        const std::string list = WireBytes(WriteConnections(*timetable, query, 4));
        const std::string expectedList = OracleDatedConnectionList(*timetable, query, 4);
        if (list != expectedList && ++mismatches <= 5) ADD_FAILURE() << list << "instead of\n" << expectedList;
      }
    }
  }
  EXPECT_EQ(0, mismatches);
  // The random timetables must have been worth comparing, with rides boarded where their line
  // calls for the second time among them.
  EXPECT_GT(found, compared / 4);
  EXPECT_GT(laterPassages, compared / 50);
}

// A list as it is kept before it is written: per connection its date, and per part its line (or
// walk minutes) and stops with their times.
std::string DescribeList(const std::vector<ListedConnection>& list) {
  std::string text;
  const auto number = [&](int32_t value, char after) {
    text += std::to_string(value);
    text += after;
  };
  for (const ListedConnection& connection : list) {
    number(connection.date, ':');
    for (const ListedPart& part : connection.parts) {
      text += " [";
      number(part.line, '/');
      number(part.minutes, ' ');
      for (const ListedStop& stop : part.stops) {
        number(stop.station, '@');
        number(stop.arrival, '/');
        number(stop.departure, ' ');
      }
      text += "]";
    }
    text += "\n";
  }
  return text;
}

// A list whose searches share what the earlier ones found holds what a search of its own from each
// start finds: on random timetables, half of them with many runs of each line a few minutes apart
// (long lists), short lists and lists run to their end, with and without a via station; some also
// byte for byte against the model's list.
TEST(DatedSearch, ListsAreThoseSearchedOneByOne) {
  std::mt19937 random(20261215);
  const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  int mismatches = 0;
  size_t listed = 0;
  for (int round = 0; round < 300; ++round) {
    CDatedBuilder builder = RandomDated(random);
    if (uniform(0, 1) == 0) {
      const size_t lines = builder.lines.size();
      for (size_t l = 0; l < lines; ++l) {
        const int gap = uniform(1, 90);
        for (int copy = 1, copies = uniform(1, 12); copy <= copies; ++copy) {
          DatedLine line = builder.lines[l];
          line.name += std::to_string(copy);
          for (DatedStop& stop : line.stops) {
            if (stop.arrival >= 0) stop.arrival += copy * gap;
            if (stop.departure >= 0) stop.departure += copy * gap;
          }
          builder.lines.push_back(line);
        }
      }
    }
    const auto timetable = builder.Build();
    const int count = static_cast<int>(timetable->m_stationNames.size());
    for (int q = 0; q < 6; ++q) {
      const ConnectionQuery query{uniform(0, count - 1), uniform(0, count - 1),
                                  uniform(0, 3) == 0 ? uniform(0, count - 1) : -1,
                                  builder.firstDay + uniform(-1, builder.dayCount - 1), uniform(0, 1440),
                                  uniform(0, 3) == 0 ? 10 : uniform(0, 3)};
      const int connections = q % 3 == 0 ? 2 : q % 3 == 1 ? 12 : 1441;
      const std::vector<ListedConnection> shared = ListConnections(*timetable, query, connections);
      const std::string got = DescribeList(shared);
      const std::string want = DescribeList(ListConnectionsOneByOne(*timetable, query, connections));
      listed += shared.size();
      if (got != want && ++mismatches <= 5) {
        ADD_FAILURE() << "timetable " << round << " query " << q << ":\n" << got << "instead of\n" << want;
      }
      if (q == 1) {
        const std::string list = WireBytes(WriteConnections(*timetable, query, connections));
        const std::string expected = OracleDatedConnectionList(*timetable, query, connections);
        if (list != expected && ++mismatches <= 5) ADD_FAILURE() << list << "instead of the model's\n" << expected;
      }
    }
  }
  EXPECT_EQ(0, mismatches);
  // Long lists among them.
  EXPECT_GT(listed, 4000u);
}

// Two lists' searches on one thread, call for call in turn, toward different destinations: what
// one keeps between its calls is not taken for the other's.
TEST(DatedSearch, ListSearchesTakenInTurnAnswerAsSearchesOfTheirOwn) {
  std::mt19937 random(20261216);
  const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  int mismatches = 0, found = 0;
  for (int round = 0; round < 200; ++round) {
    const CDatedBuilder builder = RandomDated(random);
    const auto timetable = builder.Build();
    const int count = static_cast<int>(timetable->m_stationNames.size());
    const int from = uniform(0, count - 1), date = builder.firstDay + uniform(0, builder.dayCount - 1);
    const ConnectionQuery queries[] = {{from, uniform(0, count - 1), -1, date, 0, uniform(0, 3)},
                                       {from, uniform(0, count - 1), -1, date, 0, uniform(0, 3)}};
    CDatedListSearch first(queries[0], *timetable), second(queries[1], *timetable);
    int64_t start = timetable->m_calendar.zones[0].zone.UtcMinute(date, uniform(0, 1440));
    for (int call = 0; call < 12; ++call, start += uniform(1, 240)) {
      for (int q = 0; q < 2; ++q) {
        Leg legs[kMaxLegs], expected[kMaxLegs];
        const int legCount = (q == 0 ? first : second).Find(start, legs);
        const std::string got = DescribeDatedLegs(*timetable, legs, legCount);
        const std::string want =
            DescribeDatedLegs(*timetable, expected, FindDatedConnection(queries[q], start, *timetable, expected));
        found += want != "none";
        if (got != want && ++mismatches <= 5) {
          ADD_FAILURE() << "timetable " << round << " call " << call << " list " << q << ": " << got << " instead of " << want;
        }
      }
    }
  }
  EXPECT_EQ(0, mismatches);
  EXPECT_GT(found, 1000);
}

}  // namespace
