// tests/gtfs/convert_feed_test.cpp: hand-made feeds through the whole conversion.
#include "gtfs/convert_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs/text_converter.h"
#include "search/find_connection.h"
#include "tests/gtfs/gtfs_fixture.h"
#include "tests/test_files.h"
#include "timetable/timetable.h"

namespace {

using Runs = std::vector<std::string>;

// Converts for the fixture's service date with the two flags passed through. A non-empty error is
// recorded as a failure without stopping the test, so a failed conversion also shows up as a
// mismatch in the returned runs.
Runs RunsOf(const CFeed& feed, bool joinTransfers = false, bool keepPassing = false) {
  // Argument order is feed, date, joinTransfers, keepPassing, the order the tests below use when
  // they call Convert directly.
  const Converted converted = Convert(feed, kServiceDate, joinTransfers, keepPassing);
  EXPECT_EQ("", converted.error);
  return DescribeRuns(converted.timetable);
}

TEST(ConvertFeed, OneLineBlockPerRunWithParentStationsAndFlooredTimes) {
  const Converted converted = Convert(CFeed());
  ASSERT_EQ("", converted.error);
  // A described run is route name and run number, the last station in parentheses, then each
  // station with arrival-departure. The first stop shows only its departure and the last only its
  // arrival.
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -6:00, Beta 6:10-6:11, Gama 6:20-",
                  "10/002 (Alfa): Gama -7:00, Beta 7:10-7:10, Alfa 7:20-"}),
            DescribeRuns(converted.timetable));
  // rfind(prefix, 0) can only match at position 0, so comparing its result with 0 is a starts-with
  // check. The same idiom is used throughout.
  EXPECT_EQ(0u, converted.timetable.rfind("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<JizdniRady>\n", 0));
  EXPECT_EQ(2, converted.report.runs);
  // Two runs of three stops each give 6 stop lines over 3 stations.
  EXPECT_EQ(6, converted.report.stopLines);
  EXPECT_EQ(3, converted.report.stations);
}

TEST(ConvertFeed, ServiceOnTheDayFollowsCalendarAndExceptions) {
  // T2 runs every day of 2026 under service ALL; what happens to T1 (service WD) is the case.
  const std::string header =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
      "ALL,1,1,1,1,1,1,1,20260101,20261231\n";
  const std::string datesHeader = "service_id,date,exception_type\n";
  // In each case T2 runs under ALL and only T1's service varies. So the run count is 2 when T1
  // runs and 1 when it does not.
  struct Case {
    const char* name;
    const char* calendar;  // rows for WD, or nullptr for no calendar.txt at all
    const char* dates;     // rows of calendar_dates.txt, or nullptr for no such file
    bool t1Runs;
  };
  const Case cases[] = {
      {"weekday within the dates", "WD,1,1,1,1,1,0,0,20260101,20261231\n", nullptr, true},
      {"first and last day count", "WD,0,0,1,0,0,0,0,20261014,20261014\n", nullptr, true},
      {"ends the day before", "WD,1,1,1,1,1,1,1,20260101,20261013\n", nullptr, false},
      {"starts the day after", "WD,1,1,1,1,1,1,1,20261015,20261231\n", nullptr, false},
      {"not on Wednesdays", "WD,1,1,0,1,1,1,1,20260101,20261231\n", nullptr, false},
      {"added on the day", "WD,1,1,0,1,1,1,1,20260101,20261231\n", "WD,20261014,1\n", true},
      {"added outside its dates", "WD,1,1,1,1,1,1,1,20260101,20260131\n", "WD,20261014,1\n", true},
      {"removed on the day", "WD,1,1,1,1,1,0,0,20260101,20261231\n", "WD,20261014,2\n", false},
      {"removed on another day", "WD,1,1,1,1,1,0,0,20260101,20261231\n", "WD,20261015,2\n", true},
      {"service only in calendar_dates", "", "WD,20261014,1\n", true},
      {"only in calendar_dates, another day", "", "WD,20261013,1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFeed feed;
    // An empty calendar string leaves calendar.txt with the ALL row only, so WD can run only
    // through calendar_dates.txt.
    feed.Set("calendar.txt", header + c.calendar);
    if (c.dates != nullptr) feed.Set("calendar_dates.txt", datesHeader + c.dates);
    feed.Set("trips.txt", "route_id,service_id,trip_id\nR1,WD,T1\nR1,ALL,T2\n");
    const Converted converted = Convert(feed);
    ASSERT_EQ("", converted.error);
    EXPECT_EQ(c.t1Runs ? 2 : 1, converted.report.runs);
    // T1 is the fixture's run leaving Alfa at 6:00, so that departure attribute shows whether T1
    // made it into the timetable.
    EXPECT_EQ(c.t1Runs, converted.timetable.find("odjezd=\"6:00\">Alfa") != std::string::npos);
  }

  // A feed with calendar_dates.txt alone.
  CFeed datesOnly;
  // Remove returns the feed, so Set chains on it. The two runs expected are the fixture's two
  // trips, so the second calendar_dates entry adds no run of its own.
  datesOnly.Remove("calendar.txt").Set("calendar_dates.txt", datesHeader + "WD,20261014,1\nWD,20261015,1\n");
  EXPECT_EQ(2, Convert(datesOnly).report.runs);
}

TEST(ConvertFeed, TimesPastMidnightAreWrittenModulo24Hours) {
  CFeed feed;
  // Worked cases: 24:10:30 becomes 0:10 (seconds dropped) and 25:05 becomes 1:05. 124:40 is 124
  // mod 24 = 4, so it becomes 4:40.
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
           "T1,23:50:00,23:50:00,A1,1\n"
           "T1,24:10:30,24:11:00,B,2\n"
           "T1,25:05:00,25:05:00,C,3\n"
           "T2,24:30:00,24:30:00,C,1\n"
           "T2,124:40:00,124:40:00,A1,2\n");
  const Converted converted = Convert(feed);
  ASSERT_EQ("", converted.error);
  // Numbered by the real first departure: 23:50 comes before 24:30 written as 0:30.
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -23:50, Beta 0:10-0:11, Gama 1:05-",
                  "10/002 (Alfa): Gama -0:30, Alfa 4:40-"}),
            DescribeRuns(converted.timetable));

  // The server reads the next day from the lower time: from Alfa at 23:45 Gama is reached at
  // 1:05 of the next day.
  CTempDir dir;
  CTimetable timetable;
  // The written timetable is loaded back as the server would load it, to show that the wrapped
  // times still order correctly.
  ASSERT_EQ("", timetable.Load(dir.Write("t.xml", converted.timetable)));
  // FindConnection fills legs, at most kMaxLegs of them, and returns how many it used.
  Leg legs[kMaxLegs];
  // The departure time is in minutes of the day: 23 * 60 + 45 = 1425.
  ASSERT_EQ(1, FindConnection({timetable.FindStation("Alfa"), timetable.FindStation("Gama"), -1, 0, 23 * 60 + 45, 0},
                              timetable, legs));
  const std::vector<Stop>& stops = timetable.m_lines[legs[0].line].stops;
  // Arrival stays in minutes of the day: 1:05 is 65, not 25 * 60 + 5.
  EXPECT_EQ(65, stops.back().arrival);
}

TEST(ConvertFeed, FrequenciesExpandIntoRuns) {
  CFeed feed;
  // The template leaves at 5:00; the frequencies decide when it really runs. The end is not a
  // departure; a headway that is no whole minute floors each run on its own.
  feed.Set("frequencies.txt",
           "trip_id,start_time,end_time,headway_secs,exact_times\n"
           "T1,06:00:00,06:40:00,1200,0\n"
           "T1,08:00:00,08:01:31,90,1\n");
  // T1's template starts at 5:00. Each frequency run shifts every stop by the same offset, while
  // T2 has no frequency and keeps its own times.
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
           "T1,05:00:00,05:00:00,A1,1\n"
           "T1,05:10:00,05:11:00,B,2\n"
           "T1,05:20:00,05:20:00,C,3\n"
           "T2,07:00:00,07:00:00,C,1\n"
           "T2,07:10:00,07:10:00,A1,2\n");
  // Row 1 (headway 1200 s = 20 min) gives 6:00 and 6:20; 6:40 is the end and not a departure. Row
  // 2 (90 s) starts at 8:00:00 and 8:01:30. The second run is shifted 3:01:30, so Beta 5:10
  // becomes 8:11:30, floored to 8:11.
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -6:00, Beta 6:10-6:11, Gama 6:20-",
                  "10/002 (Gama): Alfa -6:20, Beta 6:30-6:31, Gama 6:40-",
                  "10/003 (Alfa): Gama -7:00, Alfa 7:10-",
                  "10/004 (Gama): Alfa -8:00, Beta 8:10-8:11, Gama 8:20-",
                  "10/005 (Gama): Alfa -8:01, Beta 8:11-8:12, Gama 8:21-"}),
            RunsOf(feed));

  // More than 999 runs of a route: the run mark grows a digit, for all of them.
  feed.Set("frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT1,00:00:00,16:40:00,60\n");
  // A 60 s headway from 0:00 to 16:40 gives 1000 T1 runs (0:00 to 16:39). With T2 that makes 1001,
  // so run numbers need four digits.
  const Runs many = RunsOf(feed);
  ASSERT_EQ(1001u, many.size());
  EXPECT_EQ(0u, many[0].rfind("10/0001 (Gama): Alfa -0:00,", 0));
  // At 7:00 two runs leave: ties go by trip_id.
  EXPECT_EQ(0u, many[420].rfind("10/0421 (Gama): Alfa -7:00,", 0));
  EXPECT_EQ(0u, many[421].rfind("10/0422 (Alfa): Gama -7:00,", 0));
  // Past the 7:00 tie, T1 at minute m sits at index m + 1, so 16:39 (minute 999) is at index 1000.
  EXPECT_EQ(0u, many[1000].rfind("10/1001 (Gama): Alfa -16:39,", 0));
}

TEST(ConvertFeed, StationAndRouteNames) {
  struct Case {
    const char* name;
    std::string stops;   // stops.txt rows after the header stop_id,stop_name,parent_station
    std::string routes;  // routes.txt rows after route_id,route_short_name,route_long_name,route_type
    Runs runs;
  };
  // Stop A1 takes its parent A's name. Two stations named Beta are told apart by their stop ids in
  // brackets.
  const Case cases[] = {
      {"shared names get the stop id", "A,Beta,\nA1,x,A\nB,Beta,\nC,Gama,\n", "R1,10,,3\n",
       {"10/001: Beta [A] -6:00, Beta [B] 6:10-6:11, Gama 6:20-",
        "10/002: Gama -7:00, Beta [B] 7:10-7:10, Beta [A] 7:20-"}},
      {"an unused station sharing a name changes nothing", "A,Alfa,\nA1,Alfa,A\nB,Beta,\nC,Gama,\nD,Beta,\n",
       "R1,10,,3\n",
       {"10/001: Alfa -6:00, Beta 6:10-6:11, Gama 6:20-", "10/002: Gama -7:00, Beta 7:10-7:10, Alfa 7:20-"}},
      {"bytes that would end a name, control bytes, blanks at the ends",
       "A,\"  <A> \"\"1\"\"\tx\r\ny \",\nA1,p,A\nB,\"\",\nC,Gama,\n", "R1,\"1\"\"0<\",,3\n",
       {"1'0(/001: (A) '1' x  y -6:00, B 6:10-6:11, Gama 6:20-",
        "1'0(/002: Gama -7:00, B 7:10-7:10, (A) '1' x  y 7:20-"}},
      {"Windows-1250 with letters it lacks", "A,Plzeň,\nA1,p,A\nB,Mañana,\nC,東,\n", "R1,,Žlutá,3\n",
       {"\x8Elut\xE1/001: Plze\xF2 -6:00, Manana 6:10-6:11, ? 6:20-",
        "\x8Elut\xE1/002: ? -7:00, Manana 7:10-7:10, Plze\xF2 7:20-"}},
      {"route without short or long name: its id", "A,Alfa,\nA1,p,A\nB,Beta,\nC,Gama,\n", "R1,,,3\n",
       {"R1/001: Alfa -6:00, Beta 6:10-6:11, Gama 6:20-", "R1/002: Gama -7:00, Beta 7:10-7:10, Alfa 7:20-"}},
  };
  // Every case uses the same two trips of R1 under WD and changes only stops.txt and routes.txt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFeed feed;
    feed.Set("stops.txt", "stop_id,stop_name,parent_station\n" + c.stops);
    feed.Set("routes.txt", "route_id,route_short_name,route_long_name,route_type\n" + c.routes);
    feed.Set("trips.txt", "route_id,service_id,trip_id\nR1,WD,T1\nR1,WD,T2\n");
    const Converted converted = Convert(feed);
    ASSERT_EQ("", converted.error);
    EXPECT_EQ(c.runs, DescribeRuns(converted.timetable));
    // Every name reads back: the server finds each station of the file under its name.
    CTempDir dir;
    CTimetable timetable;
    ASSERT_EQ("", timetable.Load(dir.Write("t.xml", converted.timetable)));
    // Three stations and two lines read back; each run is one line of the loaded timetable.
    EXPECT_EQ(3u, timetable.m_stationNames.size());
    EXPECT_EQ(2u, timetable.m_lineNames.size());
  }

  // Names that lost letters are counted once each; the example is the feed's own text.
  CFeed lossy;
  // Both Mañana names lose a letter, while Plzeň is written as is (see the case above), so the
  // count is 2. The example keeps the feed's text rather than the written one.
  lossy.Set("stops.txt", "stop_id,stop_name\nA1,Mañana\nB,Mañana 2\nC,Plzeň\n");
  const Converted converted = Convert(lossy);
  EXPECT_EQ(2, converted.report.lossyTexts);
  EXPECT_EQ("Mañana", converted.report.lossyExample);
}

TEST(ConvertFeed, RoutesSharingANameAreNumberedTogether) {
  CFeed feed;
  feed.Set("routes.txt", "route_id,route_short_name,route_type\nR1,10,3\nR2,10,3\nR3,9,99\n");
  feed.Set("trips.txt", "route_id,service_id,trip_id\nR2,WD,T1\nR1,WD,T2\nR3,WD,T3\n");
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
           "T1,06:00:00,06:00:00,A1,1\nT1,06:10:00,06:10:00,B,2\n"
           "T2,05:00:00,05:00:00,B,1\nT2,05:10:00,05:10:00,C,2\n"
           "T3,05:00:00,05:00:00,C,1\nT3,05:10:00,05:10:00,B,2\n");
  const Converted converted = Convert(feed);
  ASSERT_EQ("", converted.error);
  // R1 and R2 share the short name 10, so their runs are numbered together by first departure. T2
  // (R1) at 5:00 is 001 and T1 (R2) at 6:00 is 002.
  EXPECT_EQ((Runs{"10/001: Beta -5:00, Gama 5:10-", "10/002: Alfa -6:00, Beta 6:10-",
                  "9/001: Gama -5:00, Beta 5:10-"}),
            DescribeRuns(converted.timetable));
  // Only R3's route_type 99 is counted as unknown, and its text is kept as the example.
  EXPECT_EQ(1, converted.report.unknownRouteTypes);
  EXPECT_EQ("99", converted.report.routeTypeExample);
}

TEST(ConvertFeed, PickupAndDropOffRules) {
  CFeed feed;
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n"
           "T1,06:00:00,06:00:00,A1,1,0,1\n"
           "T1,06:10:00,06:11:00,B,2,1,1\n"
           "T1,06:20:00,06:20:00,C,3,,\n"
           "T2,07:00:00,07:00:00,C,1,0,0\n"
           "T2,07:10:00,07:10:00,B,2,1,0\n"
           "T2,07:20:00,07:20:00,A1,3,2,3\n");
  // Left out only where the vehicle neither picks up nor drops off, unless asked to keep it. On
  // the way, a stop where no one may board has its arrival only.
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -6:00, Gama 6:20-",
                  "10/002 (Alfa): Gama -7:00, Beta 7:10-, Alfa 7:20-"}),
            RunsOf(feed));
  // With keepPassing, T1's Beta stays too, but with its arrival only since no one may board there.
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -6:00, Beta 6:10-, Gama 6:20-",
                  "10/002 (Alfa): Gama -7:00, Beta 7:10-, Alfa 7:20-"}),
            RunsOf(feed, false, true));
  // No alighting cannot be written: such stops after the first are counted for a warning.
  EXPECT_EQ(0, Convert(feed).report.noDropOffStops);
  // Only the kept T1 Beta counts. Without keepPassing it is dropped, which gives the 0 above.
  EXPECT_EQ(1, Convert(feed, kServiceDate, false, true).report.noDropOffStops);
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n"
           "T1,06:00:00,06:00:00,A1,1,0,1\nT1,06:10:00,06:11:00,B,2,0,1\nT1,06:20:00,06:20:00,C,3,0,1\n"
           "T2,07:00:00,07:00:00,C,1,0,0\nT2,07:10:00,07:10:00,A1,2,0,0\n");
  const Converted noAlighting = Convert(feed);
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -6:00, Beta 6:10-6:11, Gama 6:20-", "10/002 (Alfa): Gama -7:00, Alfa 7:10-"}),
            DescribeRuns(noAlighting.timetable));
  // T1's Beta and Gama have drop-off 1 and come after the first stop, so they count as 2. Alfa's
  // drop-off 1 on the first stop is not counted.
  EXPECT_EQ(2, noAlighting.report.noDropOffStops);

  // A run left with one station is no run.
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n"
           "T1,06:00:00,06:00:00,A1,1,0,0\nT1,06:10:00,06:11:00,B,2,1,1\n"
           "T2,07:00:00,07:00:00,C,1,0,0\nT2,07:10:00,07:10:00,A1,2,0,0\n");
  const Converted converted = Convert(feed);
  // T1's Beta is dropped and only Alfa remains. The run is discarded and counted in shortRuns, and
  // the remaining run is numbered 001.
  EXPECT_EQ((Runs{"10/001 (Alfa): Gama -7:00, Alfa 7:10-"}), DescribeRuns(converted.timetable));
  EXPECT_EQ(1, converted.report.shortRuns);
}

TEST(ConvertFeed, ConsecutiveStopsAtOneStationMerge) {
  CFeed feed;
  feed.Set("stops.txt",
           "stop_id,stop_name,parent_station\nA,Alfa,\nA1,Alfa 1,A\nA2,Alfa 2,A\nB,Beta,\nC,Gama,\n");
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
           "T1,06:00:00,06:00:00,A1,1\n"
           "T1,06:02:00,06:03:00,A2,2\n"
           "T1,06:10:00,06:11:00,B,3\n"
           "T1,06:20:00,06:20:00,C,4\n"
           "T2,07:00:00,07:00:00,C,1\n"
           "T2,07:10:00,07:11:00,A1,2\n"
           "T2,07:12:00,07:13:00,A2,3\n"
           "T2,07:20:00,07:20:00,B,4\n");
  // A1 and A2 share parent A and merge into one stop. It takes the first arrival and the last
  // departure: T1 leaves at 6:03, and T2 is 7:10-7:13.
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -6:03, Beta 6:10-6:11, Gama 6:20-",
                  "10/002 (Alfa): Gama -7:00, Alfa 7:10-7:13, Beta 7:20-"}),
            RunsOf(feed));
}

TEST(ConvertFeed, TransfersJoinStationsOnlyWhenAsked) {
  CFeed feed;
  feed.Set("transfers.txt",
           "from_stop_id,to_stop_id,transfer_type,min_transfer_time,from_trip_id,to_trip_id\n"
           "A1,A1,2,120,,\n"  // within one station: nothing to join
           "C,B,2,180,,\n"    // platform-level ids lead to their stations; joined as "Beta / Gama"
           "A1,B,3,,,\n"      // no transfer possible: not joined
           ",,1,,T1,T2\n");   // trip to trip, no stops
  const Runs plain = {"10/001 (Gama): Alfa -6:00, Beta 6:10-6:11, Gama 6:20-",
                      "10/002 (Alfa): Gama -7:00, Beta 7:10-7:10, Alfa 7:20-"};
  // Without joining, transfers.txt changes nothing, whatever its rows.
  EXPECT_EQ(plain, RunsOf(feed));
  // Joined, Beta and Gama are one station: consecutive stops there merge.
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -6:00, Beta / Gama 6:10-", "10/002 (Alfa): Beta / Gama -7:10, Alfa 7:20-"}),
            RunsOf(feed, true));

  feed.Set("transfers.txt", "from_stop_id,to_stop_id,transfer_type\nB,ghost,0\n");
  EXPECT_EQ(plain, RunsOf(feed));  // not read unless stations are joined
  const Converted converted = Convert(feed, kServiceDate, true);
  // The stop id "ghost" in row 2, column 2 is reported only when transfers are read, that is when
  // stations are joined.
  EXPECT_EQ(0u, converted.error.rfind("transfers.txt:2:2 (to_stop_id): ", 0)) << converted.error;
}

TEST(ConvertFeed, StopsWithoutTimesAreInterpolated) {
  CFeed feed;
  feed.Set("stops.txt", "stop_id,stop_name\nA1,Alfa\nB,Beta\nC,Gama\nD,Delta\n");
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence,shape_dist_traveled\n"
           "T1,06:00:00,06:00:00,A1,1,\n"
           "T1,,,B,2,\n"
           "T1,,,C,3,\n"
           "T1,06:30:00,,D,4,\n"
           "T2,07:00:00,07:00:00,A1,1,0\n"
           "T2,,,B,2,900\n"
           "T2,07:10:00,07:10:00,C,3,1000\n");
  // T1 has no shape distances, so its two timeless stops split 6:00 to 6:30 evenly at 6:10 and
  // 6:20. T2 goes by distance: 900 of 1000 over ten minutes gives 7:09.
  EXPECT_EQ((Runs{"10/001 (Gama): Alfa -6:00, Beta 6:10-6:10, Gama 6:20-6:20, Delta 6:30-",
                  "10/002 (Alfa): Alfa -7:00, Beta 7:09-7:09, Gama 7:10-"}),
            RunsOf(feed));
}

TEST(ConvertFeed, BackwardTimesLeaveTheRunOutWithAWarning) {
  CFeed feed;
  feed.Set("stop_times.txt",
           "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
           "T1,06:00:00,06:00:00,A1,1\nT1,05:59:00,06:00:00,B,2\n"
           "T2,07:00:00,07:00:00,C,1\nT2,07:10:00,07:10:00,B,2\n");
  const Converted converted = Convert(feed);
  ASSERT_EQ("", converted.error);
  // T1 arrives at Beta at 5:59, before leaving Alfa at 6:00. The whole run is dropped, so only T2
  // remains, numbered 001.
  EXPECT_EQ((Runs{"10/001 (Alfa): Gama -7:00, Beta 7:10-"}), DescribeRuns(converted.timetable));
  EXPECT_EQ(1, converted.report.backwardRuns);
  // The warning names the first backward trip by its trip_id.
  EXPECT_EQ("T1", converted.report.backwardExample);
}

TEST(ConvertFeed, ErrorsNameFileLineAndColumn) {
  struct Case {
    const char* name;
    const char* file;
    std::string content;  // "" removes the file
    std::string where;    // the start of the error text
    std::string also;     // a further piece the text must hold
  };
  const std::string stopTimesHeader = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  const std::string firstRow = "T1,06:00:00,06:00:00,A1,1\n";
  const std::string lastRows = "T1,06:10:00,06:10:00,B,2\n";
  const Case cases[] = {
      {"missing stops.txt", "stops.txt", "", "stops.txt: ", ""},
      {"missing routes.txt", "routes.txt", "", "routes.txt: ", ""},
      {"missing trips.txt", "trips.txt", "", "trips.txt: ", ""},
      {"missing stop_times.txt", "stop_times.txt", "", "stop_times.txt: ", ""},
      {"no calendar at all", "calendar.txt", "", "", "calendar_dates.txt"},
      {"missing column", "stops.txt", "stop_id,parent_station\nA,\n", "stops.txt:1: ", "stop_name"},
      {"unreadable time", "stop_times.txt", stopTimesHeader + firstRow + "T1,6:1x:00,06:10:00,B,2\n",
       "stop_times.txt:3:2 (arrival_time): ", "6:1x:00"},
      {"minutes past 59", "stop_times.txt", stopTimesHeader + firstRow + "T1,06:10:00,06:60:00,B,2\n",
       "stop_times.txt:3:3 (departure_time): ", "06:60:00"},
      {"unknown trip", "stop_times.txt", stopTimesHeader + firstRow + "T9,06:10:00,06:10:00,B,2\n",
       "stop_times.txt:3:1 (trip_id): ", "T9"},
      {"unknown stop", "stop_times.txt", stopTimesHeader + firstRow + "T1,06:10:00,06:10:00,Q,2\n",
       "stop_times.txt:3:4 (stop_id): ", "\"Q\""},
      {"unknown trip of a trip that does not run", "stop_times.txt", stopTimesHeader + firstRow + lastRows +
       "X,06:10:00,06:10:00,B,2\n", "stop_times.txt:4:1 (trip_id): ", "\"X\""},
      {"unreadable stop_sequence", "stop_times.txt", stopTimesHeader + firstRow + "T1,06:10:00,06:10:00,B,two\n",
       "stop_times.txt:3:5 (stop_sequence): ", "two"},
      {"empty stop_sequence", "stop_times.txt", stopTimesHeader + firstRow + "T1,06:10:00,06:10:00,B,\n",
       "stop_times.txt:3:5 (stop_sequence): ", ""},
      {"stop_sequence twice", "stop_times.txt", stopTimesHeader + firstRow + lastRows + "T1,06:20:00,06:20:00,C,1\n",
       "stop_times.txt:4:5 (stop_sequence): ", "T1"},
      {"last stop without a time", "stop_times.txt", stopTimesHeader + firstRow + "T1,,,B,2\n",
       "stop_times.txt:3:2 (arrival_time): ", ""},
      {"unclosed quote", "stop_times.txt", stopTimesHeader + firstRow + "T1,06:10:00,06:10:00,\"B,2\n",
       "stop_times.txt:3:4: ", ""},
      {"unknown route", "trips.txt", "route_id,service_id,trip_id\nR1,WD,T1\nR7,WD,T2\n",
       "trips.txt:3:1 (route_id): ", "R7"},
      {"unknown service", "trips.txt", "route_id,service_id,trip_id\nR1,SUN,T1\n",
       "trips.txt:2:2 (service_id): ", "SUN"},
      {"trip twice", "trips.txt", "route_id,service_id,trip_id\nR1,WD,T1\nR1,WD,T1\n",
       "trips.txt:3:3 (trip_id): ", "T1"},
      {"unknown parent station", "stops.txt", "stop_id,stop_name,parent_station\nA1,a,\nB,b,\nC,c,Z\n",
       "stops.txt:4:3 (parent_station): ", "\"Z\""},
      {"parent stations in a ring", "stops.txt", "stop_id,stop_name,parent_station\nA1,a,B\nB,b,A1\nC,c,\n",
       "stops.txt:", ""},
      {"stop twice", "stops.txt", "stop_id,stop_name\nA1,a\nB,b\nC,c\nB,d\n", "stops.txt:5:1 (stop_id): ", ""},
      {"weekday flag", "calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "WD,1,1,yes,1,1,0,0,20260101,20261231\n",
       "calendar.txt:2:4 (wednesday): ", "yes"},
      {"calendar date", "calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "WD,1,1,1,1,1,0,0,20260101,20261331\n",
       "calendar.txt:2:10 (end_date): ", "20261331"},
      {"exception type", "calendar_dates.txt", "service_id,date,exception_type\nWD,20261014,3\n",
       "calendar_dates.txt:2:3 (exception_type): ", ""},
      {"day outside every service", "calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "WD,1,1,1,1,1,1,1,20260101,20260630\n",
       "calendar.txt: ", "2026-01-01"},
      {"headway of nothing", "frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT1,06:00:00,07:00:00,0\n",
       "frequencies.txt:2:4 (headway_secs): ", ""},
      {"frequencies of an unknown trip", "frequencies.txt",
       "trip_id,start_time,end_time,headway_secs\nT1,06:00:00,07:00:00,600\nT5,06:00:00,07:00:00,600\n",
       "frequencies.txt:3:1 (trip_id): ", "T5"},
  };
  // An empty also always matches, since find of an empty string returns 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFeed feed;
    if (c.content.empty()) {
      // Empty content means the file is removed rather than written empty.
      feed.Remove(c.file);
    } else {
      feed.Set(c.file, c.content);
    }
    const Converted converted = Convert(feed);
    EXPECT_EQ(0u, converted.error.rfind(c.where, 0)) << converted.error;
    EXPECT_NE(std::string::npos, converted.error.find(c.also)) << converted.error;
    // Every failure leaves no timetable text at all.
    EXPECT_EQ("", converted.timetable);
  }
}

TEST(ConvertFeed, ADayWithinTheDatesOnWhichNothingRunsGivesAnEmptyTimetable) {
  CFeed feed;
  // Removing WD on the service day, with no other service, leaves a day inside the calendar's
  // dates on which nothing runs. This is no error.
  feed.Set("calendar_dates.txt", "service_id,date,exception_type\nWD,20261014,2\n");
  const Converted converted = Convert(feed);
  ASSERT_EQ("", converted.error);
  EXPECT_TRUE(converted.report.nothingRuns);
  EXPECT_EQ(0, converted.report.runs);
  // The output is only the XML declaration and an empty root element, which still loads with no
  // lines.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<JizdniRady>\n</JizdniRady>\n", converted.timetable);
  CTempDir dir;
  CTimetable timetable;
  EXPECT_EQ("", timetable.Load(dir.Write("t.xml", converted.timetable)));
  EXPECT_TRUE(timetable.m_lines.empty());
  // The day before runs as ever.
  EXPECT_FALSE(Convert(feed, 20261013).report.nothingRuns);
}

TEST(ConvertFeed, NamesCutAtTheLimitAreCounted) {
  const std::string longName(gtfs::kMaxNameBytes + 100, 'x');
  CFeed feed;
  // Only B's name exceeds kMaxNameBytes, so it is the one cut.
  feed.Set("stops.txt", "stop_id,stop_name,parent_station\nA,Alfa,\nA1,Alfa 1,A\nB," + longName + ",\nC,Gama,\n");
  const Converted converted = Convert(feed);
  ASSERT_EQ("", converted.error);
  EXPECT_EQ(1, converted.report.cutTexts);
  // The example holds 40 bytes of the cut name.
  EXPECT_EQ(std::string(40, 'x'), converted.report.cutExample);
  // The written name keeps exactly kMaxNameBytes bytes.
  EXPECT_NE(std::string::npos, converted.timetable.find(">" + std::string(gtfs::kMaxNameBytes, 'x') + "</Stanice>"));
  // At the limit exactly, nothing is cut.
  feed.Set("stops.txt", "stop_id,stop_name,parent_station\nA,Alfa,\nA1,Alfa 1,A\nB," +
                            std::string(gtfs::kMaxNameBytes, 'x') + ",\nC,Gama,\n");
  // A name of exactly kMaxNameBytes bytes is not cut.
  EXPECT_EQ(0, Convert(feed).report.cutTexts);
}

TEST(ConvertFeed, AZipEntryThatFailsItsChecksumFails) {
  CTempDir dir;
  const std::string path = CFeed().WriteZip(dir, "", true);
  // Stored entries hold their text as it is: one letter of "Gama" changed keeps the sizes and
  // breaks only the checksum.
  std::string bytes = ReadWholeFile(path);
  // The index of "C,Gama," locates the stored text. The byte at offset 3 is the 'a' after the 'G',
  // so writing 'o' there gives "Goma" with every size unchanged.
  const size_t at = bytes.find("C,Gama,");
  ASSERT_NE(std::string::npos, at);
  // The untouched zip converts, so the error that follows comes from the changed byte alone.
  EXPECT_EQ("", ConvertAt(path).error);
  bytes[at + 3] = 'o';
  dir.Write("feed.zip", bytes);
  const Converted converted = ConvertAt(path);
  // The checksum failure is reported under the entry's file name.
  EXPECT_NE(std::string::npos, converted.error.find("stops.txt: ")) << converted.error;
  EXPECT_EQ("", converted.timetable);
}

TEST(ConvertFeed, ReadsZipsAsFolders) {
  CFeed feed;
  // stops.txt starts with a UTF-8 byte order mark, ends its lines with CR LF, and quotes a name
  // holding a comma. The folder and zip readers must agree on all three.
  feed.Set("stops.txt", "\xEF\xBB\xBFstop_id,stop_name,parent_station\r\nA,Alfa,\r\nA1,\"Alfa, 1\",A\r\nB,Beta,\r\nC,Gama,\r\n");
  CTempDir dir;
  const Converted fromFolder = ConvertAt(feed.WriteFolder(dir));
  ASSERT_EQ("", fromFolder.error);
  EXPECT_EQ(fromFolder.timetable, ConvertAt(feed.WriteZip(dir)).timetable);
  // A feed zipped with its folder.
  EXPECT_EQ(fromFolder.timetable, ConvertAt(feed.WriteZip(dir, "gtfs/")).timetable);

  // Optional files absent from a zip are no fault; a missing required one is.
  feed.Remove("calendar.txt").Set("calendar_dates.txt", "service_id,date,exception_type\nWD,20261014,1\n");
  // The calendar_dates entry puts WD on the service day again, so the timetable matches the
  // folder's.
  EXPECT_EQ(fromFolder.timetable, ConvertAt(feed.WriteZip(dir)).timetable);
  feed.Remove("trips.txt");
  EXPECT_EQ(0u, ConvertAt(feed.WriteZip(dir)).error.rfind("trips.txt: ", 0));

  // Neither a zip nor a folder.
  const std::string notZip = dir.Write("feed.txt", "hello");
  // The error for a path that is neither a zip nor a folder names the path.
  EXPECT_NE(std::string::npos, ConvertAt(notZip).error.find(notZip));
  // A path that does not exist is named in the error too.
  EXPECT_NE(std::string::npos, ConvertAt(notZip + ".absent").error.find(notZip + ".absent"));
}

}  // namespace
