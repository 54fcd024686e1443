// gtfs/routes_trips.h
//
// routes.txt and trips.txt, read whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gtfs/convert_feed.h"
#include "gtfs/feed_fields.h"
#include "gtfs/feed_files.h"
#include "gtfs/service_calendar.h"

namespace gtfs {

struct RouteRecord {
  std::string id;
  std::string shortName;
  std::string longName;
  std::string agencyId;   // agency_id as given ("" when the feed has one agency and says none)
  int32_t type = -1;      // route_type, extended types too; -1 when it cannot be read
  std::string color;      // route_color, route_text_color as given (six hex digits, or "")
  std::string textColor;
};

struct TripRecord {
  std::string id;
  int32_t route;
  std::string headsign;
  bool active;
  int32_t service;        // into the calendar's services
  std::string shortName;  // trip_short_name: the number riders know the run by (a train number)
};

struct Routes {
  CIdIndex index;
  std::vector<RouteRecord> records;
};

struct Trips {
  CIdIndex index;
  std::vector<TripRecord> records;
};

// Reads routes.txt; routes whose route_type is none of GTFS's are counted in `report`.
Routes ReadRoutes(const CFeedFiles& files, ConvertReport& report);

// Reads trips.txt; each trip's route and service must exist. `active`: its service is active in
// `calendar` (runs on the day, or at all).
Trips ReadTrips(const CFeedFiles& files, const Routes& routes, const Calendar& calendar);

// Per trip, the first departures (seconds) of the runs that frequencies.txt makes of it, for
// active trips; empty for most trips.
std::vector<std::vector<int32_t>> ReadFrequencies(const CFeedFiles& files, const Trips& trips);

}  // namespace gtfs
