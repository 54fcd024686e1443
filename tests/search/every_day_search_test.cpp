// tests/search/every_day_search_test.cpp
//
// The every-day search (a timetable file taken as one service on every day) against the plain model, on random timetables built the way real
// ones are: routes served by many runs (some overtaking others), runs past midnight written both
// wrapped and as 24:xx and later, runs that call at a station twice, stops without some or all
// times, and journeys long enough to reach the second and third day, where the ride marks of the
// step-by-step search start to matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "search/find_connection.h"
#include "search/search_paths.h"
#include "tests/search/oracle_search.h"
#include "tests/search/search_fixture.h"

namespace {

int Uniform(std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

std::string Clock(int minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
  return text;
}

struct RouteStop {
  int station;
  bool arrival;
  bool departure;
};

// A timetable of a few routes, each served by several runs, and some runs of their own.
std::string RandomRoutes(std::mt19937& random) {
  const int stationCount = Uniform(random, 3, 10);
  std::string text;
  int lineNumber = 0;
  const int routeCount = Uniform(random, 1, 5);
  for (int route = 0; route < routeCount; ++route) {
    std::vector<RouteStop> stops(Uniform(random, 2, 7));
    for (size_t k = 0; k < stops.size(); ++k) {
      stops[k].station = Uniform(random, 0, stationCount - 1);
      const int kind = Uniform(random, 0, 11);
      stops[k].arrival = k > 0 && kind != 0;
      stops[k].departure = k + 1 < stops.size() && kind != 1;
      if (kind == 2 && k > 0 && k + 1 < stops.size()) stops[k].arrival = stops[k].departure = false;
    }
    std::vector<int> hops(stops.size());
    for (int& hop : hops) hop = Uniform(random, 0, 40);
    const bool wrapped = Uniform(random, 0, 1) == 0;
    const int runCount = Uniform(random, 1, 8);
    const bool longHaul = Uniform(random, 0, 4) == 0;  // a run taking most of a day
    for (int run = 0; run < runCount; ++run) {
      text += "<Linka cislo=\"R" + std::to_string(lineNumber++) + "\">\n";
      int time = Uniform(random, 0, 9) == 0 ? Uniform(random, 1440, 1500) : Uniform(random, 0, 1439);
      for (size_t k = 0; k < stops.size(); ++k) {
        text += "  <Stanice";
        const int written = wrapped ? time % 1440 : time;
        if (stops[k].arrival) text += " prijezd=\"" + Clock(written) + "\"";
        time += Uniform(random, 0, 2);
        if (stops[k].departure) text += " odjezd=\"" + Clock(wrapped ? time % 1440 : time) + "\"";
        if (!stops[k].arrival && !stops[k].departure) text += " ";
        text += ">S" + std::to_string(stops[k].station) + "</Stanice>\n";
        // Mostly the route's own hop times; sometimes a run is slower or faster and overtakes.
        time += Uniform(random, 0, 5) == 0 ? Uniform(random, 0, 90) : hops[k];
        if (longHaul) time += Uniform(random, 100, 400);
      }
      text += "</Linka>\n";
    }
  }
  return text;
}

TEST(EveryDaySearch, GivesTheModelsAnswersOnRandomRoutes) {
  std::mt19937 random(20261213);
  int searches = 0;
  int found = 0;
  int decided = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomRoutes(random);
    auto timetable = LoadTimetable(text);
    const int stationCount = static_cast<int>(timetable->m_stationNames.size());
    for (int query = 0; query < 40; ++query) {
      const int from = Uniform(random, 0, stationCount - 1);
      const int to = Uniform(random, 0, stationCount - 1);
      const int via = Uniform(random, 0, 2) == 0 ? Uniform(random, 0, stationCount - 1) : -1;
      const int departure = Uniform(random, 0, 1440);
      const int transfers = Uniform(random, 0, 12);
      Leg legs[kMaxLegs];
      Leg everyDayLegs[kMaxLegs];
      Leg expectedLegs[kMaxLegs];
      const int expectedCount = OracleFindConnection(from, via, to, departure, transfers, *timetable, expectedLegs);
      const std::string expected = DescribeLegs(*timetable, expectedLegs, expectedCount, true);
      const ConnectionQuery connectionQuery{.from = from, .to = to, .via = via, .minute = departure, .transfers = transfers};
      const int legCount = FindConnection(connectionQuery, *timetable, legs);
      const int everyDayCount = FindEveryDayConnection(connectionQuery, *timetable, everyDayLegs);
      const std::string got = DescribeLegs(*timetable, legs, legCount, true);
      const std::string everyDay =
          everyDayCount == kUndecided ? expected : DescribeLegs(*timetable, everyDayLegs, everyDayCount, true);
      if (got != expected || everyDay != expected) {
        ADD_FAILURE() << "from " << from << " via " << via << " to " << to << " departure " << departure
                      << " transfers " << transfers << "\nlegs: " << got << "\nevery day: " << everyDay
                      << "\nmodel: " << expected << "\ntimetable:\n" << text;
        return;
      }
      ++searches;
      found += expectedCount > 0;
      decided += everyDayCount != kUndecided;
    }
  }
  // The timetables must give connections, and the every-day search must decide nearly all of them.
  EXPECT_GT(found, searches / 5);
  EXPECT_GT(decided, searches * 9 / 10);
  EXPECT_LT(decided, searches) << "no search left to the step-by-step path";
}

}  // namespace
