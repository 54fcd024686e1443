// tests/search/dated_real_test.cpp
//
// The dated search against the plain model of dated_oracle.cpp on the real GTFS feeds of the
// shared data folder, served directly: per feed 1000 queries drawn with a fixed seed among the
// stations that have departures, at random minutes, spread over a weekday, a Saturday and a
// holiday of the feed, with 0, 3 and 10 transfers, without and with a via station. Skipped where
// the data folder is missing. Every one of the nine feeds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search/find_connection.h"
#include "tests/search/dated_fixture.h"
#include "tests/search/dated_oracle.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

const std::filesystem::path kDataDir = KAVOLSEK_DATA_DIR;
constexpr int kQueries = 1000;
constexpr int kThreads = 2;
constexpr int kDescribedDifferences = 5;

struct Feed {
  const char* zip;
  int days[3];  // a weekday, a Saturday, a holiday
  int queries;
};

void CompareWithTheModel(const Feed& feed) {
  const std::filesystem::path path = kDataDir / feed.zip;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
  CTimetable timetable;
  ASSERT_EQ("", timetable.Load(path.string()));
  ASSERT_TRUE(timetable.m_calendar.Dated());
  std::vector<int> boarded;
  for (size_t s = 0; s < timetable.m_stations.size(); ++s) {
    if (timetable.m_datedPatterns.boardStart[s + 1] > timetable.m_datedPatterns.boardStart[s]) {
      boarded.push_back(static_cast<int>(s));
    }
  }
  ASSERT_GT(boarded.size(), 1u);
  std::mt19937 random(20261014);
  const auto pick = [&] {
    return boarded[std::uniform_int_distribution<size_t>(0, boarded.size() - 1)(random)];
  };
  const int transfers[] = {0, 3, 10};
  std::vector<ConnectionQuery> queries;
  for (int i = 0; i < feed.queries; ++i) {
    ConnectionQuery query;
    query.from = pick();
    do {
      query.to = pick();
    } while (query.to == query.from);
    query.via = (i / 9) % 2 == 1 ? pick() : -1;
    query.date = feed.days[i % 3];
    query.minute = std::uniform_int_distribution<int>(0, 1439)(random);
    query.transfers = transfers[(i / 3) % 3];
    queries.push_back(query);
  }
  const CTimeZone& zone = timetable.m_calendar.zones[static_cast<size_t>(timetable.m_calendar.queryZone)].zone;
  std::atomic<size_t> next{0};
  std::atomic<int> differences{0}, answered{0};
  std::vector<std::string> described(kThreads);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (size_t q = next++; q < queries.size(); q = next++) {
        const ConnectionQuery& query = queries[q];
        const int64_t start = zone.UtcMinute(query.date, query.minute);
        Leg legs[kMaxLegs], expected[kMaxLegs];
        const std::string got = DescribeDatedLegs(timetable, legs, FindConnection(query, timetable, legs), true);
        const std::string want =
            DescribeDatedLegs(timetable, expected, OracleFindDatedConnection(query, start, timetable, expected), true);
        answered += want != "none";
        if (got != want && differences++ < kDescribedDifferences) {
          described[thread] += "\nquery " + std::to_string(q) + " (" + timetable.m_stationNames[query.from] + " to " +
                               timetable.m_stationNames[query.to] + " on " + FormatDay(query.date) + " at " +
                               std::to_string(query.minute) + "): " + got + "\n  the model: " + want;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string all;
  for (const std::string& text : described) all += text;
  EXPECT_EQ(0, differences.load()) << all;
  // A feed whose queries all go unanswered compares nothing.
  EXPECT_GT(answered.load(), feed.queries / 2);
  ::testing::Test::RecordProperty("answered", answered.load());
}

int Day(int year, int month, int day) { return DaysFromCivil(year, month, day); }

// Holidays: Labor Day (the subway's calendar swaps it), Columbus Day, Thanksgiving.
TEST(DatedRealFeeds, SubwayAgreesWithTheModel) {
  CompareWithTheModel({"gtfs-nyc-subway.zip", {Day(2026, 10, 14), Day(2026, 10, 17), Day(2026, 9, 7)}, kQueries});
}
TEST(DatedRealFeeds, LirrAgreesWithTheModel) {
  CompareWithTheModel({"gtfs-lirr.zip", {Day(2026, 10, 14), Day(2026, 10, 17), Day(2026, 10, 12)}, kQueries});
}
TEST(DatedRealFeeds, MetroNorthAgreesWithTheModel) {
  CompareWithTheModel({"gtfs-mnr.zip", {Day(2026, 10, 14), Day(2026, 10, 17), Day(2026, 11, 26)}, kQueries});
}
// The six bus feeds: Thanksgiving for the holiday.
TEST(DatedRealFeeds, BusesAgreeWithTheModel) {
  for (const char* zip : {"gtfs-nyc-bus-si.zip", "gtfs-nyc-bus-bx.zip", "gtfs-nyc-bus-m.zip", "gtfs-nyc-bus-qns.zip",
                          "gtfs-nyc-bus-busco.zip", "gtfs-nyc-bus-bk.zip"}) {
    SCOPED_TRACE(zip);
    CompareWithTheModel({zip, {Day(2026, 10, 14), Day(2026, 10, 17), Day(2026, 11, 26)}, kQueries});
  }
}

}  // namespace
