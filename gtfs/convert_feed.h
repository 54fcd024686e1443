// gtfs/convert_feed.h
#pragma once

#include <cstdint>
#include <string>

namespace gtfs {

struct ConvertOptions {
  std::string feedPath;       // a zip or a folder
  int32_t serviceDate = 0;    // YYYYMMDD
  bool joinTransfers = false;  // stations that transfers.txt links become one station
  bool keepPassing = false;    // keep stops where the vehicle neither picks up nor drops off
};

// What a conversion wrote and what it left out or changed, for the operator.
struct ConvertReport {
  int64_t stations = 0;
  int64_t runs = 0;
  int64_t stopLines = 0;
  int64_t lossyTexts = 0;  // names and headsigns that lost characters on the way to Windows-1250
  std::string lossyExample;  // one of them as the feed has it (UTF-8)
  int64_t unknownRouteTypes = 0;  // routes of the feed whose route_type is none of GTFS's
  std::string routeTypeExample;
  int64_t shortRuns = 0;     // runs left out: fewer than two stops
  int64_t backwardRuns = 0;  // runs left out: a time lower than the one before it
  std::string backwardExample;  // a trip_id
  int64_t cutTexts = 0;      // names and headsigns cut at kMaxNameBytes
  std::string cutExample;    // the start of one of them (UTF-8)
  int64_t noDropOffStops = 0;  // stops written where the feed allows no alighting (drop_off_type 1)
  bool nothingRuns = false;  // the day is in the feed's range but nothing runs: the file is empty
};

// Converts the feed's service on one day into a timetable file, whose bytes go to `timetable`. A
// day within the feed's dates on which nothing runs gives a timetable without lines.
// Returns "" on success, else a text (UTF-8) that names the file and, where there is one, the
// line and column of the fault; `timetable` is then left empty.
std::string ConvertFeed(const ConvertOptions& options, std::string& timetable, ConvertReport& report);

}  // namespace gtfs
