// tests/gtfs/gtfs_fixture.h
//
// Small hand-made feeds: a valid feed of three stations and two trips, whose files a test
// replaces or removes, written into a temporary folder (or a zip) and converted.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtfs/convert_feed.h"
#include "tests/test_files.h"

// Wednesday.
constexpr int32_t kServiceDate = 20261014;

class CFeed {
 public:
  CFeed() {
    m_files["stops.txt"] =
        "stop_id,stop_name,parent_station,location_type\n"
        "A,Alfa,,1\n"
        "A1,Alfa platform,A,0\n"
        "B,Beta,,\n"
        "C,Gama,,\n";
    m_files["routes.txt"] =
        "route_id,route_short_name,route_long_name,route_type\n"
        "R1,10,Ten,3\n";
    m_files["trips.txt"] =
        "route_id,service_id,trip_id,trip_headsign\n"
        "R1,WD,T1,Gama\n"
        "R1,WD,T2,Alfa\n";
    m_files["stop_times.txt"] =
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        "T1,06:00:00,06:00:00,A1,1\n"
        "T1,06:10:00,06:11:00,B,2\n"
        "T1,06:20:00,06:20:00,C,3\n"
        "T2,07:00:00,07:00:00,C,1\n"
        "T2,07:10:59,07:10:59,B,2\n"
        "T2,07:20:00,07:20:00,A1,3\n";
    m_files["calendar.txt"] =
        "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
        "WD,1,1,1,1,1,0,0,20260101,20261231\n";
  }

  // Replaces (or adds) a file; an empty `content` with `remove` drops it from the feed.
  CFeed& Set(const std::string& name, const std::string& content) {
    m_files[name] = content;
    return *this;
  }
  CFeed& Remove(const std::string& name) {
    m_files.erase(name);
    return *this;
  }

  // Writes the feed's files into `folder` and returns its path.
  std::string WriteFolder(const CTempDir& dir, const std::string& folder = "feed") const {
    std::filesystem::create_directories(dir.path() / folder);
    for (const auto& [name, content] : m_files) dir.Write(folder + "/" + name, content);
    return (dir.path() / folder).string();
  }

  // Writes the feed as a zip, each file under `prefix` (e.g. "feed/"), and returns its path.
  // `stored`: the entries uncompressed, their bytes as they are.
  std::string WriteZip(const CTempDir& dir, const std::string& prefix = "", bool stored = false) const {
    const std::string path = (dir.path() / "feed.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(nullptr, archive);
    for (const auto& [name, content] : m_files) {
      zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
      const zip_int64_t entry = zip_file_add(archive, (prefix + name).c_str(), source, ZIP_FL_OVERWRITE);
      EXPECT_GE(entry, 0);
      if (stored) {
        EXPECT_EQ(0, zip_set_file_compression(archive, static_cast<zip_uint64_t>(entry), ZIP_CM_STORE, 0));
      }
    }
    EXPECT_EQ(0, zip_close(archive));
    return path;
  }

 private:
  std::map<std::string, std::string> m_files;
};

struct Converted {
  std::string error;
  std::string timetable;
  gtfs::ConvertReport report;
};

inline Converted ConvertAt(const std::string& path, int32_t date = kServiceDate, bool joinTransfers = false,
                           bool keepPassing = false) {
  gtfs::ConvertOptions options;
  options.feedPath = path;
  options.serviceDate = date;
  options.joinTransfers = joinTransfers;
  options.keepPassing = keepPassing;
  Converted result;
  result.error = gtfs::ConvertFeed(options, result.timetable, result.report);
  return result;
}

inline Converted Convert(const CFeed& feed, int32_t date = kServiceDate, bool joinTransfers = false,
                         bool keepPassing = false) {
  CTempDir dir;
  return ConvertAt(feed.WriteFolder(dir), date, joinTransfers, keepPassing);
}

// Each run of a timetable file as one line of text: "10/001 (Gama): Alfa -6:00, Beta 6:10-6:11,
// Gama 6:20-", in the order of the file; the note in brackets when there is one.
inline std::vector<std::string> DescribeRuns(const std::string& timetable) {
  static const std::regex header(R"re(^  <Linka cislo="([^"]*)">$)re");
  static const std::regex note(R"re(^    <Poznamka>([^<]*)</Poznamka>$)re");
  static const std::regex stop(
      R"re(^    <Stanice(?: prijezd="(\d+:\d\d)")?(?: odjezd="(\d+:\d\d)")?>([^<]*)</Stanice>$)re");
  std::vector<std::string> runs;
  std::istringstream lines(timetable);
  std::string line;
  bool firstStop = true;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_match(line, match, header)) {
      runs.push_back(match[1].str() + ":");
      firstStop = true;
    } else if (std::regex_match(line, match, note)) {
      runs.back().insert(runs.back().size() - 1, " (" + match[1].str() + ")");
    } else if (std::regex_match(line, match, stop)) {
      runs.back() += (firstStop ? " " : ", ") + match[3].str() + " " + match[1].str() + "-" + match[2].str();
      firstStop = false;
    } else {
      EXPECT_TRUE(line == "</Linka>" || line == "  </Linka>" || line == "<JizdniRady>" || line == "</JizdniRady>" ||
                  line.rfind("<?xml", 0) == 0)
          << "unexpected line: " << line;
    }
  }
  return runs;
}
