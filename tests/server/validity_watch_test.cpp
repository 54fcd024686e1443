// tests/server/validity_watch_test.cpp: the operator is told when today, where the timetable runs,
// lies outside the days it covers: at the load and at each new day, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/timetable_slot.h"
#include "server/validity_watch.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"
#include "timetable/load_report.h"
#include "timetable/time_zone.h"

namespace {

// One run in New York on every day of October 2026.
std::unique_ptr<LoadedTimetable> LoadOctoberFeed(const CTempDir& dir, const std::string& folder) {
  std::filesystem::create_directories(dir.path() / folder);
  dir.Write(folder + "/agency.txt", "agency_name,agency_url,agency_timezone\nMTA,http://x,America/New_York\n");
  dir.Write(folder + "/stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nA,Alfa,40.0,-74.0\nB,Beta,40.1,-74.0\n");
  dir.Write(folder + "/routes.txt", "route_id,route_short_name,route_type\nR,1,3\n");
  dir.Write(folder + "/trips.txt", "route_id,service_id,trip_id\nR,WD,T\n");
  dir.Write(folder + "/stop_times.txt",
            "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT,06:00:00,06:00:00,A,1\nT,06:10:00,06:10:00,B,2\n");
  dir.Write(folder + "/calendar.txt",
            "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
            "WD,1,1,1,1,1,1,1,20261001,20261031\n");
  auto loaded = std::make_unique<LoadedTimetable>();
  EXPECT_EQ("", loaded->timetable.Load((dir.path() / folder).string()));
  return loaded;
}

// The UTC minute of a New York wall-clock time (EDT until 2026-11-01 02:00, EST after).
int64_t NewYork(int month, int day, int hour, int minute) {
  const int64_t local = int64_t{DaysFromCivil(2026, month, day)} * 1440 + hour * 60 + minute;
  const bool summer = month < 11 || (month == 11 && day == 1 && hour < 1);
  return local + (summer ? 4 : 5) * 60;
}

const std::string kWarning =
    "Upozorn\xECn\xED: j\xEDzdn\xED \xF8\xE1" "dy plat\xED od 2026-10-01 do 2026-10-31 a dnes (%s) je mimo n\xEC: "
    "hled\xE1n\xED bez data nenajde nic.";

std::string WarningFor(const std::string& day) {
  std::string text = kWarning;
  return text.replace(text.find("%s"), 2, day);
}

std::vector<std::string> Logged(const CRecordingStatusTarget& status) {
  std::vector<std::string> lines;
  for (const auto& call : status.Calls()) lines.push_back(call.text);
  return lines;
}

TEST(ValidityWatch, WarnsOnceEachNewDayOutsideTheTimetablesDays) {
  CTempDir dir;
  std::unique_ptr<LoadedTimetable> first = LoadOctoberFeed(dir, "a");
  const CTimetable& timetable = first->timetable;
  EXPECT_EQ("", ValidityWarning(timetable, DayWhereItRuns(timetable, NewYork(10, 31, 23, 59))));
  EXPECT_EQ(WarningFor("2026-11-01"), ValidityWarning(timetable, DayWhereItRuns(timetable, NewYork(11, 1, 0, 1))));
  EXPECT_EQ(WarningFor("2026-09-30"), ValidityWarning(timetable, DayWhereItRuns(timetable, NewYork(9, 30, 12, 0))));

  CTimetableSlot slot;
  slot.Publish(std::move(first));
  CRecordingStatusTarget status;
  CValidityWatch watch(slot, status);
  watch.Check(NewYork(10, 31, 12, 0));  // a first look: the load told what there was to tell
  watch.Check(NewYork(10, 31, 23, 59));
  EXPECT_TRUE(status.Calls().empty());
  watch.Check(NewYork(11, 1, 0, 1));   // the timetable ran out at midnight
  watch.Check(NewYork(11, 1, 12, 0));  // the same day: not again
  EXPECT_EQ(std::vector<std::string>{WarningFor("2026-11-01")}, Logged(status));
  // A new timetable the same day has been reported by its load; the next day is told again.
  slot.Publish(LoadOctoberFeed(dir, "b"));
  watch.Check(NewYork(11, 1, 13, 0));
  watch.Check(NewYork(11, 2, 0, 30));
  EXPECT_EQ((std::vector<std::string>{WarningFor("2026-11-01"), WarningFor("2026-11-02")}), Logged(status));
}

}  // namespace
