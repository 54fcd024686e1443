// tests/gtfs/real_feed_test.cpp: the subway and LIRR feeds of the shared data, when present.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "search/find_connection.h"
#include "tests/gtfs/gtfs_fixture.h"
#include "tests/test_files.h"
#include "timetable/timetable.h"

namespace {

const std::filesystem::path kSharedData = KAVOLSEK_SHARED_DATA;

std::string Gunzip(const std::filesystem::path& path) {
  std::string bytes;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[1 << 16];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
  gzclose(file);
  return bytes;
}

struct FileContent {
  std::set<std::string> stations;
  std::multiset<std::string> runs;  // each run's stop lines, without its name and notes
  std::set<std::string> lineNames;
  size_t headers = 0;
};

FileContent ReadContent(const std::string& timetable) {
  FileContent content;
  std::istringstream lines(timetable);
  std::string line, run;
  auto finish = [&] {
    if (!run.empty()) content.runs.insert(run);
    run.clear();
  };
  while (std::getline(lines, line)) {
    const size_t header = line.find("<Linka cislo=\"");
    if (header != std::string::npos) {
      finish();
      ++content.headers;
      const size_t begin = header + 14;
      content.lineNames.insert(line.substr(begin, line.find('"', begin) - begin));
    } else if (line.find("<Stanice") != std::string::npos) {
      run += line + "\n";
      const size_t begin = line.find('>') + 1;
      content.stations.insert(line.substr(begin, line.find('<', begin) - begin));
    }
  }
  finish();
  return content;
}

// Loads `timetable` the way the server does and searches from `from` to `to`.
int RidesBetween(const std::string& timetable, const std::string& from, const std::string& to, int departure) {
  CTempDir dir;
  CTimetable store;
  EXPECT_EQ("", store.Load(dir.Write("t.xml", timetable)));
  const int fromIndex = store.FindStation(from);
  const int toIndex = store.FindStation(to);
  EXPECT_GE(fromIndex, 0) << from;
  EXPECT_GE(toIndex, 0) << to;
  if (fromIndex < 0 || toIndex < 0) return -1;
  Leg legs[kMaxLegs];
  return FindConnection({fromIndex, toIndex, -1, 0, departure, kMaxTransfers}, store, legs);
}

TEST(RealFeeds, SubwayMatchesTheSharedTimetable) {
  const std::filesystem::path zip = kSharedData / "gtfs-nyc-subway.zip";
  if (!std::filesystem::exists(zip)) GTEST_SKIP() << "no shared data at " << kSharedData;
  const Converted converted = ConvertAt(zip.string(), kServiceDate, true);
  ASSERT_EQ("", converted.error);
  EXPECT_EQ(8497, converted.report.runs);
  EXPECT_EQ(238724, converted.report.stopLines);
  EXPECT_EQ(444, converted.report.stations);

  const FileContent ours = ReadContent(converted.timetable);
  EXPECT_EQ(8497u, ours.headers);
  EXPECT_EQ(8497u, ours.lineNames.size());  // every run its own name

  // The shared file was made from the same data with stations joined by transfers. It names
  // runs by route_id where we take the short name (its FS/GS/H are our S), and has no notes:
  // stations and runs must be the same, names of runs aside.
  const std::string shared = Gunzip(kSharedData / "nyc-subway.xml.gz");
  ASSERT_FALSE(shared.empty());
  const FileContent theirs = ReadContent(shared);
  EXPECT_EQ(theirs.stations, ours.stations);
  EXPECT_TRUE(theirs.runs == ours.runs);
  std::vector<std::string> onlyOurs;
  std::set_difference(ours.runs.begin(), ours.runs.end(), theirs.runs.begin(), theirs.runs.end(),
                      std::back_inserter(onlyOurs));
  EXPECT_EQ(0u, onlyOurs.size()) << (onlyOurs.empty() ? "" : onlyOurs.front());

  EXPECT_GE(RidesBetween(converted.timetable, "Van Cortlandt Park-242 St", "Coney Island-Stillwell Av", 8 * 60), 2);
}

TEST(RealFeeds, LirrRunsOfTheDay) {
  const std::filesystem::path zip = kSharedData / "gtfs-lirr.zip";
  if (!std::filesystem::exists(zip)) GTEST_SKIP() << "no shared data at " << kSharedData;
  const Converted converted = ConvertAt(zip.string(), kServiceDate);
  ASSERT_EQ("", converted.error);
  EXPECT_EQ(945, converted.report.runs);
  const FileContent content = ReadContent(converted.timetable);
  EXPECT_EQ(945u, content.lineNames.size());
  EXPECT_GE(RidesBetween(converted.timetable, "Babylon", "Penn Station", 7 * 60), 1);
  EXPECT_GE(RidesBetween(converted.timetable, "Montauk", "Port Washington", 5 * 60), 2);
}

}  // namespace
