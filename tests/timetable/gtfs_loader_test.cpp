// tests/timetable/gtfs_loader_test.cpp: GTFS feeds loaded into the store, from small hand-made
// feeds written into a temporary folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/timetable/memory_limit.h"
#include "tests/timetable/timetable_invariants.h"
#include "timetable/load_report.h"
#include "timetable/time_zone.h"
#include "timetable/gtfs_loader.h"
#include "timetable/timetable.h"

namespace {

// A feed's files by name. The default: agency in New York, stations A (with platforms A1, A2),
// B, C about 2 km apart on one meridian, one route, service WD on weekdays of October 2026.
using Files = std::map<std::string, std::string>;

Files BaseFeed() {
  return {
      {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nMTA,MTA,http://x, America/New_York\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_lat,stop_lon,parent_station,location_type\n"
       "A,Alfa,40.000,-74.0,,1\n"
       "A1,Alfa 1,40.000,-74.0,A,0\n"
       "A2,Alfa 2,40.0001,-74.0,A,0\n"
       "B,Beta,40.020,-74.0,,\n"
       "C,Gama,40.040,-74.0,,\n"},
      {"routes.txt", "route_id,route_short_name,route_long_name,route_type\nR1,10,Ten,3\nR2,,Long Name,3\n"},
      {"trips.txt", "route_id,service_id,trip_id,trip_headsign,trip_short_name\nR1,WD,T1,Gama,\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "T1,06:00:00,06:00:00,A1,1\n"
       "T1,06:10:00,06:11:00,B,2\n"
       "T1,06:20:00,06:20:00,C,3\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "WD,1,1,1,1,1,0,0,20261001,20261031\n"},
  };
}

std::string WriteFolder(const CTempDir& dir, const Files& files, const std::string& folder = "feed") {
  std::filesystem::create_directories(dir.path() / folder);
  for (const auto& [name, content] : files) dir.Write(folder + "/" + name, content);
  return (dir.path() / folder).string();
}

std::string WriteZip(const std::filesystem::path& path, const Files& files) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(nullptr, archive);
  for (const auto& [name, content] : files) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  EXPECT_EQ(0, zip_close(archive));
  return path.string();
}

struct CLoadedFeed {
  CTempDir dir;
  CTimetable timetable;
  std::string error;
  explicit CLoadedFeed(const Files& files, const GtfsOptions& options = GtfsOptions()) {
    error = timetable.Load(WriteFolder(dir, files), options);
  }
};

int32_t Day(const char* date) {  // "2026-10-14"
  return DaysFromCivil(std::stoi(std::string(date, 4)), std::stoi(std::string(date + 5, 2)), std::stoi(std::string(date + 8, 2)));
}

bool RunsOn(const CTimetable& t, size_t line, const char* date) {
  const CCalendar& c = t.m_calendar;
  return c.services[c.lineService[line]].RunsOn(Day(date) - c.firstDay);
}

std::string Time(int minutes) {
  if (minutes < 0) return "";
  return std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60);
}

// A line as one text: "10 (směr Gama): Alfa -6:00, Beta 6:10-6:11, Gama 6:20-", times as kept
// (never reduced), notes in brackets; Windows-1250.
std::string Describe(const CTimetable& t, size_t line) {
  std::string text = t.m_lineNames[line];
  for (const std::string& note : t.m_lines[line].notes) text += " (" + note + ")";
  text += ":";
  bool first = true;
  for (const Stop& stop : t.m_lines[line].stops) {
    text += (first ? " " : ", ") + t.m_stationNames[stop.station] + " " + Time(stop.arrival) + "-" + Time(stop.departure);
    first = false;
  }
  return text;
}

std::vector<std::string> DescribeAll(const CTimetable& t) {
  std::vector<std::string> lines;
  for (size_t line = 0; line < t.m_lines.size(); ++line) lines.push_back(Describe(t, line));
  return lines;
}

// The walks from `from` as "to:minutes".
std::vector<std::string> WalksFrom(const CTimetable& t, const std::string& from) {
  std::vector<std::string> walks;
  const int32_t station = t.FindStation(from);
  EXPECT_GE(station, 0) << from;
  if (station < 0) return walks;
  const Transfers& c = t.m_transfers;
  for (uint32_t at = c.walkStart[station]; at < c.walkStart[station + 1]; ++at) {
    walks.push_back(t.m_stationNames[c.walks[at].to] + ":" + std::to_string(c.walks[at].minutes));
  }
  return walks;
}

const std::string kTowardsGama = "sm\xECr Gama";

TEST(GtfsLoad, OneFeedGivesStationsLinesAndTheirDays) {
  Files files = BaseFeed();
  files["trips.txt"] += "R1,WE,T2,,\nR2,WD2,T3,Alfa,\n";
  files["stop_times.txt"] +=
      "T2,23:50:00,23:50:00,C,1\n"
      "T2,24:10:30,24:10:30,A2,2\n"
      "T3,07:00:00,07:00:00,B,1\n"
      "T3,07:05:59,07:05:59,A1,2\n";
  // WE: weekends; WD2: the same days as WD, kept as one day set. A removal of Wednesday the 14th
  // and an addition of Sunday the 1st of November (after calendar.txt's range).
  files["calendar.txt"] += "WE,0,0,0,0,0,1,1,20261001,20261031\nWD2,1,1,1,1,1,0,0,20261001,20261031\n";
  files["calendar_dates.txt"] = "service_id,date,exception_type\nWD,20261014,2\nWD,20261101,1\nWD2,20261014,2\nWD2,20261101,1\n";
  CLoadedFeed loaded(files);
  ASSERT_EQ("", loaded.error);
  const CTimetable& t = loaded.timetable;
  EXPECT_EQ("", CheckTimetableInvariants(t));
  EXPECT_EQ((std::vector<std::string>{"Alfa", "Beta", "Gama"}), t.m_stationNames);
  EXPECT_EQ((std::vector<std::string>{
                "10 (" + kTowardsGama + "): Alfa -6:00, Beta 6:10-6:11, Gama 6:20-",
                "10: Gama -23:50, Alfa 24:10-",  // past midnight: minutes of the service day, unreduced
                "Long Name (sm\xECr Alfa): Beta -7:00, Alfa 7:05-",
            }),
            DescribeAll(t));
  EXPECT_TRUE(t.m_lineIndex.empty());

  ASSERT_TRUE(t.m_calendar.Dated());
  EXPECT_EQ(Day("2026-10-01"), t.m_calendar.firstDay);
  EXPECT_EQ(Day("2026-11-01"), t.m_calendar.LastDay());
  EXPECT_EQ(2u, t.m_calendar.services.size());
  EXPECT_EQ(t.m_calendar.lineService[0], t.m_calendar.lineService[2]);
  struct Case {
    const char* date;
    bool weekday, weekend;
  };
  const Case cases[] = {{"2026-10-13", true, false},  {"2026-10-14", false, false}, {"2026-10-15", true, false},
                        {"2026-10-17", false, true},  {"2026-10-18", false, true},  {"2026-10-31", false, true},
                        {"2026-11-01", true, false},  {"2026-09-30", false, false}, {"2026-11-02", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(c.weekday, RunsOn(t, 0, c.date));
    EXPECT_EQ(c.weekend, RunsOn(t, 1, c.date));
    EXPECT_EQ(c.weekday, RunsOn(t, 2, c.date));
  }
  // The run past midnight keeps its departure unreduced, and is boarded at Gama through a pattern.
  const CDatedPatterns& patterns = t.m_datedPatterns;
  const int32_t gama = t.FindStation("Gama");
  ASSERT_EQ(1u, patterns.boardStart[gama + 1] - patterns.boardStart[gama]);
  const CDatedPatterns::Place place = patterns.boardPlaces[patterns.boardStart[gama]];
  const CDatedPatterns::Pattern& pattern = patterns.patterns[place.pattern];
  ASSERT_EQ(1u, pattern.runCount);
  EXPECT_EQ(23 * 60 + 50, patterns.Departure(pattern, place.position, 0));

  ASSERT_EQ(1u, t.m_feeds.size());
  const FeedSummary& feed = t.m_feeds[0];
  EXPECT_EQ("feed", feed.name);
  EXPECT_EQ("America/New_York", feed.zoneName);
  EXPECT_EQ(5, feed.stops);
  EXPECT_EQ(3, feed.runs);
  EXPECT_EQ(7, feed.stopTimes);
  const std::vector<std::string> report = DescribeLoad(t);
  ASSERT_EQ(3u, report.size());
  EXPECT_EQ("Na\xE8teno 3 stanic, 3 linek a 7 zast\xE1vek.", report[0]);
  EXPECT_NE(std::string::npos, report[1].find("stanice 3, j\xEDzdy 3")) << report[1];
  EXPECT_NE(std::string::npos, report[1].find("2026-10-01 a\x9E 2026-11-01")) << report[1];
  EXPECT_EQ(0u, report[2].find("feed: dny 2026-10-01 a\x9E 2026-11-01")) << report[2];
}

TEST(GtfsLoad, RunsNamesAndLeftOutTrips) {
  Files files = BaseFeed();
  // A train number, frequencies (three runs 20 minutes apart), a trip whose times go back and
  // one left with a single station (its two stops are platforms of one station).
  files["trips.txt"] =
      "route_id,service_id,trip_id,trip_headsign,trip_short_name\n"
      "R1,WD,T1,Gama,1234\nR1,WD,F,,\nR1,WD,BACK,,\nR1,WD,ONE,,\n";
  files["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T1,06:00:00,06:00:00,A1,1\nT1,06:10:00,06:11:00,B,2\n"
      "F,08:00:00,08:00:00,B,1\nF,08:09:00,08:09:00,C,2\n"
      "BACK,09:00:00,09:00:00,A1,1\nBACK,08:59:00,08:59:00,B,2\n"
      "ONE,09:00:00,09:00:00,A1,1\nONE,09:05:00,09:06:00,A2,2\n";
  files["frequencies.txt"] = "trip_id,start_time,end_time,headway_secs\nF,10:00:00,11:00:00,1200\n";
  CLoadedFeed loaded(files);
  ASSERT_EQ("", loaded.error);
  const CTimetable& t = loaded.timetable;
  EXPECT_EQ("", CheckTimetableInvariants(t));
  EXPECT_EQ((std::vector<std::string>{
                "10 1234 (" + kTowardsGama + "): Alfa -6:00, Beta 6:10-",
                "10: Beta -10:00, Gama 10:09-",
                "10: Beta -10:20, Gama 10:29-",
                "10: Beta -10:40, Gama 10:49-",
            }),
            DescribeAll(t));
  EXPECT_EQ(2, t.m_feeds[0].leftOutRuns);
}

TEST(GtfsLoad, PickupAndDropOffTypes) {
  Files files = BaseFeed();
  files["stops.txt"] += "D,Delta,40.06,-74.0,,\nE,Epsilon,40.08,-74.0,,\n";
  // A1 and A2 are one station: one stop, first arrival and last departure.
  files["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n"
      "T1,06:00:00,06:00:00,A1,1,0,0\n"
      "T1,06:01:00,06:02:00,A2,2,0,0\n"
      "T1,06:10:00,06:11:00,B,3,1,0\n"   // no boarding
      "T1,06:20:00,06:21:00,C,4,0,1\n"   // no alighting
      "T1,06:30:00,06:30:00,D,5,1,1\n"   // neither: left out
      "T1,06:40:00,06:40:00,E,6,,\n";
  CLoadedFeed loaded(files);
  ASSERT_EQ("", loaded.error);
  const CTimetable& t = loaded.timetable;
  EXPECT_EQ("", CheckTimetableInvariants(t));
  EXPECT_EQ((std::vector<std::string>{"10 (" + kTowardsGama + "): Alfa -6:02, Beta 6:10-, Gama -6:21, Epsilon 6:40-"}),
            DescribeAll(t));
  // Nobody boards at Beta; at Gama one can.
  const CDatedPatterns& patterns = t.m_datedPatterns;
  const auto boardings = [&](const char* name) {
    const int32_t station = t.FindStation(name);
    return patterns.boardStart[station + 1] - patterns.boardStart[station];
  };
  EXPECT_EQ(0u, boardings("Beta"));
  EXPECT_EQ(1u, boardings("Gama"));
  EXPECT_EQ(-1, t.FindStation("Delta"));  // no line stops there for riders
}

TEST(GtfsLoad, ReferenceMinutesFollowTheClockChanges) {
  Files files = BaseFeed();
  files["calendar.txt"] =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
      "WD,1,1,1,1,1,1,1,20260307,20261102\n";
  CLoadedFeed loaded(files);
  ASSERT_EQ("", loaded.error);
  const CCalendar& c = loaded.timetable.m_calendar;
  ASSERT_EQ(1u, c.zones.size());
  EXPECT_EQ("America/New_York", c.zones[0].zone.Name());
  // Noon minus 12 hours: 5:00 UTC on standard time, 4:00 UTC on summer time, including the days
  // the clocks change (at 2:00 local, after the reference).
  struct Case {
    const char* date;
    int32_t utcMinuteOfDay;
  };
  const Case cases[] = {{"2026-03-07", 300}, {"2026-03-08", 240}, {"2026-03-09", 240},
                        {"2026-10-31", 240}, {"2026-11-01", 300}, {"2026-11-02", 300}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.date);
    const int32_t day = Day(row.date);
    EXPECT_EQ(day * 1440 + row.utcMinuteOfDay, c.zones[0].reference[day - c.firstDay]);
  }
}

// A feed of a region folder that runs nothing is loaded beside the others, and the log says so
// instead of giving it the days of 1970-01-01.
TEST(GtfsLoad, AFeedWithoutRunsInARegionIsNamed) {
  CTempDir dir;
  std::filesystem::create_directories(dir.path() / "region");
  Files idle = BaseFeed();
  idle["calendar.txt"] =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
      "WD,0,0,0,0,0,0,0,20261001,20261031\n";
  WriteZip(dir.path() / "region" / "a.zip", BaseFeed());
  WriteZip(dir.path() / "region" / "idle.zip", idle);
  CTimetable t;
  ASSERT_EQ("", t.Load((dir.path() / "region").string()));
  const std::vector<std::string> report = DescribeLoad(t);
  EXPECT_NE(report.end(), std::find(report.begin(), report.end(),
                                    "Upozorn\xECn\xED: idle.zip: v datech GTFS nejede \x9E\xE1" "dn\xE1 j\xEDzda"));
  for (const std::string& line : report) EXPECT_EQ(std::string::npos, line.find("1970")) << line;
}

TEST(GtfsLoad, SameStopIdsInTwoFeedsAreTwoStations) {
  CTempDir dir;
  std::filesystem::create_directories(dir.path() / "region");
  Files first = BaseFeed();
  Files second = BaseFeed();
  // The second feed: its own B (same id, same name, same place) and a Gama of another id.
  second["stops.txt"] = "stop_id,stop_name,stop_lat,stop_lon\nB,Beta,40.020,-74.0\nG,Gama,41.0,-74.0\n";
  second["trips.txt"] = "route_id,service_id,trip_id,trip_headsign\nR1,WD,S1,\n";
  second["stop_times.txt"] = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nS1,07:00:00,07:00:00,B,1\nS1,07:30:00,07:30:00,G,2\n";
  WriteZip(dir.path() / "region" / "b-second.zip", second);
  WriteZip(dir.path() / "region" / "a-first.zip", first);
  dir.Write("region/notes.txt", "not a feed");
  CTimetable t;
  ASSERT_EQ("", t.Load((dir.path() / "region").string(), GtfsOptions{0, 1.2}));
  EXPECT_EQ("", CheckTimetableInvariants(t));
  EXPECT_EQ((std::vector<std::string>{"Alfa", "Beta [B]", "Beta [B] (2)", "Gama [C]", "Gama [G]"}), t.m_stationNames);
  // In the order of the feeds' names: a-first's run first.
  EXPECT_EQ((std::vector<std::string>{
                "10 (" + kTowardsGama + "): Alfa -6:00, Beta [B] 6:10-6:11, Gama [C] 6:20-",
                "10: Beta [B] (2) -7:00, Gama [G] 7:30-",
            }),
            DescribeAll(t));
  ASSERT_EQ(2u, t.m_feeds.size());
  EXPECT_EQ("a-first.zip", t.m_feeds[0].name);
  EXPECT_EQ("b-second.zip", t.m_feeds[1].name);
  EXPECT_EQ(1u, t.m_calendar.zones.size());  // one zone for both
  EXPECT_EQ(1u, t.m_calendar.services.size());  // and the same days
  EXPECT_TRUE(t.m_transfers.walks.empty());

  // With walks on, the two Betas (the same place) are joined both ways.
  CTimetable joined;
  ASSERT_EQ("", joined.Load((dir.path() / "region").string()));
  EXPECT_EQ((std::vector<std::string>{"Beta [B] (2):0"}), WalksFrom(joined, "Beta [B]"));
  EXPECT_EQ((std::vector<std::string>{"Beta [B]:0"}), WalksFrom(joined, "Beta [B] (2)"));
}

TEST(GtfsLoad, KeepsTheStopIdsOfEveryStationAndQualifiesSharedOnes) {
  CTempDir dir;
  std::filesystem::create_directories(dir.path() / "region");
  Files first = BaseFeed();
  Files second = BaseFeed();
  // The second feed has its own B and a G of its own; A, A1, A2 and C are the first's only.
  second["stops.txt"] = "stop_id,stop_name,stop_lat,stop_lon\nB,Beta,40.020,-74.0\nG,Gama,41.0,-74.0\nX,Unserved,41.0,-74.0\n";
  second["trips.txt"] = "route_id,service_id,trip_id,trip_headsign\nR1,WD,S1,\n";
  second["stop_times.txt"] = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nS1,07:00:00,07:00:00,B,1\nS1,07:30:00,07:30:00,G,2\n";
  WriteZip(dir.path() / "region" / "b-second.zip", second);
  WriteZip(dir.path() / "region" / "a-first.zip", first);
  CTimetable two;
  ASSERT_EQ("", two.Load((dir.path() / "region").string(), GtfsOptions{0, 1.2}));
  CLoadedFeed one(BaseFeed());
  ASSERT_EQ("", one.error);

  struct Case { const CTimetable* timetable; const char* id; const char* station; };
  const Case cases[] = {
      {&one.timetable, "A", "Alfa"},
      {&one.timetable, "A1", "Alfa"},  // a platform names its station
      {&one.timetable, "A2", "Alfa"},  // served by no run, still of a station that is
      {&one.timetable, "B", "Beta"},
      {&one.timetable, "C", "Gama"},
      {&one.timetable, "a", nullptr},  // ids are matched exactly
      {&one.timetable, "Alfa", nullptr},
      {&one.timetable, "", nullptr},
      {&two, "A", "Alfa"},
      {&two, "C", "Gama [C]"},
      {&two, "G", "Gama [G]"},
      {&two, "B", nullptr},  // two feeds have it: only with the feed's name
      {&two, "a-first:B", "Beta [B]"},
      {&two, "b-second:B", "Beta [B] (2)"},
      {&two, "a-first:A", nullptr},  // an id of one feed only is plain
      {&two, "b-second.zip:B", nullptr},
      {&two, "X", nullptr},  // a stop of no station that runs call at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const int32_t station = c.timetable->FindStationById(c.id);
    EXPECT_EQ(c.station == nullptr ? -1 : c.timetable->FindStation(c.station), station);
    if (c.station != nullptr) {
      EXPECT_GE(station, 0);
    }
  }
  // Each station's own id, as it is looked up.
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), one.timetable.m_stationIds);
  EXPECT_EQ((std::vector<std::string>{"A", "a-first:B", "b-second:B", "C", "G"}), two.m_stationIds);
  // A timetable file has no ids.
  CTimetable file;
  ASSERT_EQ("", file.Load(dir.Write("t.xml", "<Linka cislo=\"1\">\n<Stanice odjezd=\"6:00\">A</Stanice>\n"
                                             "<Stanice prijezd=\"6:10\">B</Stanice>\n</Linka>\n")));
  EXPECT_EQ(-1, file.FindStationById("A"));
  EXPECT_TRUE(file.m_stationIds.empty());
}

// Stations a little apart: Alfa, then Beta 100 m north, Gama 289 m north, Delta 120 m south and
// Epsilon far away; one run through all of them.
Files WalkFeed(const std::string& transfers) {
  Files files = BaseFeed();
  files["stops.txt"] =
      "stop_id,stop_name,stop_lat,stop_lon,parent_station\n"
      "A,Alfa,40.0,-74.0,\nA1,Alfa 1,40.0,-74.0,A\nA2,Alfa 2,40.0,-74.0,A\n"
      "B,Beta,40.000899,-74.0,\nC,Gama,40.0026,-74.0,\nD,Delta,39.998921,-74.0,\nE,Epsilon,41.0,-74.0,\n";
  files["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T1,06:00:00,06:00:00,A1,1\nT1,06:10:00,06:10:00,B,2\nT1,06:20:00,06:20:00,C,3\n"
      "T1,06:30:00,06:30:00,D,4\nT1,06:40:00,06:40:00,E,5\n";
  if (!transfers.empty()) files["transfers.txt"] = transfers;
  return files;
}

// A feed whose every run is left out still has the days of its trips' service; outside the days of
// the feeds that have runs, they are no day of the timetable.
TEST(GtfsLoad, AFeedWithoutRunsOnOtherDaysAddsNoDay) {
  CTempDir dir;
  std::filesystem::create_directories(dir.path() / "region");
  Files idle = BaseFeed();
  idle["stop_times.txt"] =  // past the 32767 minutes a stop time may count
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,600:00:00,600:00:00,A1,1\nT1,600:10:00,600:10:00,B,2\n";
  idle["calendar.txt"] =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
      "WD,1,1,1,1,1,0,0,20250101,20250131\n";
  WriteZip(dir.path() / "region" / "a-idle.zip", idle);
  WriteZip(dir.path() / "region" / "b-running.zip", BaseFeed());
  CTimetable t;
  ASSERT_EQ("", t.Load((dir.path() / "region").string()));
  EXPECT_EQ("", CheckTimetableInvariants(t));
  ASSERT_EQ(2u, t.m_feeds.size());
  EXPECT_EQ(1, t.m_feeds[0].leftOutRuns);
  EXPECT_EQ(Day("2026-10-01"), t.m_calendar.firstDay);
  EXPECT_EQ(Day("2026-10-30"), t.m_calendar.LastDay());
  ASSERT_EQ(1u, t.m_lines.size());
  EXPECT_TRUE(RunsOn(t, 0, "2026-10-14"));
  EXPECT_FALSE(RunsOn(t, 0, "2026-10-17"));
}

TEST(GtfsLoad, WalksFromTransfersAndNearbyStops) {
  const std::string transfers =
      "from_stop_id,to_stop_id,transfer_type,min_transfer_time,from_trip_id,to_trip_id\n"
      "A1,E,2,125,,\n"      // 3 minutes, rounded up
      "A,E,0,600,,\n"       // a second row of the same pair: the fewest minutes count
      "E,A2,0,,,\n"         // no time: the straight-line walk (about 111 km)
      "A1,B,3,,,\n"         // forbidden, though near
      "A1,A2,2,240,,\n"     // within Alfa: its change time
      "A2,A1,0,120,,\n"
      "B,C,1,,T1,T1\n"      // between two trips: no walk
      "A1,X,0,60,,\n";      // an unknown stop
  struct Case {
    const char* name;
    GtfsOptions options;
    std::map<std::string, std::vector<std::string>> walks;
  };
  const Case cases[] = {
      {"nearby on", GtfsOptions(),
       {{"Alfa", {"Delta:2", "Epsilon:3"}},        // Beta forbidden, Gama too far
        {"Beta", {"Alfa:2", "Delta:4", "Gama:3"}},  // the other way is not forbidden
        {"Delta", {"Alfa:2", "Beta:4"}},
        {"Gama", {"Beta:3"}},
        {"Epsilon", {"Alfa:1545"}}}},
      {"nearby off", GtfsOptions{0, 1.2},
       {{"Alfa", {"Epsilon:3"}}, {"Beta", {}}, {"Delta", {}}, {"Gama", {}}, {"Epsilon", {"Alfa:1545"}}}},
      {"wider and slower", GtfsOptions{400, 0.5},
       {{"Alfa", {"Delta:4", "Epsilon:3", "Gama:10"}},
        {"Beta", {"Alfa:4", "Delta:8", "Gama:7"}},
        {"Delta", {"Alfa:4", "Beta:8"}},
        {"Gama", {"Alfa:10", "Beta:7"}},
        {"Epsilon", {"Alfa:3707"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoadedFeed loaded(WalkFeed(transfers), c.options);
    ASSERT_EQ("", loaded.error);
    const CTimetable& t = loaded.timetable;
    EXPECT_EQ("", CheckTimetableInvariants(t));
    for (const auto& [from, walks] : c.walks) EXPECT_EQ(walks, WalksFrom(t, from)) << from;
    EXPECT_EQ(4, t.m_transfers.changeMinutes[t.FindStation("Alfa")]);
    EXPECT_EQ(0, t.m_transfers.changeMinutes[t.FindStation("Beta")]);
    EXPECT_EQ(2, t.m_feeds[0].skippedTransfers);
  }
}

TEST(GtfsLoad, TransfersWinOverNearbyStopsOneWay) {
  CLoadedFeed loaded(WalkFeed("from_stop_id,to_stop_id,transfer_type,min_transfer_time\nB,A,2,300\n"));
  ASSERT_EQ("", loaded.error);
  EXPECT_EQ((std::vector<std::string>{"Alfa:5", "Delta:4", "Gama:3"}), WalksFrom(loaded.timetable, "Beta"));
  EXPECT_EQ((std::vector<std::string>{"Beta:2", "Delta:2"}), WalksFrom(loaded.timetable, "Alfa"));
}

// A feed from 45 to 70 degrees north: on each of the two parallels a row of stops running east,
// neighbours just under the walking distance apart, the last two of a row just over it. Every
// pair under the distance gets its walk at both ends of the feed, far from its middle latitude.
TEST(GtfsLoad, NearbyStopsAreJoinedAtEveryLatitude) {
  const double walkMeters = GtfsOptions().walkMeters;
  const double pi = std::acos(-1.0);
  Files files = BaseFeed();
  std::string stops = "stop_id,stop_name,stop_lat,stop_lon,parent_station\n";
  std::string times = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  std::map<std::string, std::vector<std::string>> expected;  // station: the stations it walks to
  constexpr int kRow = 9;
  auto stopName = [](int latitude, int k) {
    char text[32];
    std::snprintf(text, sizeof text, "N%d-%d", latitude, k);
    return std::string(text);
  };
  int sequence = 0;
  for (const int latitude : {45, 70}) {
    // The longitude between two stops `meters` apart on the parallel, measured on the sphere.
    auto degreesEast = [&](double meters) {
      return 2 * std::asin(std::sin(meters / 2 / 6371000.0) / std::cos(latitude * pi / 180)) * 180 / pi;
    };
    double longitude = 10.0;
    for (int k = 0; k < kRow; ++k) {
      const std::string name = stopName(latitude, k);
      char line[128];
      std::snprintf(line, sizeof line, "%s,%s,%d.0,%.9f,\n", name.c_str(), name.c_str(), latitude, longitude);
      stops += line;
      std::snprintf(line, sizeof line, "T1,07:%02d:00,07:%02d:00,%s,%d\n", sequence, sequence, name.c_str(), sequence + 1);
      times += line;
      ++sequence;
      const bool under = k + 2 < kRow;  // the last step of the row is over the distance
      std::vector<std::string>& walks = expected[name];
      if (k > 0 && (k + 1 < kRow || under)) walks.push_back(stopName(latitude, k - 1));
      if (under) walks.push_back(stopName(latitude, k + 1));
      longitude += degreesEast(walkMeters * (under ? 0.99 : 1.01));
    }
  }
  files["stops.txt"] = stops;
  files["stop_times.txt"] = times;
  CLoadedFeed loaded(files);
  ASSERT_EQ("", loaded.error);
  for (const auto& [name, walks] : expected) {
    std::vector<std::string> partners;
    for (const std::string& walk : WalksFrom(loaded.timetable, name)) partners.push_back(walk.substr(0, walk.find(':')));
    EXPECT_EQ(walks, partners) << name;
  }
}

TEST(GtfsLoad, BrokenFeedsFailNamingFileLineAndColumn) {
  struct Case {
    const char* name;
    std::string file, content, error;
  };
  const std::string stopTimesHeader = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  const Case cases[] = {
      {"bad time", "stop_times.txt", stopTimesHeader + "T1,06:00:00,06:00:00,A1,1\nT1,6h10,06:11:00,B,2\n",
       "feed: stop_times.txt:3:2 (arrival_time): ne\xE8iteln\xFD \xE8" "as \"6h10\""},
      {"unknown stop", "stop_times.txt", stopTimesHeader + "T1,06:00:00,06:00:00,Q,1\n",
       "feed: stop_times.txt:2:4 (stop_id): nezn\xE1m\xE1 zast\xE1vka \"Q\""},
      {"unknown zone", "agency.txt", "agency_name,agency_timezone\nX,Mars/Olympus\n",
       "feed: agency.txt:2:2 (agency_timezone): nezn\xE1m\xE9 \xE8" "asov\xE9 p\xE1smo \"Mars/Olympus\""},
      {"no agency", "agency.txt", "", "feed: agency.txt: chyb\xED povinn\xFD soubor"},
      {"nothing runs", "calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "WD,0,0,0,0,0,0,0,20261001,20261031\n",
       "feed: v datech GTFS nejede \x9E\xE1" "dn\xFD spoj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files files = BaseFeed();
    if (c.content.empty()) {
      files.erase(c.file);
    } else {
      files[c.file] = c.content;
    }
    CLoadedFeed loaded(files);
    EXPECT_EQ(c.error, loaded.error);
    EXPECT_TRUE(loaded.timetable.m_stationNames.empty());
    EXPECT_TRUE(loaded.timetable.m_lines.empty());
    EXPECT_FALSE(loaded.timetable.m_calendar.Dated());
    EXPECT_TRUE(loaded.timetable.m_calendar.zones.empty());
  }
}

TEST(GtfsLoad, ABrokenFeedOfAFolderIsNamed) {
  CTempDir dir;
  std::filesystem::create_directories(dir.path() / "region");
  Files broken = BaseFeed();
  broken["stops.txt"] = "stop_id,stop_name\nA1,\"Alfa\n";
  WriteZip(dir.path() / "region" / "a.zip", BaseFeed());
  WriteZip(dir.path() / "region" / "b.zip", broken);
  WriteZip(dir.path() / "region" / "c.zip", BaseFeed());
  CTimetable t;
  EXPECT_EQ("b.zip: stops.txt:2:2: neuzav\xF8" "en\xE9 uvozovky", t.Load((dir.path() / "region").string()));
  EXPECT_TRUE(t.m_stationNames.empty());
  EXPECT_TRUE(t.m_lines.empty());
}

TEST(GtfsLoad, WhatAPathNames) {
  CTempDir dir;
  const std::string zip = WriteZip(dir.path() / "one.ZIP", BaseFeed());
  const std::string folder = WriteFolder(dir, BaseFeed());
  CTimetable fromZip, fromFolder;
  ASSERT_EQ("", fromZip.Load(zip));
  ASSERT_EQ("", fromFolder.Load(folder + "/"));
  EXPECT_EQ(DescribeAll(fromZip), DescribeAll(fromFolder));
  EXPECT_EQ("one.ZIP", fromZip.m_feeds[0].name);
  EXPECT_EQ("feed", fromFolder.m_feeds[0].name);
  // A folder of neither stops.txt nor zips is refused as such; a timetable file is what it was.
  std::filesystem::create_directories(dir.path() / "empty");
  CTimetable empty, file;
  EXPECT_EQ("Slo\x9Eka " + (dir.path() / "empty").string() +
                " neobsahuje j\xEDzdn\xED \xF8\xE1" "dy GTFS (stops.txt ani soubory .zip)!",
            empty.Load((dir.path() / "empty").string()));
  ASSERT_EQ("", file.Load(dir.Write("t.xml", "<Linka cislo=\"1\">\n<Stanice odjezd=\"6:00\">X</Stanice>\n"
                                              "<Stanice prijezd=\"6:10\">Y</Stanice>\n")));
  EXPECT_FALSE(file.m_calendar.Dated());
  // Its report is the counts alone.
  EXPECT_EQ(std::vector<std::string>{"Na\xE8teno 2 stanic, 1 linek a 2 zast\xE1vek."}, DescribeLoad(file));
}

// A zip whose directory says stops.txt unpacks to 4 GB: reading it asks for that much memory.
// (Unused where the sanitizers leave the memory test out.)
// A calendar row's range does not set what the days cost: a hundred services "from 1000 to 9999"
// beside one of October 2026 keep ten years from October 2026, and the log names the rows cut.
TEST(GtfsLoad, ACalendarsRangeDoesNotSetItsMemory) {
  Files files = BaseFeed();
  for (int service = 0; service < 100; ++service) {
    files["calendar.txt"] += 'F' + std::to_string(service);  // ("F" + ... trips a false -Wrestrict)
    files["calendar.txt"] += ",1,1,1,1,1,1,1,10000101,99991231\n";
  }
  files["trips.txt"] += "R1,F0,T2,Gama,\n";
  files["stop_times.txt"] += "T2,07:00:00,07:00:00,A1,1\nT2,07:10:00,07:10:00,B,2\n";
  CTempDir dir;
  const std::string folder = WriteFolder(dir, files);
  CTimetable timetable;
  ASSERT_EQ("", timetable.Load(folder));
  const CCalendar& calendar = timetable.m_calendar;
  EXPECT_EQ(Day("2026-10-01"), calendar.firstDay);
  EXPECT_EQ(Day("2036-09-30"), calendar.LastDay());
  const std::vector<std::string> report = DescribeLoad(timetable);
  EXPECT_NE(report.end(), std::find(report.begin(), report.end(),
      "Upozorn\xECn\xED: feed: kalend\xE1\xF8 ponech\xE1n jen pro dny 2026-10-01 a\x9E 2036-09-30 (deset let, v nich\x9E "
      "za\xE8\xEDn\xE1 nejv\xED" "c provozu); mimo n\xEC sahaj\xED slu\x9E" "by F0, F1, F2, F3, F4 a 95 dal\x9A\xED" "ch"));
  for (size_t line = 0; line < timetable.m_lines.size(); ++line) {
    if (timetable.m_lines[line].stops[0].departure != 7 * 60) continue;
    EXPECT_TRUE(RunsOn(timetable, line, "2026-10-17"));  // a Saturday: every day within the window
    EXPECT_TRUE(RunsOn(timetable, line, "2036-09-30"));
  }
#ifndef KAVOLSEK_SANITIZED
  // Far less memory than the ranges' days would take (about 13 MB a service).
  const auto loadUnderLimit = [&] {
    if (!LimitAddressSpaceAbove(384)) _exit(10);
    CTimetable limited;
    _exit(limited.Load(folder).empty() ? 0 : 1);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadUnderLimit(), testing::ExitedWithCode(0), "") << "1: the load failed, 10: no limit";
#endif
}

// A zip whose directory claims that stops.txt unpacks to 4 GB, though it holds the few bytes of
// the base feed's.
std::string WriteClaimingZip(const std::filesystem::path& path) {
  WriteZip(path, BaseFeed());
  std::string bytes = ReadWholeFile(path.string());
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    const auto byte = [&](size_t offset) { return static_cast<size_t>(static_cast<unsigned char>(bytes[at + offset])); };
    const size_t nameLength = byte(28) | byte(29) << 8;
    if (bytes.compare(at + 46, nameLength, "stops.txt") != 0) continue;
    bytes.replace(at + 24, 4, "\xF0\xFF\xFF\xFF");  // the uncompressed size
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path.string();
}

// The base feed with `extraRows` more stops in stops.txt, deflated: many times its size unpacked.
// The rows are made as libzip reads them, so the test never holds them all.
std::string WriteBulkyZip(const std::filesystem::path& path, int64_t extraRows) {
  struct Rows {
    std::string pending;  // made, not yet read
    int64_t made = 0;
    int64_t count;
  };
  Files files = BaseFeed();
  Rows rows{files["stops.txt"], 0, extraRows};
  files.erase("stops.txt");
  WriteZip(path, files);
  const auto produce = [](void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) -> zip_int64_t {
    Rows& rows = *static_cast<Rows*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      case ZIP_SOURCE_READ: {
        char* out = static_cast<char*>(data);
        zip_uint64_t written = 0;
        while (written < length) {
          if (rows.pending.empty()) {
            if (rows.made == rows.count) break;
            const std::string number = std::to_string(++rows.made);
            rows.pending = "X" + number + ",Extra " + number + ",40.0,-74.0,,\n";
          }
          const size_t piece = std::min<size_t>(rows.pending.size(), length - written);
          std::copy(rows.pending.begin(), rows.pending.begin() + static_cast<std::ptrdiff_t>(piece), out + written);
          rows.pending.erase(0, piece);
          written += piece;
        }
        return static_cast<zip_int64_t>(written);
      }
      default:
        return -1;
    }
  };
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), 0, &error);
  EXPECT_NE(nullptr, archive);
  zip_source_t* source = zip_source_function(archive, produce, &rows);
  const zip_int64_t entry = zip_file_add(archive, "stops.txt", source, ZIP_FL_OVERWRITE);
  EXPECT_GE(entry, 0);
  EXPECT_EQ(0, zip_set_file_compression(archive, static_cast<zip_uint64_t>(entry), ZIP_CM_DEFLATE, 1));
  EXPECT_EQ(0, zip_close(archive));
  return path.string();
}

// What a zip's directory claims is not taken for room: a stops.txt that claims 4 GB fails as
// damaged, at once, naming the file, also where far less memory than the claim is at hand.
TEST(GtfsLoad, AZipsClaimedSizesAreNotTrusted) {
  CTempDir dir;
  const std::string claiming = WriteClaimingZip(dir.path() / "claiming.zip");
  const std::string expected = "claiming.zip: soubor stops.txt je v zipu po\x9Akozen\xFD: rozbalen\xFD m\xE1 " +
                               std::to_string(BaseFeed()["stops.txt"].size()) + " bajt\xF9, zip uv\xE1" "d\xED 4294967280";
  CTimetable timetable;
  EXPECT_EQ(expected, timetable.Load(claiming));
  EXPECT_TRUE(timetable.m_stationNames.empty());
#ifndef KAVOLSEK_SANITIZED
  const auto loadUnderLimit = [&] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{512} << 20;  // far below the claim
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    CTimetable limited;
    _exit(limited.Load(claiming) == expected ? 0 : 1);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadUnderLimit(), testing::ExitedWithCode(0), "") << "1: another answer, 10: no limit";
#endif
}

// A feed unpacks to at most what the options allow, all its files together; past it the load
// fails naming the file and the limit.
TEST(GtfsLoad, AFeedUnpacksToNoMoreThanItsLimit) {
  CTempDir dir;
  const std::string bulky = WriteBulkyZip(dir.path() / "bulky.zip", 80'000);  // about 3 MB unpacked
  EXPECT_LT(std::filesystem::file_size(bulky), 1'000'000u);
  GtfsOptions tight;
  tight.unpackMegabytes = 2;
  CTimetable refused;
  EXPECT_EQ("bulky.zip: soubor stops.txt: rozbalen\xE1 data GTFS by p\xF8" "es\xE1hla 2 MB (volba --feed-limit)",
            refused.Load(bulky, tight));
  EXPECT_TRUE(refused.m_stationNames.empty());
  GtfsOptions roomy;
  roomy.unpackMegabytes = 4;
  CTimetable loaded;
  EXPECT_EQ("", loaded.Load(bulky, roomy));
  ASSERT_EQ(1u, loaded.m_feeds.size());
  EXPECT_EQ(80'005, loaded.m_feeds[0].stops);
}

TEST(GtfsLoad, MemoryExhaustionOnAnyThreadIsReported) {
#ifdef KAVOLSEK_SANITIZED
  GTEST_SKIP() << "the sanitizers' own address space does not fit under a limit";
#else
  CTempDir dir;
  std::filesystem::create_directories(dir.path() / "region");
  // Every feed of the folder runs out of memory, so the helper thread that reads them with the
  // loading thread does too: each unpacks to about 450 MB, within the default limit.
  const std::string single = WriteBulkyZip(dir.path() / "single.zip", 14'000'000);
  for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"}) {
    std::filesystem::copy_file(single, dir.path() / "region" / name);
  }
  const std::string region = (dir.path() / "region").string();
  ExpectOutOfMemoryUnderLimit({single, region}, "1: one feed, 2: a folder of feeds, 10: no limit");
#endif
}

}  // namespace
