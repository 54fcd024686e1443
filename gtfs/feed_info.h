// gtfs/feed_info.h
//
// What a feed says about itself: its agency's time zone (agency.txt) and its dates (feed_info.txt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gtfs/feed_files.h"

namespace gtfs {

struct FeedInfo {
  std::string zoneName;   // agency_timezone of the first agency, blanks around it removed
  std::string zoneWhere;  // "agency.txt:2:4 (agency_timezone)": where it stands, for an error
  int32_t startDate = 0;  // feed_start_date, feed_end_date (YYYYMMDD); 0 when not given
  int32_t endDate = 0;
  // Every agency in the file's order: agency_id (blanks around it removed) and agency_name.
  struct Agency {
    std::string id;
    std::string name;
  };
  std::vector<Agency> agencies;
};

// Reads agency.txt (required, with a time zone in its first row) and feed_info.txt (optional).
// Throws CFeedError naming the file, line and column of a fault.
FeedInfo ReadFeedInfo(const CFeedFiles& files);

}  // namespace gtfs
