// tests/timetable/store_builder_test.cpp
//
// What the builder itself decides for a dated timetable, whichever loader fills it: station
// indexes, one service per set of days, and one walk per pair of stations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/timetable/timetable_invariants.h"
#include "timetable/store_builder.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

TEST(CStoreBuilder, DatedRecordsBecomeOneStore) {
  CStoreBuilder builder;
  // Station indexes are the places of the names in byte order, whatever order they come in.
  EXPECT_EQ((std::vector<int32_t>{2, 0, 1}), builder.AddStations({"Gama", "Alfa", "Beta"}));
  const int32_t alfa = 0, beta = 1, gama = 2;
  const int32_t firstDay = DaysFromCivil(2026, 10, 12);
  builder.SetDays(firstDay, 70);
  CTimeZone newYork, prague;
  ASSERT_TRUE(newYork.Load("America/New_York"));
  ASSERT_TRUE(prague.Load("Europe/Prague"));
  EXPECT_EQ(0, builder.AddZone(newYork));
  EXPECT_EQ(1, builder.AddZone(prague));

  // The same days in the same zone are one service, in any order and with days outside the
  // timetable's left out; other days or another zone are another.
  struct Case {
    const char* name;
    int32_t zone;
    std::vector<int32_t> days;  // from firstDay
    int32_t service;
  };
  const Case cases[] = {
      {"first", 0, {0, 1, 65}, 0},
      {"same days, another order", 0, {65, 0, 1}, 0},
      {"and days before and after the range", 0, {-400, -1, 0, 1, 65, 70, 900}, 0},
      {"another zone", 1, {0, 1, 65}, 1},
      {"a day more", 0, {0, 1, 2, 65}, 2},
      {"no day at all", 0, {-5, 70}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> days;
    for (const int32_t day : c.days) days.push_back(firstDay + day);
    EXPECT_EQ(c.service, builder.AddService(c.zone, days));
  }

  LineRecord run;
  run.stops = {{gama, -1, 600}, {alfa, 620, -1}};
  builder.AddRun("R", run, 0);
  // Walks come in any order; a pair given twice walks in the fewer minutes.
  builder.AddWalk(gama, beta, 7);
  builder.AddWalk(alfa, gama, 4);
  builder.AddWalk(gama, alfa, 5);
  builder.AddWalk(alfa, gama, 3);
  builder.AddWalk(alfa, gama, 6);
  builder.AddChangeTime(beta, 2);
  builder.AddChangeTime(beta, 1);
  const CTimetable t = builder.Finish();
  EXPECT_EQ("", CheckTimetableInvariants(t));

  std::vector<std::string> walks;
  for (size_t from = 0; from < 3; ++from) {
    for (uint32_t at = t.m_transfers.walkStart[from]; at < t.m_transfers.walkStart[from + 1]; ++at) {
      const Walk& walk = t.m_transfers.walks[at];
      walks.push_back(t.m_stationNames[from] + ">" + t.m_stationNames[static_cast<size_t>(walk.to)] + ":" +
                      std::to_string(walk.minutes));
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Alfa>Gama:3", "Gama>Alfa:5", "Gama>Beta:7"}), walks);
  EXPECT_EQ((std::vector<int32_t>{0, 2, 0}), t.m_transfers.changeMinutes);  // the most given
  ASSERT_EQ(4u, t.m_calendar.services.size());
  EXPECT_EQ(-1, t.m_calendar.services[3].NextDay(0));
  EXPECT_EQ(65, t.m_calendar.services[0].PreviousDay(69));
  EXPECT_TRUE(t.m_stations[0].departures.empty());  // a dated store boards through its patterns
}

}  // namespace
