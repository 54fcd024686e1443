// tests/timetable/gtfs_real_feed_test.cpp: the subway and LIRR feeds of the shared data folder
// loaded directly, checked against the counts its README states. Skipped where the folder is
// missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/test_files.h"
#include "tests/timetable/timetable_invariants.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

const std::filesystem::path kData = KAVOLSEK_DATA_DIR;

struct DayCounts {
  int64_t runs = 0;
  int64_t stops = 0;
};

// The runs of `day` and their stops.
DayCounts RunsOn(const CTimetable& t, int32_t day) {
  DayCounts counts;
  const CCalendar& c = t.m_calendar;
  for (size_t line = 0; line < t.m_lines.size(); ++line) {
    if (!c.services[c.lineService[line]].RunsOn(day - c.firstDay)) continue;
    ++counts.runs;
    counts.stops += static_cast<int64_t>(t.m_lines[line].stops.size());
  }
  return counts;
}

TEST(GtfsRealFeeds, Subway) {
  const std::filesystem::path zip = kData / "gtfs-nyc-subway.zip";
  if (!std::filesystem::exists(zip)) GTEST_SKIP() << "no shared data at " << kData;
  CTimetable t;
  ASSERT_EQ("", t.Load(zip.string()));
  EXPECT_EQ("", CheckTimetableInvariants(t));
  const CCalendar& c = t.m_calendar;
  EXPECT_EQ(DaysFromCivil(2026, 5, 26), c.firstDay);
  EXPECT_EQ(DaysFromCivil(2026, 10, 31), c.LastDay());
  ASSERT_EQ(1u, t.m_feeds.size());
  EXPECT_EQ(1488, t.m_feeds[0].stops);
  EXPECT_EQ(20621, t.m_feeds[0].runs);       // every trip has days in the range
  EXPECT_EQ(565093, t.m_feeds[0].stopTimes);  // no pickup or drop-off types in the subway
  EXPECT_EQ(0, t.m_feeds[0].leftOutRuns);
  EXPECT_EQ(0, t.m_feeds[0].skippedTransfers);
  EXPECT_EQ(496u, t.m_stationNames.size());  // the parent stations
  // Wednesday 2026-10-14: the runs of service Weekday, as the day's timetable file has them.
  const DayCounts wednesday = RunsOn(t, DaysFromCivil(2026, 10, 14));
  EXPECT_EQ(8497, wednesday.runs);
  EXPECT_EQ(238724, wednesday.stops);
  // Its 613 transfers are all type 2 with a time: changes within a station, walks between.
  EXPECT_GT(t.m_transfers.walks.size(), 0u);
  EXPECT_GT(std::count_if(t.m_transfers.changeMinutes.begin(), t.m_transfers.changeMinutes.end(), [](int32_t m) { return m > 0; }), 100);
}

TEST(GtfsRealFeeds, Lirr) {
  const std::filesystem::path zip = kData / "gtfs-lirr.zip";
  if (!std::filesystem::exists(zip)) GTEST_SKIP() << "no shared data at " << kData;
  CTimetable t;
  ASSERT_EQ("", t.Load(zip.string()));
  EXPECT_EQ("", CheckTimetableInvariants(t));
  const CCalendar& c = t.m_calendar;
  // Only calendar_dates additions, on dates from 2026-09-21 to 2026-11-08.
  EXPECT_EQ(DaysFromCivil(2026, 9, 21), c.firstDay);
  EXPECT_EQ(DaysFromCivil(2026, 11, 8), c.LastDay());
  ASSERT_EQ(1u, t.m_feeds.size());
  EXPECT_EQ(127, t.m_feeds[0].stops);
  EXPECT_EQ(383, t.m_feeds[0].skippedTransfers);  // trip to trip
  EXPECT_EQ(2081, t.m_feeds[0].runs);
  EXPECT_EQ(22730 - 245, t.m_feeds[0].stopTimes);  // less those where the train neither picks up nor drops off
  EXPECT_EQ(945, RunsOn(t, DaysFromCivil(2026, 10, 14)).runs);

  // Friday night's train 1989 leaves Jamaica at 24:02 of its service day, Friday 2026-10-16.
  const int32_t jamaica = t.FindStation("Jamaica");
  const int32_t penn = t.FindStation("Penn Station");
  ASSERT_GE(jamaica, 0);
  ASSERT_GE(penn, 0);
  bool found = false;
  for (size_t line = 0; line < t.m_lines.size(); ++line) {
    if (t.m_lineNames[line] != "Ronkonkoma Branch 1989" ||
        !c.services[c.lineService[line]].RunsOn(DaysFromCivil(2026, 10, 16) - c.firstDay)) {
      continue;
    }
    bool leavesJamaica = false, reachesPenn = false;
    for (const Stop& stop : t.m_lines[line].stops) {
      leavesJamaica = leavesJamaica || (stop.station == jamaica && stop.departure == 24 * 60 + 2);
      reachesPenn = reachesPenn || (stop.station == penn && stop.arrival == 24 * 60 + 21);
    }
    found = found || (leavesJamaica && reachesPenn);
  }
  EXPECT_TRUE(found);
}

TEST(GtfsRealFeeds, TheNineFeedsOfNewYorkFromOneFolder) {
  const char* const names[] = {"gtfs-lirr.zip", "gtfs-mnr.zip", "gtfs-nyc-bus-bk.zip", "gtfs-nyc-bus-busco.zip",
                               "gtfs-nyc-bus-bx.zip", "gtfs-nyc-bus-m.zip", "gtfs-nyc-bus-qns.zip",
                               "gtfs-nyc-bus-si.zip", "gtfs-nyc-subway.zip"};
  CTempDir dir;
  for (const char* name : names) {
    if (!std::filesystem::exists(kData / name)) GTEST_SKIP() << "no " << name << " in " << kData;
    std::filesystem::create_symlink(kData / name, dir.path() / name);
  }
  CTimetable t;
  ASSERT_EQ("", t.Load(dir.path().string()));
  EXPECT_EQ("", CheckTimetableInvariants(t));
  const CCalendar& c = t.m_calendar;
  ASSERT_EQ(9u, t.m_feeds.size());
  for (size_t feed = 0; feed < 9; ++feed) EXPECT_EQ(names[feed], t.m_feeds[feed].name);
  EXPECT_EQ(1u, c.zones.size());  // all in America/New_York
  // From the subway's first day to Metro-North's last with a trip: its one service of 2027-05-23
  // has none.
  EXPECT_EQ(DaysFromCivil(2026, 5, 26), c.firstDay);
  EXPECT_EQ(DaysFromCivil(2027, 5, 22), c.LastDay());
  EXPECT_EQ(1488, t.m_feeds[8].stops);
  EXPECT_EQ(23438, t.m_feeds[1].skippedTransfers);  // Metro-North's, all trip to trip
  // Wednesday 2026-10-14: the runs of the day's file of all nine, and its stop lines.
  const DayCounts wednesday = RunsOn(t, DaysFromCivil(2026, 10, 14));
  EXPECT_EQ(65330, wednesday.runs);
  EXPECT_EQ(1990083, wednesday.stops);
  // Stop ids repeated across feeds name different stations; nearby stops are joined by walks.
  EXPECT_GT(t.m_stationNames.size(), 14013u);
  EXPECT_GT(t.m_transfers.walks.size(), 10000u);
}

}  // namespace
