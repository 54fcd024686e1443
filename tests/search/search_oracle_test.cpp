// tests/search/search_oracle_test.cpp
//
// The product's search and list against the plain model in oracle_search.cpp, on many small random
// timetables: runs past midnight (written both wrapped and as 24:xx and later), lines that call at
// a station more than once, stops without some or all times, line names given twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search/find_connection.h"
#include "search/write_connections.h"
#include "tests/search/oracle_search.h"
#include "tests/search/search_fixture.h"

namespace {

// Fixed seed, so every run builds the same timetables and queries and a reported failure can be
// rerun as it was; the concurrency test below draws from kSeed + 1 to get a different stream.
constexpr unsigned kSeed = 20261212;
// 400 timetables with 30 queries each give up to 12000 compared searches; the coverage thresholds
// at the end of the test are fractions of that count.
constexpr int kTimetables = 400;
constexpr int kQueriesPerTimetable = 30;

// Both bounds are inclusive: Uniform(random, 0, 3) == 0 holds one time in four, which is how the
// rarer cases below are drawn.
int Uniform(std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

// Hours are neither padded nor reduced below 24, so 1510 minutes gives "25:10"; this spelling is
// what the loader reads from the file.
std::string Clock(int minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
  return text;
}

// Writes one XML timetable: 2 to 8 stations named S0 to S7, and 1 to 12 lines whose names come
// from L0 to L(lineNames-1), so with fewer names than lines a name is given twice. A station drawn
// for several stops of one line makes the line call there more than once.
std::string RandomTimetable(std::mt19937& random) {
  const int stationCount = Uniform(random, 2, 8);
  const int lineNames = Uniform(random, 1, 12);
  const int lineCount = Uniform(random, 1, 12);
  std::string text = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<JizdniRady>\n";
  for (int line = 0; line < lineCount; ++line) {
    text += "<Linka cislo=\"L" + std::to_string(Uniform(random, 0, lineNames - 1)) + "\">\n";
    const int stopCount = Uniform(random, 1, 8);
    const bool wrapped = Uniform(random, 0, 1) == 0;  // 25:10 written as 1:10
    // One line in four may wait up to 1000 minutes between stops, enough to carry a run past
    // midnight; the others wait up to 120.
    const int longestGap = Uniform(random, 0, 3) == 0 ? 1000 : 120;
    // One start in ten already lies past midnight (1440 to 1600), so unless wrapped the run is
    // written with hours of 24 and more.
    int time = Uniform(random, 0, 9) == 0 ? Uniform(random, 1440, 1600) : Uniform(random, 0, 1439);
    for (int stop = 0; stop < stopCount; ++stop) {
      bool hasArrival = true;
      bool hasDeparture = true;
      // kind picks the times a stop lacks: the first stop keeps an arrival, and the last a
      // departure, only for kind 0 or 1 (one in five); a middle stop loses both for 0, the arrival
      // for 1 and the departure for 2.
      const int kind = Uniform(random, 0, 9);
      if (stop == 0) hasArrival = kind < 2;
      if (stop == stopCount - 1) hasDeparture = kind < 2;
      if (stop > 0 && stop < stopCount - 1) {
        hasArrival = kind != 0 && kind != 1;
        hasDeparture = kind != 0 && kind != 2;
      }
      auto written = [&](int minutes) {
        // Only the written text is replaced; time itself keeps rising, so the following stops stay
        // in order.
        if (Uniform(random, 0, 19) == 0) minutes = Uniform(random, 0, 1600);  // a time out of order
        return Clock(wrapped ? minutes % 1440 : minutes);
      };
      text += "  <Stanice";
      if (hasArrival) text += " prijezd=\"" + written(time) + "\"";
      // The departure is 0 to 5 minutes after the arrival, and the next stop's arrival up to
      // longestGap after that.
      time += Uniform(random, 0, 5);
      if (hasDeparture) text += " odjezd=\"" + written(time) + "\"";
      // A stop with no times is written "<Stanice >", with a blank before the closing bracket.
      if (!hasArrival && !hasDeparture) text += " ";
      text += ">S" + std::to_string(Uniform(random, 0, stationCount - 1)) + "</Stanice>\n";
      time += Uniform(random, 0, longestGap);
    }
    // Draws -2 to 2, so three lines in five get no note and the others one or two, written N2
    // before N1.
    for (int note = Uniform(random, -2, 2); note > 0; --note) {
      text += "  <Poznamka>N" + std::to_string(note) + "</Poznamka>\n";
    }
    text += "</Linka>\n";
  }
  return text + "</JizdniRady>\n";
}

// Whether the ride is boarded where its line has called at the boarding station before.
bool BoardedAtALaterPassage(const CTimetable& timetable, const Leg& leg) {
  const std::vector<Stop>& stops = timetable.m_lines[leg.line].stops;
  // Only passages before boardStop count, so a ride boarded at the line's first call there gives
  // false.
  for (int stop = 0; stop < leg.boardStop; ++stop) {
    if (stops[stop].station == leg.boardStation) return true;
  }
  return false;
}

// from, to and via are drawn independently, so from may equal to or the via station; departure is
// exactly 1440 one time in ten.
TEST(SearchAgainstModel, RandomTimetablesGiveTheModelsAnswers) {
  std::mt19937 random(kSeed);
  int searches = 0;
  int found = 0;
  int withVia = 0;
  int laterPassages = 0;
  for (int round = 0; round < kTimetables; ++round) {
    const std::string text = RandomTimetable(random);
    auto timetable = LoadTimetable(text);
    const int stationCount = static_cast<int>(timetable->m_stationNames.size());
    for (int query = 0; query < kQueriesPerTimetable; ++query) {
      const int from = Uniform(random, 0, stationCount - 1);
      const int to = Uniform(random, 0, stationCount - 1);
      const int via = Uniform(random, 0, 1) == 0 ? -1 : Uniform(random, 0, stationCount - 1);
      const int departure = Uniform(random, 0, 9) == 0 ? 1440 : Uniform(random, 0, 1440);
      const int transfers = Uniform(random, 0, 12);
      const int connections = Uniform(random, 0, 4);
      Leg legs[kMaxLegs];
      Leg expectedLegs[kMaxLegs];
      const int legCount = FindConnection({from, to, via, 0, departure, transfers}, *timetable, legs);
      const int expectedCount = OracleFindConnection(from, via, to, departure, transfers, *timetable, expectedLegs);
      const std::string list =
          WireBytes(WriteConnections(*timetable, {from, to, via, 0, departure, transfers}, connections));
      const std::string expectedList =
          OracleConnectionList(*timetable, from, to, via, departure, transfers, connections);

      const std::string got = DescribeLegs(*timetable, legs, legCount, true);
      const std::string expected = DescribeLegs(*timetable, expectedLegs, expectedCount, true);
      // Both the single connection with its stop positions and the whole wire list must match; the
      // first mismatch prints the query and the full timetable text and returns, so the coverage
      // checks below are not reached.
      if (got != expected || list != expectedList) {
        ADD_FAILURE() << "from " << from << " via " << via << " to " << to << " departure " << departure
                      << " transfers " << transfers << " connections " << connections << "\nlegs: " << got
                      << "\nmodel: " << expected << "\nlist:\n" << list << "model's list:\n"
                      << expectedList << "timetable:\n" << text;
        return;
      }
      ++searches;
      found += legCount > 0;
      withVia += legCount > 0 && via >= 0;
      // Counts the model's legs; they describe the same rides as the product's, since the two
      // descriptions matched.
      for (int k = 0; k < expectedCount; ++k) laterPassages += BoardedAtALaterPassage(*timetable, expectedLegs[k]);
    }
  }
  // The random timetables must exercise found connections, through via stations too, and rides
  // boarded where their line calls for the second time.
  EXPECT_GT(found, searches / 10);
  EXPECT_GT(withVia, searches / 50);
  EXPECT_GT(laterPassages, searches / 10);
}

// Each thread keeps its own working memory: searches running at once on one timetable must give
// the answers they give alone.
TEST(SearchAgainstModel, ConcurrentSearchesGiveTheModelsAnswers) {
  std::mt19937 random(kSeed + 1);
  std::string text;
  // Each part is a whole document with its own declaration and root element, and all parts draw
  // station names from S0 to S7 and line names from L0 to L11, so their lines meet at common
  // stations.
  for (int part = 0; part < 6; ++part) text += RandomTimetable(random);  // one larger timetable
  auto timetable = LoadTimetable(text);
  struct Query { int from, via, to, departure, transfers; std::string expected; };
  std::vector<Query> queries;
  const int stationCount = static_cast<int>(timetable->m_stationNames.size());
  for (int k = 0; k < 400; ++k) {
    Query query{};
    query.from = Uniform(random, 0, stationCount - 1);
    query.via = Uniform(random, 0, 2) == 0 ? Uniform(random, 0, stationCount - 1) : -1;
    query.to = Uniform(random, 0, stationCount - 1);
    query.departure = Uniform(random, 0, 1440);
    query.transfers = Uniform(random, 0, 12);
    Leg legs[kMaxLegs];
    // The expected answers come from the model on this thread before any search thread starts, so
    // the threads only read the queries.
    int legCount =
        OracleFindConnection(query.from, query.via, query.to, query.departure, query.transfers, *timetable, legs);
    query.expected = DescribeLegs(*timetable, legs, legCount);
    queries.push_back(query);
  }
  constexpr int kThreads = 4;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (int pass = 0; pass < 5; ++pass) {
        // With k running from thread to size + thread and taken modulo size, each thread covers
        // all 400 queries once per pass, beginning at query number thread.
        for (size_t k = thread; k < queries.size() + thread; ++k) {  // each thread starts elsewhere
          const Query& query = queries[k % queries.size()];
          Leg legs[kMaxLegs];
          int legCount =
              FindConnection({query.from, query.to, query.via, 0, query.departure, query.transfers}, *timetable, legs);
          // Each thread adds only to its own slot, so the counters need no lock; they are read
          // only after every join.
          mismatches[thread] += DescribeLegs(*timetable, legs, legCount) != query.expected;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int thread = 0; thread < kThreads; ++thread) EXPECT_EQ(0, mismatches[thread]) << "thread " << thread;
}

}  // namespace
