// timetable/feed_summary.h
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One feed as loaded, for the operator's log and for what the server tells clients.
struct FeedSummary {
  std::string name;       // the file or folder name, without the path
  std::string zoneName;   // agency_timezone
  int32_t firstDay = 0;   // the feed's range of service days
  int32_t lastDay = 0;
  int64_t stops = 0;      // stops.txt rows
  int64_t runs = 0;       // lines made from it (frequencies expanded)
  int64_t stopTimes = 0;  // stops kept on those lines
  int64_t leftOutRuns = 0;       // runs left out: fewer than two stops, times that go back
  int64_t skippedTransfers = 0;  // transfers.txt rows that are no walk: bound to trips or routes,
                                 // naming no stop or an unknown one, in-seat kinds
  // The days its calendar was kept for, when its rows name days outside them: the first few
  // services cut (their ids) and how many were.
  int32_t windowFirstDay = 0;
  int32_t windowLastDay = 0;
  std::vector<std::string> cutServices;
  int64_t cutServiceCount = 0;
};
