// gtfs/stations.h
//
// Stops and the stations they belong to: stops.txt, and transfers.txt when stations are joined.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gtfs/feed_fields.h"
#include "gtfs/feed_files.h"

namespace gtfs {

struct StopRecord {
  std::string id;
  std::string name;  // UTF-8, as the feed has it
  int32_t parent = -1;
  int32_t station = -1;  // the topmost stop above it (itself when it has no parent)
};

struct Stops {
  CIdIndex index;
  std::vector<StopRecord> records;
};

// Reads stops.txt whole and finds each stop's station: the topmost stop above it through
// parent_station (boarding area, platform, station), or the stop itself.
Stops ReadStops(const CFeedFiles& files);

// Union of stations that transfers.txt links (types 0 to 2 between different stations). Each
// group is named by its first station in the order of stops.txt.
std::vector<int32_t> JoinStations(const CFeedFiles& files, const Stops& stops);

}  // namespace gtfs
