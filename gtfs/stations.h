// gtfs/stations.h
//
// Stops and the stations they belong to: stops.txt, and transfers.txt when stations are joined.
#pragma once

#include <cstdint>
#include <functional>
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
  double latitude = 0;   // degrees; NaN when the feed gives none or an unreadable one
  double longitude = 0;
  std::string platformCode;  // platform_code as given
};

struct Stops {
  CIdIndex index;
  std::vector<StopRecord> records;
};

// Reads stops.txt whole and finds each stop's station: the topmost stop above it through
// parent_station (boarding area, platform, station), or the stop itself.
Stops ReadStops(const CFeedFiles& files);

// One row of transfers.txt. A stop it names that stops.txt lacks is -1.
struct TransferRow {
  int32_t from = -1;
  int32_t to = -1;
  int32_t type = 0;              // transfer_type, 0 when empty
  int32_t minSeconds = -1;       // min_transfer_time, -1 when empty
  bool boundToRuns = false;      // names trips or routes (from_trip_id, to_route_id, ...)
  bool stopsGiven = false;       // both stop ids are there (known or not)
};

// Reads transfers.txt (none when the feed has no such file); every value checked.
std::vector<TransferRow> ReadTransfers(const CFeedFiles& files, const Stops& stops);

// Makes the names of the stations marked `used` unique: each name that several share gets
// " [id]" (the station's id as `idText` gives it) behind it, and where that is taken too,
// " [id] (2)", " [id] (3)" and so on. Names of stations not marked are left alone.
void MakeNamesUnique(std::vector<std::string>& names, const std::vector<char>& used,
                     const std::function<std::string(size_t)>& idText);

// Union of stations that transfers.txt links (types 0 to 2 between different stations). Each
// group is named by its first station in the order of stops.txt.
std::vector<int32_t> JoinStations(const CFeedFiles& files, const Stops& stops);

}  // namespace gtfs
