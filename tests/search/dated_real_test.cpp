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

#include "search/connection_list.h"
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
// Lists of connections whose searches share what the earlier ones found against the same lists
// searched one by one, on the nine feeds served from one folder (as the server serves a region):
// short lists and lists of 1441 with 10 transfers, from stations drawn with a fixed seed, on a
// weekday and a Saturday.
TEST(DatedRealFeeds, ListsAreThoseSearchedOneByOne) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kavolsek-range-feeds";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  int feeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kDataDir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("gtfs-", 0) != 0 || entry.path().extension() != ".zip") continue;
    std::filesystem::create_symlink(std::filesystem::absolute(entry.path()), folder / name);
    ++feeds;
  }
  if (feeds == 0) GTEST_SKIP() << kDataDir << " has no feeds";
  CTimetable timetable;
  ASSERT_EQ("", timetable.Load(folder.string()));
  std::filesystem::remove_all(folder);
  std::vector<int> boarded;
  for (size_t s = 0; s < timetable.m_stations.size(); ++s) {
    if (timetable.m_datedPatterns.boardStart[s + 1] > timetable.m_datedPatterns.boardStart[s]) {
      boarded.push_back(static_cast<int>(s));
    }
  }
  ASSERT_GT(boarded.size(), 1u);
  std::mt19937 random(20261015);
  const auto pick = [&] { return boarded[std::uniform_int_distribution<size_t>(0, boarded.size() - 1)(random)]; };
  const int days[] = {Day(2026, 10, 14), Day(2026, 10, 17)};
  const struct {
    int connections;
    int transfers;
  } kinds[] = {{5, 0}, {5, 3}, {40, 3}, {1441, 10}};
  size_t listed = 0;
  for (int q = 0; q < 16; ++q) {
    ConnectionQuery query;
    query.from = pick();
    do {
      query.to = pick();
    } while (query.to == query.from);
    query.via = q % 8 == 7 ? pick() : -1;
    query.date = days[q % 2];
    query.minute = std::uniform_int_distribution<int>(0, 1439)(random);
    query.transfers = kinds[q % 4].transfers;
    const int connections = kinds[q % 4].connections;
    SCOPED_TRACE(timetable.m_stationNames[static_cast<size_t>(query.from)] + " to " +
                 timetable.m_stationNames[static_cast<size_t>(query.to)] + " at " + std::to_string(query.minute) +
                 ", " + std::to_string(connections) + " connections");
    const std::vector<ListedConnection> shared = ListConnections(timetable, query, connections);
    const std::vector<ListedConnection> oneByOne = ListConnectionsOneByOne(timetable, query, connections);
    listed += shared.size();
    ASSERT_EQ(oneByOne.size(), shared.size());
    for (size_t c = 0; c < shared.size(); ++c) {
      EXPECT_EQ(oneByOne[c].date, shared[c].date) << "connection " << c;
      ASSERT_EQ(oneByOne[c].parts.size(), shared[c].parts.size()) << "connection " << c;
      for (size_t k = 0; k < shared[c].parts.size(); ++k) {
        const ListedPart& want = oneByOne[c].parts[k];
        const ListedPart& got = shared[c].parts[k];
        EXPECT_EQ(want.line, got.line) << "connection " << c << " part " << k;
        EXPECT_EQ(want.minutes, got.minutes) << "connection " << c << " part " << k;
        ASSERT_EQ(want.stops.size(), got.stops.size()) << "connection " << c << " part " << k;
        for (size_t i = 0; i < got.stops.size(); ++i) {
          EXPECT_TRUE(want.stops[i].station == got.stops[i].station && want.stops[i].arrival == got.stops[i].arrival &&
                      want.stops[i].departure == got.stops[i].departure)
              << "connection " << c << " part " << k << " stop " << i;
        }
      }
    }
  }
  // Long lists among them.
  EXPECT_GT(listed, 1000u);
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
