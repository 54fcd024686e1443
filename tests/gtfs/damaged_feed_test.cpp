// tests/gtfs/damaged_feed_test.cpp: feeds damaged at random, with a fixed seed. Whatever the
// bytes, the importer answers with an error that names a file and writes nothing, or writes a
// timetable that the server loads whole: as many runs and stop lines as it reported.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/gtfs/gtfs_fixture.h"
#include "tests/test_files.h"
#include "tests/timetable/timetable_invariants.h"
#include "timetable/timetable.h"

namespace {

TEST(DamagedFeeds, EitherAnErrorOrATimetableThatLoads) {
  const std::vector<std::string> names = {"stops.txt", "routes.txt", "trips.txt", "stop_times.txt", "calendar.txt"};
  // Bytes that matter to CSV, times, names and the timetable file, and some that do not.
  const std::string bytes = std::string(",\"\r\n\t<>:;/ 0123456789AB-\xC3\xB1\xE2\x80\xFF", 30) + std::string(1, '\0');
  std::mt19937 random(20261014);
  int converted = 0;
  const CFeed pristine;
  CTempDir dir;  // one folder for all rounds: each writes the whole feed again
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = pristine.WriteFolder(dir);
    const int damages = 1 + static_cast<int>(random() % 2);
    for (int d = 0; d < damages; ++d) {
      const std::string file = folder + "/" + names[random() % names.size()];
      std::string content = ReadWholeFile(file);
      const size_t at = content.empty() ? 0 : random() % content.size();
      switch (random() % 3) {
        case 0: content.insert(at, 1, bytes[random() % bytes.size()]); break;
        case 1: if (!content.empty()) content.erase(at, 1 + random() % 3); break;
        default: if (!content.empty()) content[at] = bytes[random() % bytes.size()]; break;
      }
      std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }
    const Converted result = ConvertAt(folder);
    if (!result.error.empty()) {
      EXPECT_EQ("", result.timetable);
      EXPECT_NE(std::string::npos, result.error.find(".txt")) << result.error;
      continue;
    }
    ++converted;
    CTimetable timetable;
    ASSERT_EQ("", timetable.Load(dir.Write("t.xml", result.timetable)));
    EXPECT_EQ("", CheckTimetableInvariants(timetable));
    EXPECT_EQ(static_cast<size_t>(result.report.runs), timetable.m_lines.size());
    size_t stopLines = 0;
    for (const LineRecord& line : timetable.m_lines) stopLines += line.stops.size();
    EXPECT_EQ(static_cast<size_t>(result.report.stopLines), stopLines);
  }
  // Both branches were taken often enough to mean something.
  EXPECT_GT(converted, 20);
  EXPECT_LT(converted, 180);
}

}  // namespace
